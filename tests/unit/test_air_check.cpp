// The unit's broadcast against what it stores: each kind of difference is named, a message cut short is
// never taken as agreement, and MMSIs are told apart by their form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/uQB.AIS_Codec.h"
#include "device/uQB.AirCheck.h"

namespace tidewren {
namespace {

// The stored side that the broadcasts are measured against. Its name is the two parts of
// Broadcast() joined by a space: "NORTH CARDINAL BUOY" has 19 characters, so the space falls on
// the 20th and last place of the message's name field and must survive the join.
const TStaticValues STORED{992111111, "NORTH CARDINAL BUOY 7 OF HARBOUR", 20, 0, 100, 4500, 0, 1225, 4500};

// Agrees with STORED in MMSI, type, name and virtual flag, so a test that changes one field sees
// only the differences which that field causes.
TAIS_Msg21 Broadcast() {
  TAIS_Msg21 M;
  M.MMSI = 992111111;
  M.AtoNType = 20;
  M.Name = "NORTH CARDINAL BUOY";
  M.NameExtension = "7 OF HARBOUR";
  M.Virtual = false;
  return M;
}

// Through the encoder and decoder, as the message really reaches the check.
TAIS_Msg21 OnTheAir(const TAIS_Msg21& AMsg) {
  TAIS_Message Decoded;
  std::string Reason;
  EXPECT_TRUE(AIS_Decode(AIS_EncodeMsg21(AMsg), Decoded, Reason)) << Reason;
  // EXPECT does not leave the function, and ASSERT cannot be used where a value is returned. After
  // a failed decode an empty message goes back, so that no empty optional is read.
  return Decoded.Msg21.value_or(TAIS_Msg21{});
}

TEST(AirCheck, NamesEachDifference) {
  struct Row {
    const char* What;
    void (*Change)(TAIS_Msg21&);
    // In the order CompareAir reports them; empty means that the check must agree.
    std::vector<std::string> Lines;
  };
  // A changed MMSI gives one line or two. 992111112 is still 99, MID 211 and a 1, the physical
  // form, so only the value differs; 211234567 has a ship's form as well. The virtual flag is held
  // against that same form, not against a stored flag.
  const Row Rows[] = {
      {"as configured", [](TAIS_Msg21&) {}, {}},
      {"other name",
       [](TAIS_Msg21& M) { M.NameExtension = "8 OF HARBOUR"; },
       {"Name: stored \"NORTH CARDINAL BUOY 7 OF HARBOUR\", on the air \"NORTH CARDINAL BUOY 8 OF "
        "HARBOUR\""}},
      {"name without its extension",
       [](TAIS_Msg21& M) { M.NameExtension.clear(); },
       {"Name: stored \"NORTH CARDINAL BUOY 7 OF HARBOUR\", on the air \"NORTH CARDINAL BUOY\""}},
      {"other type",
       [](TAIS_Msg21& M) { M.AtoNType = 1; },
       {"Type: stored 20: Floating Cardinal N, on the air 1: Reference point"}},
      {"other MMSI",
       [](TAIS_Msg21& M) { M.MMSI = 992111112; },
       {"MMSI: stored 992111111, on the air 992111112"}},
      {"virtual flag on a physical MMSI",
       [](TAIS_Msg21& M) { M.Virtual = true; },
       {"Virtual: the MMSI 992111111 is of the physical form, the broadcast says virtual"}},
      {"ship's MMSI",
       [](TAIS_Msg21& M) { M.MMSI = 211234567; },
       {"MMSI: stored 992111111, on the air 211234567",
        "MMSI form: 211234567 is of the form ship, not an AtoN's (99MID1XXX physical or 99MID6XXX virtual)"}},
  };
  for (const Row& R : Rows) {
    TAIS_Msg21 M = Broadcast();
    R.Change(M);
    const TAirCheck Check = CompareAir(STORED, OnTheAir(M));
    std::vector<std::string> Lines;
    for (const TStaticDiff& D : Check.Diffs) Lines.push_back(AirDiffLine(D));
    EXPECT_EQ(Lines, R.Lines) << R.What;
    EXPECT_EQ(Check.Agrees(), R.Lines.empty()) << R.What;
  }
}

TEST(AirCheck, AMessageCutShortIsNoAgreement) {
  // The bits up to the middle of the name: MMSI and type arrived, the rest did not.
  std::vector<std::uint8_t> Bits = AIS_EncodeMsg21(Broadcast());
  // Each element is one bit. Message number, repeat indicator, MMSI and type take 6 + 2 + 30 + 5 =
  // 43 bits, which leaves 57 of the name's 120: nine and a half characters.
  Bits.resize(100);
  TAIS_Message Decoded;
  std::string Reason;
  ASSERT_TRUE(AIS_Decode(Bits, Decoded, Reason)) << Reason;
  ASSERT_TRUE(Decoded.Msg21);
  const TAirCheck Check = CompareAir(STORED, *Decoded.Msg21);
  ASSERT_EQ(Check.Diffs.size(), 2u);
  // The characters that did arrive are not compared: a name cut short counts as not sent, not as a
  // different name.
  EXPECT_EQ(AirDiffLine(Check.Diffs[0]),
            "Name: stored \"NORTH CARDINAL BUOY 7 OF HARBOUR\", on the air not sent");
  EXPECT_EQ(AirDiffLine(Check.Diffs[1]), "Virtual: the broadcast ends before the virtual flag");
}

TEST(AirCheck, MMSIForms) {
  // The forms are those of nine-digit numbers, and an integer loses leading zeros: 21123456 stands
  // for 021123456, a group, and 2110001 for 002110001, a coast station. After 99 and the MID, 1 is
  // physical, 6 virtual and 3 another AtoN. 991111111 has no valid MID after its 99, and
  // 1000000000 has ten digits, so both are mfOther.
  const std::pair<std::uint32_t, TMMSIForm> Rows[] = {
      {992111111, mfAtoNPhysical}, {992116001, mfAtoNVirtual},
      {992113001, mfAtoNOther},    {211234567, mfShip},
      {21123456, mfGroup},         {2110001, mfCoast},
      {111211001, mfSARAircraft},  {982111001, mfCraftAssociated},
      {970123456, mfSART},         {991111111, mfOther},
      {1000000000, mfOther},
  };
  for (const auto& [MMSI, Form] : Rows) EXPECT_EQ(MMSIForm(MMSI), Form) << MMSI;
}

TEST(AirCheck, TerminalLine) {
  TAIS_Msg21 M = Broadcast();
  M.Latitude = 54 * 600000 + 301234;
  // Positions count in 1/10000 minute, 600000 to the degree, so 123456 is 12.3456 minutes. West is
  // negative, and the sign must cover the whole sum: on the degrees alone, the minutes would count
  // back towards east.
  M.Longitude = -(10 * 600000 + 123456);
  M.TimeStamp = 30;
  M.OffPosition = true;
  // Read from the top as 111 00 01 1: page, RACON, light, health.
  M.Status = TAIS_AtoNStatus{0b11100011};  // page 7, RACON none, light on, alarm
  TAIS_Message Message;
  Message.Id = 21;
  Message.MMSI = M.MMSI;
  Message.Msg21 = OnTheAir(M);
  // The literal is split after \xB0 because a hex escape takes in every hex digit that follows,
  // here the 30 of the minutes.
  EXPECT_EQ(AIS_Describe(Message),
            "21 AtoN 992111111 \"NORTH CARDINAL BUOY 7 OF HARBOUR\", 20: Floating Cardinal N, "
            "54\xB0"
            "30.1234'N 010\xB0"
            "12.3456'W, OFF POSITION, light on, RACON none, ALARM");

  // No destination is set, which is why the text below shows nine zeros for it.
  TAIS_Msg6 Six;
  Six.MMSI = 992111111;
  Six.DAC = 235;
  Six.FI = 10;
  TAIS_AtoNMonitor Mon;
  // Counts steps of 0.05 V: 247 x 0.05 = 12.35.
  Mon.VoltInternal = 247;  // 12.35 V
  Mon.Light = alError;
  TAIS_Message Monitor;
  std::string Reason;
  ASSERT_TRUE(AIS_Decode(AIS_EncodeMsg6Monitor(Six, Mon), Monitor, Reason)) << Reason;
  EXPECT_EQ(AIS_Describe(Monitor),
            "6 from 992111111 to 000000000, AtoN monitoring: supply 12.35 V, external 0.00 V / 0.00 V, light "
            "error, "
            "RACON none");
}

}  // namespace
}  // namespace tidewren

namespace tidewren {
namespace {

// Skips the encoder and decoder, since these tests are about which report ends a wait. AOwn marks
// a report of the unit itself, as against one picked up by a receiver.
TAIS_Message Heard(const TAIS_Msg21& AMsg, bool AOwn) {
  TAIS_Message M;
  M.Own = AOwn;
  M.Id = 21;
  M.MMSI = AMsg.MMSI;
  M.Msg21 = AMsg;
  return M;
}

TEST(AirCheckWait, EndsWithTheUnitsOwnReportOrRunsOut) {
  TAIS_Msg21 Other = Broadcast();
  Other.MMSI = 992111999;
  TAIS_Msg21 WrongName = Broadcast();
  WrongName.NameExtension = "8 OF HARBOUR";

  TAirCheckWait Wait;
  // Takes the start time and the length, so this wait ends at 1000 + 60000 = 61000; at 31000 there
  // are 30000 ms left.
  Wait.Start(STORED, 1000, 60000);
  // Another station's report, heard by a receiver, is not the unit's.
  EXPECT_FALSE(Wait.Heard(Heard(Other, false), 2000));
  EXPECT_EQ(Wait.RemainingMs(31000), 30000);
  // The unit heard by a receiver nearby counts.
  EXPECT_TRUE(Wait.Heard(Heard(WrongName, false), 3000));
  EXPECT_EQ(Wait.State(), TAirCheckWait::awDiffers);
  ASSERT_EQ(Wait.Check().Diffs.size(), 1u);
  EXPECT_EQ(Wait.Check().Diffs[0].Field, "Name");

  // Its own report counts whatever MMSI it carries: a wrong one is what the check is for.
  Wait.Start(STORED, 0, 60000);
  EXPECT_TRUE(Wait.Heard(Heard(Other, true), 10));
  EXPECT_EQ(Wait.State(), TAirCheckWait::awDiffers);

  // Starting again clears the earlier result, so one object serves for several waits.
  Wait.Start(STORED, 0, 60000);
  EXPECT_FALSE(Wait.Tick(59999));
  // The end belongs to the timeout: 59999 is still waiting, 60000 is over.
  EXPECT_TRUE(Wait.Tick(60000));
  EXPECT_EQ(Wait.State(), TAirCheckWait::awNotHeard);
  // Heard after the end: too late to count.
  EXPECT_FALSE(Wait.Heard(Heard(Broadcast(), true), 60001));

  Wait.Start(STORED, 0, 60000);
  Wait.Cancel();
  // After a cancel even a matching report of the unit's own is refused, and the state stays
  // cancelled.
  EXPECT_FALSE(Wait.Heard(Heard(Broadcast(), true), 10));
  EXPECT_EQ(Wait.State(), TAirCheckWait::awCancelled);

  Wait.Start(STORED, 0, 60000);
  EXPECT_TRUE(Wait.Heard(Heard(Broadcast(), true), 10));
  EXPECT_EQ(Wait.State(), TAirCheckWait::awAgrees);
}

TEST(AirCheckWait, WaitsOneReportingIntervalAndAMargin) {
  TStaticValues Values = STORED;
  Values.Interval_A = 4500;   // 1 minute
  Values.Interval_B = 13500;  // 3 minutes
  // The longer of the two intervals counts, 13500 / 75 = 180 s, plus 30 s of margin. With both at
  // zero there is no interval to go by, and the wait is the same 210 s.
  EXPECT_EQ(AirWaitMs(Values), 3 * 60000 + 30000);
  Values.Interval_B = 4500;
  EXPECT_EQ(AirWaitMs(Values), 60000 + 30000);
  Values.Interval_A = Values.Interval_B = 0;
  EXPECT_EQ(AirWaitMs(Values), 3 * 60000 + 30000);
}

}  // namespace
}  // namespace tidewren
