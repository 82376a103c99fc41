// The simulated unit's own broadcast, taken apart the way the tool takes it: every line through the
// assembler, every message through the air check. A broadcast that looks right only to its own encoder
// would pass nothing here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/uQB.AIS_Codec.h"
#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "device/uQB.AirCheck.h"
#include "sim/SimStation.h"

namespace tidewren {
namespace {

// The lines of one broadcast as the tool hears them: each must be one whole "!AIVDO" line.
struct THeard {
  std::vector<TAIS_Message> Messages;
  // The assembler's reasons, one for each line it refused.
  std::vector<std::string> Refused;
  // Counts fragments still waiting too, so it can exceed messages and refusals together: the
  // broken broadcast below has 4 lines, 2 refusals and no message.
  std::size_t Lines = 0;
};

// The assembler belongs to the caller and keeps unfinished fragments between calls, so a test can
// play several broadcasts into one. All lines of a call arrive at the same ANowMs.
THeard Hear(const std::vector<std::string>& ALines, TAIS_Assembler& AAssembler, std::int64_t ANowMs = 0) {
  THeard Heard;
  for (const std::string& Line : ALines) {
    ++Heard.Lines;
    EXPECT_EQ(Line.rfind("!AIVDO,", 0), 0u) << Line;
    EXPECT_GE(Line.size(), 2u);
    EXPECT_EQ(Line.substr(Line.size() - 2), "\r\n") << Line;
    // The first LF must also be the last character, which rules out two lines packed into one
    // string.
    EXPECT_EQ(Line.find('\n'), Line.size() - 1) << "one line each: " << Line;
    TAIS_Message M;
    std::string Reason;
    // Only the LF is cut off; the assembler gets the line with its CR still on.
    switch (AAssembler.Add(std::string_view(Line).substr(0, Line.size() - 1), ANowMs, M, Reason)) {
      case TAIS_Assembler::asMessage:
        Heard.Messages.push_back(M);
        break;
      case TAIS_Assembler::asRefused:
        Heard.Refused.push_back(Reason);
        break;
      case TAIS_Assembler::asPending:
        break;
    }
  }
  return Heard;
}

// Starts with an empty assembler, so the broadcast has to be complete in itself.
THeard Hear(const std::vector<std::string>& ALines) {
  TAIS_Assembler Assembler;
  return Hear(ALines, Assembler);
}

// The values are matched by position, so their order here must stay that of TStaticValues.
TStaticValues Stored(const TSimValues& AValues) {
  return {AValues.MMSI,       AValues.Name,      AValues.Typ,         AValues.UTC_Min_A, AValues.StartSlot_A,
          AValues.Interval_A, AValues.UTC_Min_B, AValues.StartSlot_B, AValues.Interval_B};
}

std::vector<std::string> DiffLines(const TStaticValues& AStored, const TAIS_Message& AMessage) {
  std::vector<std::string> Lines;
  // An empty list means that air and store agree, so a missing message 21 has to give a line of
  // its own or it would pass as a match.
  if (!AMessage.Msg21) return {"no message 21"};
  for (const TStaticDiff& D : CompareAir(AStored, *AMessage.Msg21).Diffs) Lines.push_back(AirDiffLine(D));
  return Lines;
}

TEST(SimAir, TheBroadcastCarriesWhatTheStationStores) {
  TSimValues Values;
  Values.Name = "NORTH CARDINAL BUOY 7 OF HARBOUR";  // past 20 characters: the extension
  Values.Typ = 20;
  TSimStation Station(Values);
  const THeard Heard = Hear(Station.Broadcast(42));
  ASSERT_EQ(Heard.Lines, 1u);
  ASSERT_EQ(Heard.Messages.size(), 1u);
  const TAIS_Message& M = Heard.Messages[0];
  EXPECT_TRUE(M.Own);
  ASSERT_TRUE(M.Msg21);
  // The first 20 characters end with the space after "BUOY". That space must survive the joining,
  // or the full name would read "BUOY7".
  EXPECT_EQ(M.Msg21->FullName(), Values.Name);
  EXPECT_EQ(M.Msg21->NameExtension, "7 OF HARBOUR");
  // Positions count in 1/10000 minute, 600000 to the degree: 193200 is 19.32 minutes, so this is
  // 54 degrees 19.32 minutes north. The 87600 below is 8.76 minutes.
  EXPECT_EQ(M.Msg21->Latitude, 54 * 600000 + 193200);
  EXPECT_EQ(M.Msg21->Longitude, 10 * 600000 + 87600);
  EXPECT_EQ(M.Msg21->TimeStamp, 42);
  EXPECT_EQ(M.Msg21->OffPosition, false);
  ASSERT_TRUE(M.Msg21->Status);
  EXPECT_TRUE(M.Msg21->Status->Page7());
  EXPECT_EQ(M.Msg21->Status->Light(), alOn);
  EXPECT_FALSE(M.Msg21->Status->Alarm());
  EXPECT_EQ(DiffLines(Stored(Values), M), std::vector<std::string>{});

  // A second out of range is no time stamp at all.
  const THeard Later = Hear(Station.Broadcast(60));
  ASSERT_EQ(Later.Messages.size(), 1u);
  EXPECT_EQ(Later.Messages[0].Msg21->TimeStamp, 60);
  // Two broadcasts in a row from one station go out on different channels.
  EXPECT_NE(Later.Messages[0].Channel, M.Channel);
}

// Both runs make the same two writes, and the station stores them either way. With Stale set the
// broadcast keeps the starting name and type, so the comparison must report both, name first.
TEST(SimAir, AWriteReachesTheBroadcastUnlessItIsStale) {
  for (const bool Stale : {false, true}) {
    TSimAir Air;
    Air.Stale = Stale;
    TSimStation Station({}, {}, {}, Air);
    const TSimValues Start = Station.Values();
    Station.Receive(NMEA_SetACF({Start.MMSI, 30}));
    Station.Receive(NMEA_SetACG({Start.MMSI, "WRECK 12"}));
    const THeard Heard = Hear(Station.Broadcast(0));
    ASSERT_EQ(Heard.Messages.size(), 1u);
    const std::vector<std::string> Expected =
        Stale ? std::vector<std::string>{"Name: stored \"WRECK 12\", on the air \"TIDEWREN TEST BUOY\"",
                                         "Type: stored 30: Floating Special mark, on the air 1: Reference "
                                         "point"}
              : std::vector<std::string>{};
    EXPECT_EQ(DiffLines(Stored(Station.Values()), Heard.Messages[0]), Expected) << "stale " << Stale;
  }
}

// Each row sets one fault on a fresh TSimAir, so no fault carries over to the next row. The first
// three show up as differences. Off position and light error have no stored value to be compared
// with, so their Diffs are empty and only the message's own fields give them away.
TEST(SimAir, EachFaultShowsOnTheAir) {
  struct Row {
    const char* What;
    void (*Set)(TSimAir&);
    std::vector<std::string> Diffs;
    TAIS_Light Light;
    bool OffPosition;
  };
  const Row Rows[] = {
      {"name",
       [](TSimAir& A) { A.Name = "OLD BUOY"; },
       {"Name: stored \"TIDEWREN TEST BUOY\", on the air \"OLD BUOY\""},
       alOn,
       false},
      {"type",
       [](TSimAir& A) { A.Typ = 5; },
       {"Type: stored 1: Reference point, on the air 5: Light, without sectors"},
       alOn,
       false},
      {"virtual",
       [](TSimAir& A) { A.Virtual = true; },
       {"Virtual: the MMSI 992111111 is of the physical form, the broadcast says virtual"},
       alOn,
       false},
      {"off position", [](TSimAir& A) { A.OffPosition = true; }, {}, alOn, true},
      {"light error", [](TSimAir& A) { A.LightError = true; }, {}, alError, false},
  };
  for (const Row& R : Rows) {
    TSimAir Air;
    R.Set(Air);
    TSimStation Station({}, {}, {}, Air);
    const THeard Heard = Hear(Station.Broadcast(7));
    ASSERT_EQ(Heard.Messages.size(), 1u) << R.What;
    EXPECT_EQ(DiffLines(Stored(Station.Values()), Heard.Messages[0]), R.Diffs) << R.What;
    const TAIS_Msg21& M = *Heard.Messages[0].Msg21;
    EXPECT_EQ(M.Status->Light(), R.Light) << R.What;
    EXPECT_EQ(M.OffPosition, R.OffPosition) << R.What;
  }
}

TEST(SimAir, TheMonitoringMessageCarriesTheBattery) {
  TSimValues Values;
  // Hundredths of a volt: 12.34 V is 246.8 steps of 0.05 V, which goes out rounded as 247.
  Values.AccuVoltage = 1234;
  TSimAir Air;
  Air.Monitor = true;
  Air.LightError = true;
  TSimStation Station(Values, {}, {}, Air);
  const THeard Heard = Hear(Station.Broadcast(0));
  // Monitor adds a message 6 to the broadcast, behind the message 21.
  ASSERT_EQ(Heard.Messages.size(), 2u);
  EXPECT_TRUE(Heard.Messages[0].Msg21);
  const TAIS_Message& Six = Heard.Messages[1];
  ASSERT_TRUE(Six.Msg6);
  EXPECT_EQ(Six.MMSI, 992111111u);
  EXPECT_EQ(Six.Msg6->DAC, 235);
  EXPECT_EQ(Six.Msg6->FI, 10);
  ASSERT_TRUE(Six.Msg6->Monitor);
  EXPECT_EQ(Six.Msg6->Monitor->VoltInternal, 247);  // 12.35 V in 0.05 V steps
  EXPECT_EQ(Six.Msg6->Monitor->Light, alError);
}

// With this fault each of the two messages goes out as two fragments, even the message 21 that
// otherwise fits one line. The first broadcast has 4 lines, of which the two second fragments are
// refused; the next has only the 2 first fragments.
TEST(SimAir, BrokenFragmentsNeverMakeAMessage) {
  TSimAir Air;
  Air.BrokenFragment = true;
  Air.Monitor = true;
  TSimStation Station({}, {}, {}, Air);
  // Shared by both broadcasts, so that the first fragments of each are still waiting at the end.
  TAIS_Assembler Assembler;
  // First the second fragment comes with a bad checksum, then it does not come at all.
  const THeard Spoilt = Hear(Station.Broadcast(0), Assembler, 0);
  EXPECT_EQ(Spoilt.Lines, 4u);
  EXPECT_TRUE(Spoilt.Messages.empty());
  ASSERT_EQ(Spoilt.Refused.size(), 2u);
  const THeard Cut = Hear(Station.Broadcast(0), Assembler, 1000);
  EXPECT_EQ(Cut.Lines, 2u);
  EXPECT_TRUE(Cut.Messages.empty());
  // A fragment whose partner never comes is not refused, it just waits.
  EXPECT_TRUE(Cut.Refused.empty());
  // Two first fragments from time 0 and two from 1000 are left, and by 10000 all four have waited
  // too long. A refused second fragment does not clear away its first.
  EXPECT_EQ(Assembler.Expire(10000), 4);
}

// Covers both silent states: waiting for the key after a restart, and the bootloader once opened.
TEST(SimAir, SilentWhileTheBootloaderRuns) {
  TSimStation Station;
  Station.Receive(NMEA_Sentence("RUZU,SET,RESET"));
  ASSERT_EQ(Station.Mode(), TSimMode::smBootWait);
  EXPECT_TRUE(Station.Broadcast(0).empty());
  // The window closes without the key, so the application runs again and the broadcast returns.
  Station.CloseBootWindow();
  EXPECT_EQ(Station.Broadcast(0).size(), 1u);

  // A second station, since the first is back in its application. The restart must come before the
  // key, which opens the bootloader only during the wait.
  TSimStation Updating;
  Updating.Receive(NMEA_Sentence("RUZU,SET,RESET"));
  Updating.Receive(NMEA_Sentence("RUZU,BOO,SYwcpsjnmx"));
  ASSERT_EQ(Updating.Mode(), TSimMode::smBootloader);
  EXPECT_TRUE(Updating.Broadcast(0).empty());
}

}  // namespace
}  // namespace tidewren
