// The parameter engine on the real serial link against tidewren-sim over a pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "device/uQB.AtoN.h"
#include "tests/e2e/SimHarness.h"

namespace tidewren {
namespace {

using test::ReadJsonFile;
using test::ReceivedLines;
using test::TEngineRig;
using test::TSimProcess;
using test::WaitUntil;

// Values unlike the simulator's defaults, so a reply made up elsewhere cannot pass for the station's.
const QStringList StationOptions = {
    "--mmsi",        "211000111", "--type",          "7",         "--name",         "E2E LIGHT",
    "--utc-min-a",   "3",         "--slot-a",        "200",       "--interval-a",   "9000",
    "--utc-min-b",   "4",         "--slot-b",        "1300",      "--interval-b",   "13500",
    "--accu-charge", "90",        "--accu-capacity", "120",       "--accu-voltage", "1310",
    "--serial",      "SN-E2E",    "--part-no",       "TW-E2E",    "--sw-version",   "2.0.1",
    "--hw-version",  "C",         "--prod-date",     "2025-12-01"};

// Each test starts its own simulator, runs one job through FRig and compares the recorded events
// with what the simulator wrote to disk. Members are destroyed in reverse order, so the rig goes
// first and the directory holding the state file and transcript goes last.
class EngineE2E : public ::testing::Test {
 protected:
  // The ASSERT macros return from the enclosing function without a value, so this helper has to
  // stay void.
  void StartSim(QStringList Extra) {
    ASSERT_TRUE(FDir.isValid());
    Extra << StationOptions << "--state" << StatePath() << "--transcript" << TranscriptPath();
    ASSERT_TRUE(FSim.Start(Extra)) << "tidewren-sim did not come up";
    ASSERT_TRUE(FRig.Link.Open(FSim.PtyPath())) << FRig.Link.OpenError().toStdString();
  }

  QString StatePath() const { return FDir.filePath("state.json"); }
  QString TranscriptPath() const { return FDir.filePath("transcript.txt"); }

  QTemporaryDir FDir;
  TSimProcess FSim;
  TEngineRig FRig;
};

TEST_F(EngineE2E, ReadJobReportsTheStationsValues) {
  StartSim({"--no-pacing"});
  ASSERT_TRUE(FRig.RunJob(true, 10000));
  // The battery line is derived: 1310 becomes 13.10, and a charge of 90 out of a capacity of 120
  // gives 75 percent. CBR lists minute, slot and interval for A, then the same for B.
  EXPECT_EQ(FRig.Events, (std::vector<std::string>{"AID 211000111", "ACF 7", "ACG E2E LIGHT",
                                                   "CBR 3 200 9000 4 1300 13500", "ACCU 13.10 75",
                                                   "VER2 SN-E2E TW-E2E 2.0.1 C 2025-12-01", "Finish true"}));
  EXPECT_EQ(ReceivedLines(TranscriptPath()),
            (std::vector<std::string>{"$AIAIQ,AID*31", "$AIAIQ,ACF*39", "$AIAIQ,ACG*38", "$AIAIQ,CBR*2E",
                                      "$RUZU,GET,ACCU*4A", "$RUZU,GET,VER*1F"}));
}

TEST_F(EngineE2E, WriteJobLeavesTheModelsValuesInTheStation) {
  StartSim({"--no-pacing"});
  TAtoN* AtoN = TAtoN::GetInstance();
  // The MMSI to delete is the one the station was started with. Every value set below differs from
  // StationOptions, so a field that was not written would show.
  AtoN->SetMMSI_Delete(211000111);
  AtoN->SetMMSI(244123456);
  AtoN->SetTyp(12);
  AtoN->SetName("E2E WRITE");
  AtoN->SetUTC_Min_A(5);
  AtoN->SetStartSlot_A(300);
  AtoN->SetInterval_A(13500);
  AtoN->SetUTC_Min_B(6);
  AtoN->SetStartSlot_B(1400);
  AtoN->SetInterval_B(4500);

  ASSERT_TRUE(FRig.RunJob(false, 10000));
  EXPECT_EQ(FRig.Events, std::vector<std::string>{"Finish true"});
  // The state file follows each change; the last one may land just after the last acknowledgement.
  const auto Written = [&] {
    // CBR is the last message of the job, so interval_b in the file means the earlier changes are
    // there too. The file is read afresh at each check.
    const QJsonObject State = ReadJsonFile(StatePath());
    return State["mmsi"].toInt() == 244123456 && State["interval_b"].toInt() == 4500;
  };
  ASSERT_TRUE(WaitUntil(Written, 5000)) << ReadJsonFile(StatePath()).size();
  const QJsonObject State = ReadJsonFile(StatePath());
  EXPECT_EQ(State["aid_deleted"].toInt(), 211000111);
  EXPECT_EQ(State["type"].toInt(), 12);
  EXPECT_EQ(State["name"].toString(), QStringLiteral("E2E WRITE"));
  EXPECT_EQ(State["utc_min_a"].toInt(), 5);
  EXPECT_EQ(State["slot_a"].toInt(), 300);
  EXPECT_EQ(State["interval_a"].toInt(), 13500);
  EXPECT_EQ(State["utc_min_b"].toInt(), 6);
  EXPECT_EQ(State["slot_b"].toInt(), 1400);
  // A repeated request would add a line, so five also shows that none had to be sent twice.
  EXPECT_EQ(ReceivedLines(TranscriptPath()).size(), 5u) << "delete, AID, ACF, ACG, CBR";
}

TEST_F(EngineE2E, SilentStationFailsAfterThreeTries) {
  StartSim({"--no-pacing", "--silent"});
  QElapsedTimer Clock;
  Clock.start();
  // RunJob returns true although the job fails: the outcome is in the "Finish false" event. The
  // limit leaves room for all three tries.
  ASSERT_TRUE(FRig.RunJob(true, 10000));
  const qint64 Elapsed = Clock.elapsed();
  EXPECT_EQ(FRig.Events, std::vector<std::string>{"Finish false"});
  // Three tries of 1000 ms each; the timer never fires early.
  EXPECT_GE(Elapsed, 3000);
  EXPECT_EQ(ReceivedLines(TranscriptPath()),
            (std::vector<std::string>{"$AIAIQ,AID*31", "$AIAIQ,AID*31", "$AIAIQ,AID*31"}));
}

TEST_F(EngineE2E, HangUpMidJobIsReportedOnceAndTheJobFails) {
  StartSim({"--no-pacing", "--hangup-after", "2"});
  ASSERT_TRUE(FRig.RunJob(true, 10000));
  EXPECT_EQ(FRig.Events, (std::vector<std::string>{"AID 211000111", "Finish false"}));
  // ASSERT rather than EXPECT, because the next line indexes the first element.
  ASSERT_EQ(FRig.Lost.size(), 1u);
  EXPECT_TRUE(FRig.Lost[0].contains(FSim.PtyPath())) << FRig.Lost[0].toStdString();
  // The test never calls Close, so the link must have closed itself.
  EXPECT_FALSE(FRig.Link.IsOpen());
}

}  // namespace
}  // namespace tidewren

int main(int argc, char** argv) {
  // Qt's timers and event loops need the application object, hence a main of its own.
  QCoreApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
