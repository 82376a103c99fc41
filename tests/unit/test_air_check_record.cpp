// An air check as the register keeps it: what the unit stores before, what was on the air after, the
// differences as the reason, and a wait that heard nothing said as such.
#include <gtest/gtest.h>

#include <string>

#include "codec/uQB.AIS_Codec.h"
#include "device/uQB.AirCheck.h"
#include "device/uQB.UnitRecord.h"

namespace tidewren {
namespace {

// What the unit stores; the tests expect it unchanged in Before, whatever was heard.
const TStaticValues STORED{992111111, "NORTH CARDINAL BUOY 7 OF HARBOUR", 20, 0, 100, 4500, 0, 1225, 4500};

// With Own set, the wait takes the report whatever its MMSI.
TAIS_Message Own(const TAIS_Msg21& AMsg) {
  TAIS_Message M;
  M.Own = true;
  M.Id = 21;
  M.MMSI = AMsg.MMSI;
  M.Msg21 = AMsg;
  return M;
}

// Agrees with STORED, and also carries a position and a status, which a record keeps in AirHeard.
TAIS_Msg21 Broadcast() {
  TAIS_Msg21 M;
  M.MMSI = 992111111;
  M.AtoNType = 20;
  M.Name = "NORTH CARDINAL BUOY";
  M.NameExtension = "7 OF HARBOUR";
  M.Latitude = 54 * 600000 + 301234;
  M.Longitude = 10 * 600000 + 123456;
  M.TimeStamp = 60;
  M.OffPosition = false;
  M.Status = TAIS_AtoNStatus{0b11100010};  // page 7, light on, health good
  M.Virtual = false;
  M.Assigned = false;
  return M;
}

TEST(AirCheckRecord, AgreementKeepsWhatWasHeard) {
  TAirCheckWait Wait;
  Wait.Start(STORED, 0, 10000);
  ASSERT_TRUE(Wait.Heard(Own(Broadcast()), 4000));
  TUnitRecord R;
  // Shows that a successful check clears a reason already in the record.
  R.Reason = "left over";
  AirCheckRecord(R, Wait, 10000);
  EXPECT_EQ(R.Action, uaAirCheck);
  EXPECT_TRUE(R.Success);
  EXPECT_EQ(R.Reason, "");
  EXPECT_EQ(R.Before, STORED);
  ASSERT_TRUE(R.After);
  EXPECT_EQ(R.After->MMSI, 992111111);
  EXPECT_EQ(R.After->Name, "NORTH CARDINAL BUOY 7 OF HARBOUR");
  EXPECT_EQ(R.After->Typ, 20);
  ASSERT_TRUE(R.AirHeard);
  EXPECT_EQ(R.AirHeard->Latitude, 54 * 600000 + 301234);
  EXPECT_EQ(R.AirHeard->Status, 0b11100010);
  // The history shows the unit's stored configuration, not the broadcast's.
  EXPECT_EQ(&ShownConfiguration(R), &R.Before);
  EXPECT_EQ(AirHeardText(R),
            "992111111 \"NORTH CARDINAL BUOY 7 OF HARBOUR\", 20: Floating Cardinal N, 54\xB0"
            "30.1234'N 010\xB0"
            "12.3456'E, light on, RACON none, health good");
}

TEST(AirCheckRecord, DifferencesAreTheReason) {
  TAIS_Msg21 M = Broadcast();
  M.NameExtension = "8 OF HARBOUR";
  M.AtoNType = 1;
  TAirCheckWait Wait;
  Wait.Start(STORED, 0, 10000);
  ASSERT_TRUE(Wait.Heard(Own(M), 4000));
  TUnitRecord R;
  AirCheckRecord(R, Wait, 10000);
  EXPECT_FALSE(R.Success);
  // One entry for each difference, in the order of the check, joined by "; ".
  EXPECT_EQ(R.Reason,
            "Name: stored \"NORTH CARDINAL BUOY 7 OF HARBOUR\", on the air \"NORTH CARDINAL BUOY 8 OF "
            "HARBOUR\"; Type: stored 20: Floating Cardinal N, on the air 1: Reference point");
  ASSERT_TRUE(R.After);
  // After takes the broadcast's type even though the check failed.
  EXPECT_EQ(R.After->Typ, 1);
}

TEST(AirCheckRecord, NothingHeard) {
  TAirCheckWait Wait;
  Wait.Start(STORED, 0, 2500);
  ASSERT_TRUE(Wait.Tick(2500));
  TUnitRecord R;
  AirCheckRecord(R, Wait, 2500);
  EXPECT_FALSE(R.Success);
  // The 2500 ms come out as 3 s; cutting off the fraction would give 2, less than the time waited.
  EXPECT_EQ(R.Reason, "not heard within 3 s");
  EXPECT_EQ(R.Before, STORED);
  // With no report there is nothing to put in After or AirHeard, so both stay empty instead of
  // holding zeros.
  EXPECT_FALSE(R.After);
  EXPECT_FALSE(R.AirHeard);
  EXPECT_EQ(AirHeardText(R), "");
}

TEST(AirCheckRecord, AMessageCutShortRecordsWhatItCarried) {
  std::vector<std::uint8_t> Bits = AIS_EncodeMsg21(Broadcast());
  Bits.resize(100);  // MMSI and type, part of the name
  TAIS_Message Heard;
  std::string Why;
  ASSERT_TRUE(AIS_Decode(Bits, Heard, Why)) << Why;
  // The message bits do not say whose report it is, so the mark is set after decoding.
  Heard.Own = true;
  TAirCheckWait Wait;
  Wait.Start(STORED, 0, 10000);
  // A shortened report still ends the wait.
  ASSERT_TRUE(Wait.Heard(Heard, 10));
  TUnitRecord R;
  AirCheckRecord(R, Wait, 10000);
  ASSERT_TRUE(R.AirHeard);
  // Fields that never arrived stay empty; a latitude of zero would read as a place on the equator.
  EXPECT_FALSE(R.AirHeard->Latitude);
  EXPECT_FALSE(R.AirHeard->Status);
  // The partial name is left out, as are the position and status, so the text holds only what
  // arrived whole.
  EXPECT_EQ(AirHeardText(R), "992111111, 20: Floating Cardinal N");
}

}  // namespace
}  // namespace tidewren
