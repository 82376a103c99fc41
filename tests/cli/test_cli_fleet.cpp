// "tidewren-cli fleet" and "tidewren-cli slots" as the office runs them: against a register that a read of
// tidewren-sim filled, and against one the test writes with units overdue, failing, near and far apart.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QUuid>

#include "codec/uQB.AIS_Codec.h"
#include "device/uQB.StaticData.h"
#include "register/uQB.Register.h"
#include "tests/cli/CliRun.h"
#include "tests/e2e/SimHarness.h"

namespace tidewren {
namespace {

using test::TCliRun;

// These tests run the real command-line tool against a register in a temporary folder and check
// what it prints. The register is filled either by the tool's own read of a simulated unit or
// directly through TRegister with made-up records. The fleet, slots and history commands then read
// that same folder in separate processes, so the file is all that passes between the steps. The
// register must therefore be filled before the first query.
class CliFleet : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running with a folder that could not be made.
  void SetUp() override { ASSERT_TRUE(FDir.isValid()); }

  QProcessEnvironment Env() const {
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    // The tool looks for its register in this folder, which is why a test can write
    // register.sqlite there itself and have the tool find it.
    Env.insert("TIDEWREN_HOME", FDir.path());
    Env.insert("XDG_CONFIG_HOME", FDir.filePath("config"));
    return Env;
  }
  TCliRun Cli(const QStringList& AArguments) const { return test::RunCli(AArguments, Env()); }
  // A failed run is reported but does not stop the test. Output that is no JSON object comes back
  // as an empty object, so the caller's own checks fail too.
  QJsonObject Json(const QStringList& AArguments) const {
    const TCliRun Run = Cli(AArguments);
    EXPECT_EQ(Run.Exit, 0) << Run.Err.toStdString();
    return QJsonDocument::fromJson(Run.Out.toUtf8()).object();
  }

  // Each test gets a new fixture and so an empty folder, which is removed with it.
  QTemporaryDir FDir;
};

// Counted back from now, so that ages and the overdue limit come out the same whatever day the
// tests run.
std::string DaysAgo(int ADays) {
  return QDateTime::currentDateTimeUtc().addDays(-ADays).toString(Qt::ISODateWithMs).toStdString();
}

// Both channels get the same slot but start at minutes 0 and 3. With IntervalSlots(3) on each, the
// expected plan is A at 0, 6, 12 and B at 3, 9, 15, each channel every 6 minutes.
TStaticValues Config(std::int32_t AMMSI, const char* AName, std::int32_t ASlot) {
  return TStaticValues{AMMSI, AName, 1, 0, ASlot, IntervalSlots(3), 3, ASlot, IntervalSlots(3)};
}

// Sets only Before; a test that needs After, a reason or a voltage adds it to the returned record.
TUnitRecord Record(const char* ASerial, int ADaysAgo, TUnitAction AAction, const TStaticValues& AConfig,
                   bool ASuccess = true) {
  TUnitRecord R;
  R.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  R.TimeUtc = DaysAgo(ADaysAgo);
  R.Serial = ASerial;
  R.Action = AAction;
  R.Success = ASuccess;
  R.SW_Version = "2.0.1";
  R.Before = AConfig;
  return R;
}

// Positions are stored in 1/10000 of a minute, so a degree is 600000 units: 54.0 becomes 32400000.
TUnitRecord HeardAt(TUnitRecord R, double ALat, double ALon) {
  TAirHeard Air;
  Air.Latitude = static_cast<std::int32_t>(ALat * 600000);
  Air.Longitude = static_cast<std::int32_t>(ALon * 600000);
  R.AirHeard = Air;
  return R;
}

TEST_F(CliFleet, AUnitReadFromTheSimulator) {
  test::TSimProcess Sim;
  ASSERT_TRUE(Sim.Start({"--no-pacing", "--serial", "SN-FLEET", "--sw-version", "2.0.1", "--mmsi",
                         "992111222", "--name", "FLEET BUOY", "--utc-min-a", "1", "--slot-a", "200",
                         "--interval-a", "9000", "--accu-voltage", "1265"}));
  ASSERT_EQ(Cli({"read", "--port", Sim.PtyPath()}).Exit, 0);

  const QJsonObject Fleet = Json({"fleet", "--json"});
  EXPECT_EQ(Fleet["newest_firmware"].toString(), "2.0.1");
  const QJsonArray Units = Fleet["units"].toArray();
  ASSERT_EQ(Units.size(), 1);
  const QJsonObject Unit = Units[0].toObject();
  EXPECT_EQ(Unit["serial"].toString(), "SN-FLEET");
  // The defaults here and on the next check are the wrong answers, so a missing key fails instead
  // of passing as 0 or false.
  EXPECT_EQ(Unit["days_since"].toInt(-1), 0);
  EXPECT_FALSE(Unit["overdue"].toBool(true));
  EXPECT_EQ(Unit["last_action"].toString(), "read");
  EXPECT_TRUE(Unit["last_success"].toBool());
  EXPECT_EQ(Unit["configuration"]["mmsi"].toInt(), 992111222);
  // The simulator was given 1265, in hundredths of a volt.
  EXPECT_DOUBLE_EQ(Unit["battery"]["voltage"].toDouble(), 12.65);

  // A minute has 2250 slots, so an interval of 9000 is 4 minutes: from minute 1 that gives 1, 5, 9
  // and so on to 57.
  const TCliRun Slots = Cli({"slots"});
  ASSERT_EQ(Slots.Exit, 0) << Slots.Err.toStdString();
  EXPECT_TRUE(
      Slots.Out.contains("SN-FLEET 992111222 FLEET BUOY\n  A: slot 200, 2 slots, minutes 1, 5, 9, ..., 57 "
                         "(every 4 min)\n"))
      << Slots.Out.toStdString();
  EXPECT_TRUE(Slots.Out.contains("No clashes")) << Slots.Out.toStdString();
}

TEST_F(CliFleet, ARegisterOfUnitsNearAndFar) {
  {
    // The inner block destroys this register object before the tool's processes open the same
    // file.
    TRegister Register(FDir.filePath("register.sqlite"));
    std::vector<TUnitRecord> Records;
    // Two units on slot 100 six miles apart, a third on it 60 miles away, a fourth whose place is unknown.
    Records.push_back(
        HeardAt(Record("NEAR-1", 3, uaAirCheck, Config(992111001, "NEAR ONE", 100)), 54.0, 10.0));
    // A tenth of a degree of latitude on the same longitude is 6 NM; FAR, at 55.0, is 60 and 54 NM
    // from the two.
    Records.push_back(
        HeardAt(Record("NEAR-2", 2, uaAirCheck, Config(992111002, "NEAR TWO", 100)), 54.1, 10.0));
    Records.push_back(HeardAt(Record("FAR", 400, uaAirCheck, Config(992111003, "FAR", 100)), 55.0, 10.0));
    Records.back().SW_Version = "1.9.9";
    TUnitRecord Failed = Record("LOST", 1, uaWrite, Config(992111004, "LOST", 100), false);
    Failed.After = Config(992111004, "LOST", 100);
    // What another program stored reaches neither the terminal as a command nor a spreadsheet as a formula.
    Failed.Reason = "=HYPERLINK(1) \x1b[2J";
    Records.push_back(Failed);
    // A unit on a slot of its own, read by someone whose name reads backwards from its middle on, at a
    // voltage the panel showed as "12.40V".
    Records.push_back(Record("ALONE", 5, uaRead, Config(992111005, "ALONE", 900)));
    Records.back().Technician = "Ann \u202Egnp.exe";
    Records.back().AccuVoltage = 12.35;
    ASSERT_TRUE(Register.AddAll(Records)) << Register.LastError().toStdString();
  }

  const TCliRun Text = Cli({"fleet"});
  ASSERT_EQ(Text.Exit, 0) << Text.Err.toStdString();
  const QStringList Lines = Text.Out.trimmed().split('\n');
  // The summary and one line for each of the five units. The expected order is latest service
  // first, from LOST at 1 day to FAR at 400.
  ASSERT_EQ(Lines.size(), 6) << Text.Out.toStdString();
  EXPECT_TRUE(Lines[0].startsWith("5 units; newest firmware 2.0.1, 1 unit behind it"))
      << Lines[0].toStdString();
  EXPECT_TRUE(Lines[1].startsWith("LOST ")) << Lines[1].toStdString();
  EXPECT_TRUE(Lines[1].contains("write FAILED (=HYPERLINK(1) <1B>[2J)")) << Lines[1].toStdString();
  EXPECT_TRUE(Lines[5].startsWith("FAR ")) << Lines[5].toStdString();
  EXPECT_TRUE(Lines[5].contains("OVERDUE")) << Lines[5].toStdString();
  EXPECT_TRUE(Lines[5].contains("firmware 1.9.9 (older)")) << Lines[5].toStdString();
  EXPECT_TRUE(Lines[5].contains("at 55.00000 10.00000")) << Lines[5].toStdString();

  // The leading line break finds the name only at the start of a line. It also makes section 0
  // empty below, so section 1 is the unit's own line.
  const qsizetype Alone = Text.Out.indexOf("\nALONE ");
  ASSERT_GE(Alone, 0) << Text.Out.toStdString();
  // 12.35 is shown rounded to a tenth, then printed with two decimals.
  EXPECT_TRUE(Text.Out.mid(Alone).section('\n', 1, 1).contains("battery 12.40 V")) << Text.Out.toStdString();

  // The terminal is shown the override, not given it; the export keeps the name whole.
  const TCliRun History = Cli({"history", "--unit", "ALONE"});
  ASSERT_EQ(History.Exit, 0) << History.Err.toStdString();
  EXPECT_TRUE(History.Out.contains("Ann <202E>gnp.exe")) << History.Out.toStdString();
  EXPECT_FALSE(History.Out.contains(QChar(0x202E)));
  const QJsonArray Exported =
      QJsonDocument::fromJson(Cli({"history", "--json", "--unit", "ALONE"}).Out.toUtf8()).array();
  ASSERT_EQ(Exported.size(), 1);
  EXPECT_EQ(Exported[0]["technician"].toString(), QStringLiteral("Ann \u202Egnp.exe"));

  const TCliRun Csv = Cli({"fleet", "--csv", "--failing"});
  ASSERT_EQ(Csv.Exit, 0);
  const QStringList Rows = Csv.Out.trimmed().split('\n');
  ASSERT_EQ(Rows.size(), 2);
  EXPECT_TRUE(Rows[0].startsWith("serial,mmsi,name,last_service"));
  EXPECT_TRUE(Rows[1].startsWith("LOST,992111004,LOST,")) << Rows[1].toStdString();
  // The apostrophe keeps a spreadsheet from reading the cell as a formula; the escape character
  // stays in the export, unlike in the terminal text.
  EXPECT_TRUE(Rows[1].contains(",write,failed,'=HYPERLINK(1) \x1b[2J,")) << Rows[1].toStdString();

  const QJsonArray Overdue = Json({"fleet", "--json", "--overdue", "--older-firmware"})["units"].toArray();
  ASSERT_EQ(Overdue.size(), 1);
  EXPECT_EQ(Overdue[0]["serial"].toString(), "FAR");

  const QJsonObject Slots = Json({"slots", "--json"});
  EXPECT_EQ(Slots["units"].toArray().size(), 5);
  const QJsonObject Clashes = Slots["clashes"].toObject();
  // Four units share slot 100, which makes six pairs: one near, two apart (FAR with each NEAR
  // unit) and three of unknown distance (LOST with each of the others). ALONE is in none.
  const QJsonArray Near = Clashes["near"].toArray();
  ASSERT_EQ(Near.size(), 1);
  EXPECT_EQ(Near[0]["serials"].toArray(), (QJsonArray{"NEAR-2", "NEAR-1"}));
  EXPECT_NEAR(Near[0]["distance_nm"].toDouble(), 6.0, 0.05);
  const QJsonObject OnA = Near[0]["channels"].toArray()[0].toObject();
  EXPECT_EQ(OnA["channel"].toString(), "A");
  // One transmission every 6 minutes makes 10 in the hour.
  EXPECT_EQ(OnA["minutes"].toArray().size(), 10);
  EXPECT_EQ(OnA["slots"].toArray(), (QJsonArray{100, 101}));
  EXPECT_EQ(Clashes["apart"].toArray().size(), 2);
  EXPECT_EQ(Clashes["position_unknown"].toArray().size(), 3);

  const TCliRun Plan = Cli({"slots"});
  ASSERT_EQ(Plan.Exit, 0);
  const qsizetype Within = Plan.Out.indexOf(
      "Within 40 NM, nearest first:\n  NEAR-2 992111002 NEAR TWO  and  NEAR-1 "
      "992111001 NEAR ONE  6.0 NM\n    A: minutes 0, 6, 12, ..., 54, slots 100, "
      "101\n    B: minutes 3, 9, 15, ..., 57, slots 100, 101\n");
  const qsizetype Unknown = Plan.Out.indexOf("Position of one or both unknown:");
  const qsizetype Apart = Plan.Out.indexOf("More than 40 NM apart, less likely to disturb each other:");
  // indexOf gives -1 for a missing text, so with the first heading found, the two comparisons
  // below prove that the others are there as well as their order.
  EXPECT_GE(Within, 0) << Plan.Out.toStdString();
  EXPECT_GT(Unknown, Within);
  EXPECT_GT(Apart, Unknown);
  EXPECT_TRUE(
      Plan.Out.contains("ALONE 992111005 ALONE\n  A: slot 900, 2 slots, minutes 0, 6, 12, ..., 54 (every 6 "
                        "min)\n  B: slot 900, 2 slots, minutes 3, 9, 15, ..., 57 (every 6 min)\n"));

  // Two output formats at once, or a stray argument, is a usage error with an exit code of its
  // own.
  EXPECT_EQ(Cli({"fleet", "--json", "--csv"}).Exit, 2);
  EXPECT_EQ(Cli({"slots", "now"}).Exit, 2);
}

}  // namespace
}  // namespace tidewren

int main(int argc, char** argv) {
  // Qt expects its application object to exist before its process classes are used, so it is made
  // before the tests run.
  QCoreApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
