// What the unit broadcasts, heard through tidewren-cli: "air-check" and "listen" against tidewren-sim
// reporting its own message 21 every second, judged by exit code, output, the register and what the
// simulator received.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "tests/cli/CliRun.h"
#include "tests/e2e/SimHarness.h"

namespace tidewren {
namespace {

using test::ReceivedLines;
using test::TCliRun;
using test::TSimProcess;

const QString kLongName = QStringLiteral("NORTH CARDINAL BUOY 7 OF HARBOUR");

class CliAir : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FEnv.insert("XDG_DATA_HOME", FDir.filePath("data"));
    FEnv.insert("XDG_CONFIG_HOME", FDir.filePath("config"));
  }

  void StartSim(QStringList AExtra, bool APaced = false) {
    FSim.Stop();
    if (!APaced) AExtra << "--no-pacing";
    AExtra << "--transcript" << TranscriptPath();
    ASSERT_TRUE(FSim.Start(AExtra)) << "tidewren-sim did not come up";
  }

  TCliRun Cli(const QStringList& AArguments) { return test::RunCli(AArguments, FEnv); }
  QJsonArray History() { return QJsonDocument::fromJson(Cli({"history", "--json"}).Out.toUtf8()).array(); }

  QString TranscriptPath() const { return FDir.filePath("transcript.txt"); }
  const QString& Port() const { return FSim.PtyPath(); }

  QTemporaryDir FDir;
  QProcessEnvironment FEnv = QProcessEnvironment::systemEnvironment();
  TSimProcess FSim;
};

// The unit broadcasts what it stores: exit 0, the broadcast printed, the check on record with what was
// heard, and nothing sent to the unit beyond the read's queries. At the line's real rate, so the reports
// share the wire with the replies as they would on a real line.
TEST_F(CliAir, AgreementIsRecorded) {
  StartSim({"--broadcast", "1", "--name", kLongName, "--type", "20", "--position=-33.85,151.2"}, true);
  const TCliRun Run = Cli({"air-check", "--port", Port(), "--timeout", "10"});
  ASSERT_EQ(Run.Exit, 0) << Run.Err.toStdString();
  EXPECT_TRUE(
      Run.Out.startsWith("On the air: 21 AtoN 992111111 \"" + kLongName + "\", 20: Floating Cardinal N"))
      << Run.Out.toStdString();
  EXPECT_TRUE(Run.Err.contains("The unit broadcasts what it stores.")) << Run.Err.toStdString();
  for (const std::string& Line : ReceivedLines(TranscriptPath()))
    EXPECT_TRUE(Line.rfind("$AIAIQ,", 0) == 0 || Line.rfind("$RUZU,GET,", 0) == 0) << Line;

  const QJsonArray Records = History();
  ASSERT_EQ(Records.size(), 1);
  const QJsonObject Check = Records[0].toObject();
  EXPECT_EQ(Check["action"].toString(), "air-check");
  EXPECT_TRUE(Check["success"].toBool());
  EXPECT_EQ(Check["serial"].toString(), "SN000123");
  EXPECT_EQ(Check["before"]["name"].toString(), kLongName);
  EXPECT_EQ(Check["after"]["name"].toString(), kLongName);
  EXPECT_EQ(Check["after"]["type"].toInt(), 20);
  EXPECT_DOUBLE_EQ(Check["air_heard"]["latitude"].toDouble(), -33.85);
  EXPECT_DOUBLE_EQ(Check["air_heard"]["longitude"].toDouble(), 151.2);
  EXPECT_EQ(Check["air_heard"]["light"].toString(), "on");
  const TCliRun Text = Cli({"history"});
  EXPECT_TRUE(Text.Out.contains(QRegularExpression(
      "air-check +ok +SN000123 +992111111 .*On the air: 992111111 \".*\", 20: Floating Cardinal N, "
      "33°51.0000'S 151°12.0000'E")))
      << Text.Out.toStdString();
}

// Each kind of difference is named, one line each, and the check fails with 1.
TEST_F(CliAir, EachDifferenceIsNamed) {
  const struct {
    QStringList Sim;
    QString Line;
  } Rows[] = {
      {{"--air-name", "OLD BUOY"}, "Name: stored \"TIDEWREN TEST BUOY\", on the air \"OLD BUOY\""},
      {{"--air-type", "5"}, "Type: stored 1: Reference point, on the air 5: Light, without sectors"},
      {{"--air-virtual"}, "Virtual: the MMSI 992111111 is of the physical form, the broadcast says virtual"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Sim.join(' ').toStdString());
    StartSim(QStringList{"--broadcast", "1"} << Row.Sim);
    const TCliRun Run = Cli({"air-check", "--port", Port(), "--timeout", "10"});
    EXPECT_EQ(Run.Exit, 1) << Run.Err.toStdString();
    const QStringList Lines = Run.Out.trimmed().split('\n');
    ASSERT_EQ(Lines.size(), 2) << Run.Out.toStdString();
    EXPECT_TRUE(Lines[0].startsWith("On the air: ")) << Lines[0].toStdString();
    EXPECT_EQ(Lines[1], Row.Line);
    EXPECT_TRUE(Run.Err.contains("The unit's broadcast differs from what it stores."));
    const QJsonObject Check = History()[0].toObject();
    EXPECT_FALSE(Check["success"].toBool(true));
    EXPECT_EQ(Check["reason"].toString(), Row.Line);
  }
}

// A write the unit stores: with the broadcast following it, the check agrees; with a broadcast that
// keeps the old values, the check names each value that did not reach the air.
TEST_F(CliAir, AfterAWriteTheBroadcastMustFollow) {
  const QStringList Write = {"write",  "--port",       "",       "--mmsi", "992111222",
                             "--name", "NEW NAME",     "--type", "5",      "--interval",
                             "3",      "--utc-minute", "0",      "--slot", "100"};
  for (const bool Stale : {false, true}) {
    SCOPED_TRACE(Stale ? "stale" : "following");
    StartSim(Stale ? QStringList{"--broadcast", "1", "--air-stale"} : QStringList{"--broadcast", "1"});
    QStringList Args = Write;
    Args[2] = Port();
    const TCliRun Written = Cli(Args);
    ASSERT_EQ(Written.Exit, 0) << Written.Err.toStdString();
    const TCliRun Run = Cli({"air-check", "--port", Port(), "--timeout", "10", "--json"});
    const QJsonObject Result = QJsonDocument::fromJson(Run.Out.toUtf8()).object();
    QStringList Lines;
    for (const QJsonValue Diff : Result["differences"].toArray()) Lines << Diff["line"].toString();
    if (!Stale) {
      EXPECT_EQ(Run.Exit, 0) << Run.Err.toStdString();
      EXPECT_EQ(Result["verdict"].toString(), "agrees");
      EXPECT_EQ(Lines, QStringList{});
      continue;
    }
    EXPECT_EQ(Run.Exit, 1) << Run.Err.toStdString();
    EXPECT_EQ(Result["verdict"].toString(), "differs");
    EXPECT_EQ(Result["heard"]["mmsi"].toInt(), 992111111);
    EXPECT_EQ(Lines, (QStringList{"MMSI: stored 992111222, on the air 992111111",
                                  "Name: stored \"NEW NAME\", on the air \"TIDEWREN TEST BUOY\"",
                                  "Type: stored 5: Light, without sectors, on the air 1: Reference point"}));
  }
}

// Nothing heard, and nothing heard but broken fragments: both fail with 1 and say so; a refused
// fragment is never taken for the message.
TEST_F(CliAir, NotHeardInTime) {
  const struct {
    QStringList Sim;
    const char* Also;
  } Rows[] = {
      {{}, nullptr},
      {{"--broadcast", "1", "--broken-fragment"}, "Refused (bad checksum): !AIVDO,2,2,"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Sim.join(' ').toStdString());
    StartSim(Row.Sim);
    const TCliRun Run = Cli({"air-check", "--port", Port(), "--timeout", "3"});
    EXPECT_EQ(Run.Exit, 1) << Run.Err.toStdString();
    EXPECT_EQ(Run.Out, QString());
    EXPECT_TRUE(Run.Err.contains("Not heard: the unit's message 21 did not come within 3 s."))
        << Run.Err.toStdString();
    if (Row.Also) {
      EXPECT_TRUE(Run.Err.contains(Row.Also)) << Run.Err.toStdString();
    }
    const QJsonObject Check = History()[0].toObject();
    EXPECT_EQ(Check["reason"].toString(), "not heard within 3 s");
    EXPECT_TRUE(Check["air_heard"].isNull());
  }
}

// Listening prints each message with its UTC time, as text or as one JSON object a line, and sends the
// unit nothing at all; broken fragments are refused or dropped, never printed as a message.
TEST_F(CliAir, ListenPrintsWhatItHears) {
  StartSim({"--broadcast", "1", "--monitor"});
  const TCliRun Run = Cli({"listen", "--port", Port(), "--seconds", "3"});
  EXPECT_EQ(Run.Exit, 0) << Run.Err.toStdString();
  const QStringList Lines = Run.Out.trimmed().split('\n');
  ASSERT_GE(Lines.size(), 2) << Run.Out.toStdString();
  const QRegularExpression Stamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z  "));
  for (const QString& Line : Lines) EXPECT_TRUE(Stamped.match(Line).hasMatch()) << Line.toStdString();
  EXPECT_TRUE(
      Run.Out.contains("Z  21 AtoN 992111111 \"TIDEWREN TEST BUOY\", 1: Reference point, "
                       "54°19.3200'N 010°08.7600'E, light on, RACON none, health good\n"))
      << Run.Out.toStdString();
  EXPECT_TRUE(Run.Out.contains("Z  6 from 992111111 to 000000000, AtoN monitoring: supply 12.35 V"));
  EXPECT_TRUE(ReceivedLines(TranscriptPath()).empty());

  const TCliRun Json = Cli({"listen", "--port", Port(), "--seconds", "2", "--json"});
  EXPECT_EQ(Json.Exit, 0) << Json.Err.toStdString();
  int Reports = 0;
  for (const QString& Line : Json.Out.trimmed().split('\n')) {
    const QJsonObject Message = QJsonDocument::fromJson(Line.toUtf8()).object();
    EXPECT_FALSE(Message["time"].toString().isEmpty()) << Line.toStdString();
    if (Message["id"].toInt() != 21) continue;
    ++Reports;
    EXPECT_EQ(Message["mmsi"].toInt(), 992111111);
    EXPECT_EQ(Message["name"].toString(), "TIDEWREN TEST BUOY");
    EXPECT_TRUE(Message["own"].toBool());
    EXPECT_FALSE(Message["virtual"].toBool(true));
  }
  EXPECT_GE(Reports, 1) << Json.Out.toStdString();

  StartSim({"--broadcast", "1", "--broken-fragment"});
  const TCliRun Broken = Cli({"listen", "--port", Port(), "--seconds", "5"});
  EXPECT_EQ(Broken.Exit, 0) << Broken.Err.toStdString();
  EXPECT_TRUE(Broken.Out.contains("refused (bad checksum): !AIVDO,2,2,")) << Broken.Out.toStdString();
  EXPECT_TRUE(
      Broken.Out.contains(QRegularExpression("dropped \\d+ incomplete messages?: a fragment never came")));
  EXPECT_FALSE(Broken.Out.contains("21 AtoN"));
  EXPECT_TRUE(Broken.Err.contains("Heard 0 messages;")) << Broken.Err.toStdString();
}

// Lines are written out together, but a script reading as they come gets each message while listening
// goes on, not when it ends.
TEST_F(CliAir, ListenShowsEachMessageAsItComes) {
  StartSim({"--broadcast", "1"});
  QProcess Listen;
  Listen.setProcessEnvironment(FEnv);
  Listen.start(QStringLiteral(TIDEWREN_CLI_PATH), {"listen", "--port", Port(), "--json"});
  ASSERT_TRUE(Listen.waitForStarted(10000));
  ASSERT_TRUE(Listen.waitForReadyRead(15000)) << Listen.readAllStandardError().toStdString();
  EXPECT_EQ(Listen.state(), QProcess::Running);
  while (!Listen.canReadLine() && Listen.waitForReadyRead(5000)) {
  }
  const QJsonObject First = QJsonDocument::fromJson(Listen.readLine()).object();
  EXPECT_EQ(First["id"].toInt(), 21);
  EXPECT_FALSE(First["time"].toString().isEmpty());
  Listen.terminate();
  EXPECT_TRUE(Listen.waitForFinished(10000));
  EXPECT_EQ(Listen.exitCode(), 0);
}

}  // namespace
}  // namespace tidewren
