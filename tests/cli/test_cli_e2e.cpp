// tidewren-cli as a user runs it: each command against tidewren-sim on a pseudo-terminal, judged by its
// exit code, its output and what the simulator received and now holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "settings/uQB.ServiceCode.h"
#include "tests/cli/CliRun.h"
#include "tests/e2e/SimHarness.h"

namespace tidewren {
namespace {

using test::ReadJsonFile;
using test::ReceivedLines;
using test::TSimProcess;
using test::WaitUntil;

// main stores this code's hash before the tests start, and CliConfigE2E::Config types it, with a
// newline, as the tool's standard input. RefusedAccessSendsNothing types variations on it (other
// case, a trailing blank), so a change here means changing those rows too.
const char kAccessCode[] = "Tide-42";

// Values unlike the simulator's defaults, so a reply made up elsewhere cannot pass for the station's.
const QStringList StationOptions = {
    "--mmsi",        "211000111", "--type",          "7",         "--name",         "CLI LIGHT",
    "--utc-min-a",   "1",         "--slot-a",        "200",       "--interval-a",   "9000",
    "--accu-charge", "90",        "--accu-capacity", "120",       "--accu-voltage", "1310",
    "--serial",      "SN-CLI",    "--part-no",       "TW-CLI",    "--sw-version",   "2.0.1",
    "--hw-version",  "C",         "--prod-date",     "2025-12-01"};

using test::TCliRun;

// StartSim launches the simulator, Cli runs the tool to its end against Port(), and then State()
// and Received() show what the simulator holds and what reached it. GoogleTest builds a new
// fixture object for each test, so every test has its own folder. StartSim has no Stop of its own:
// a test that goes through several simulators calls FSim.Stop() before the next StartSim, and they
// share the state and transcript paths.
class CliE2E : public ::testing::Test {
 protected:
  // APaced: at the line's real rate, where the test depends on how long a line or block takes.
  void StartSim(QStringList Extra = {}, bool APaced = false) {
    // ASSERT_ returns from StartSim alone, not from the test that called it; the failure is
    // recorded and the calling test runs on.
    ASSERT_TRUE(FDir.isValid());
    if (!APaced) Extra << "--no-pacing";
    Extra << StationOptions << "--state" << StatePath() << "--transcript" << TranscriptPath();
    ASSERT_TRUE(FSim.Start(Extra)) << "tidewren-sim did not come up";
  }

  // Runs the tool to its end, bounded; AStdin is its whole standard input.
  TCliRun Cli(const QStringList& Arguments, const QByteArray& AStdin = {},
              const QProcessEnvironment& Env = QProcessEnvironment::systemEnvironment()) {
    // RunCli takes the environment before the input, the reverse of this helper's order. Its
    // timeout stays at the default of 30 s, after which the tool is killed and the test fails.
    return test::RunCli(Arguments, Env, AStdin);
  }

  // Has the simulator's program write an update file instead of acting as a station. The path is
  // the same on every call, so a test that needs two different files at once can't get them from
  // here.
  QString MakeUpdate(int Size, const QString& Version) {
    const QString Path = FDir.filePath("update.qbc");
    QProcess Maker;
    Maker.start(QStringLiteral(TIDEWREN_SIM_PATH),
                {"--make-update", Path, "--size", QString::number(Size), "--version", Version});
    // This method returns a value, which rules out ASSERT_ (it needs a void function). On a
    // failure the path is returned all the same, and the caller goes on with a file that may be
    // absent.
    EXPECT_TRUE(Maker.waitForFinished(10000));
    EXPECT_EQ(Maker.exitCode(), 0);
    return Path;
  }

  // Reads the file again on each call, so a WaitUntil around it sees what the simulator has stored
  // since. Fields that must belong together are better taken from one copy, as
  // WriteDeletesWhatTheDeviceHeld does.
  QJsonObject State() const { return ReadJsonFile(StatePath()); }
  QString StatePath() const { return FDir.filePath("state.json"); }
  QString TranscriptPath() const { return FDir.filePath("transcript.txt"); }
  std::vector<std::string> Received() const { return ReceivedLines(TranscriptPath()); }
  const QString& Port() const { return FSim.PtyPath(); }

  // Declared before FSim and so destroyed after it: the folder with the state file and the
  // transcript outlasts the simulator object that was given those paths.
  QTemporaryDir FDir;
  TSimProcess FSim;
};

// Exit 2 stands for a refused command line, as opposed to the 3 that OpenFailureSaysWhy expects
// when a port can't be opened. A row that ended with 3 would mean the tool had gone for the port
// before judging its arguments.
TEST_F(CliE2E, HelpAndArgumentErrors) {
  const TCliRun Help = Cli({"--help"});
  EXPECT_EQ(Help.Exit, 0);
  for (const char* Text : {"ports", "read", "write", "update", "config", "Exit codes:", "5  cancelled"})
    EXPECT_TRUE(Help.Out.contains(Text)) << Text;

  // It has a version line and the blank line after it, but just five bytes of content, so the
  // refusal has to come from looking past the header.
  QFile NotAnUpdate(FDir.filePath("notes.txt"));
  ASSERT_TRUE(NotAnUpdate.open(QIODevice::WriteOnly));
  NotAnUpdate.write("SWver: 1.0\r\n\r\nshort");
  // Closing flushes QFile's buffer; without it the tool could find an empty file.
  NotAnUpdate.close();
  // The row with 2024-03-05 is refused for its form: the config writes that succeed further down
  // give the same day as 050324.
  const struct {
    QStringList Args;
    const char* Says;
  } Rows[] = {
      {{}, "COMMAND"},
      {{"flash"}, "unknown command \"flash\""},
      {{"read"}, "read needs --port PATH"},
      {{"read", "--port", "/dev/null", "--bogus"}, "Unknown option 'bogus'"},
      {{"write", "--port", "/dev/null", "--mmsi", "1"}, "write needs --name"},
      {{"write", "--port", "/dev/null", "--from", FDir.filePath("none.json")}, "--from"},
      {{"update", "--port", "/dev/null"}, "exactly one update FILE"},
      {{"update", "--port", "/dev/null", "--timeout", "-1", "x.qbc"}, "--timeout"},
      {{"update", "--port", "/dev/null", NotAnUpdate.fileName()}, "Please open update file!"},
      {{"config", "erase", "--port", "/dev/null"}, "not \"erase\""},
      {{"config", "write", "--port", "/dev/null", "--hw-rev", "3", "--serial", "1", "--model", "AB12",
        "--date", "2024-03-05"},
       "--date"},
      {{"config", "write", "--port", "/dev/null", "--hw-rev", "three", "--serial", "1", "--model", "AB12"},
       "'three' is not a valid integer value"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Args.join(' ').toStdString());
    const TCliRun Run = Cli(Row.Args);
    EXPECT_EQ(Run.Exit, 2);
    // The text may come on either stream, as usage and errors need not share one.
    EXPECT_TRUE(Run.Err.contains(Row.Says) || Run.Out.contains(Row.Says)) << Run.Err.toStdString();
  }
}

// An empty array passes, since the loop then has nothing to check; the test doesn't need a machine
// with serial ports. What it does require is that the output parses as an array.
TEST_F(CliE2E, PortsListsAsJson) {
  const TCliRun Run = Cli({"ports", "--json"});
  EXPECT_EQ(Run.Exit, 0) << Run.Err.toStdString();
  QJsonParseError Error{};
  const QJsonDocument Document = QJsonDocument::fromJson(Run.Out.toUtf8(), &Error);
  ASSERT_TRUE(Document.isArray()) << Error.errorString().toStdString();
  for (const QJsonValue Port : Document.array()) EXPECT_TRUE(Port["path"].toString().startsWith("/dev/"));
}

// The name lies in the test's own folder, where nothing creates it, so the result doesn't depend
// on the devices of the machine.
TEST_F(CliE2E, OpenFailureSaysWhy) {
  const TCliRun Run = Cli({"read", "--port", FDir.filePath("ttyNone")});
  EXPECT_EQ(Run.Exit, 3);
  EXPECT_TRUE(Run.Err.contains("no such device")) << Run.Err.toStdString();
}

// The window's --set-service-code is here too (on Windows the window has no console). A code is hashed as
// its UTF-8 whatever the shell sent, so the access prompt takes it in either encoding, as does the
// window's dialog (tests/ui).
TEST_F(CliE2E, SetServiceCodeTakesANonAsciiCodeAsUtf8) {
  // Both folders are moved into FDir so that the code stored below doesn't replace the one main
  // stored, which the config tests rely on.
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert("TIDEWREN_HOME", FDir.filePath("home"));
  Env.insert("XDG_CONFIG_HOME", FDir.filePath("config"));
  const QByteArray Utf8 = QStringLiteral("Ærø-kode-42").toUtf8();
  // The rows run in order and share one settings folder: the first two must be refused, the third
  // stores the code, and the last three are checked against it. The short code has seven
  // characters but eleven bytes in UTF-8 without its newline, so a limit of 8 counted in bytes
  // would let it through. The fifth row types the stored code in Latin-1 with a CRLF ending and
  // must still pass; the last replaces the letters with plain ASCII ones and must not.
  const struct {
    QStringList Args;
    QByteArray Input;
    int Exit;
    const char* Says;
  } Rows[] = {
      {{"--set-service-code", "now"}, Utf8 + "\n", 2, "--set-service-code takes no arguments"},
      // Seven characters in twelve bytes.
      {{"--set-service-code"}, QStringLiteral("Ærøæå-k\n").toUtf8(), 1, "at least 8 characters"},
      {{"--set-service-code"}, Utf8 + "\n", 0, "Service access code stored."},
      // Past the access check, only the port is missing.
      {{"config", "read", "--port", FDir.filePath("ttyNone")}, Utf8 + "\n", 3, "no such device"},
      {{"config", "read", "--port", FDir.filePath("ttyNone")}, "\xC6r\xF8-kode-42\r\n", 3, "no such device"},
      {{"config", "read", "--port", FDir.filePath("ttyNone")}, "AEro-kode-42\n", 4, "Access refused"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Args.join(' ').toStdString());
    const TCliRun Run = Cli(Row.Args, Row.Input, Env);
    EXPECT_EQ(Run.Exit, Row.Exit) << Run.Err.toStdString();
    EXPECT_TRUE(Run.Err.contains(Row.Says)) << Run.Err.toStdString();
    // The typed code must not be echoed. The search is for its ASCII middle part, which reads the
    // same whichever encoding the row used.
    EXPECT_FALSE(Run.Err.contains(QStringLiteral("kode")));
  }
  const TCliRun Help = Cli({"--help"});
  EXPECT_TRUE(Help.Out.contains("--set-service-code")) << Help.Out.toStdString();
}

TEST_F(CliE2E, ReadPrintsTheStationAsTextAndJson) {
  StartSim();
  const TCliRun Text = Cli({"read", "--port", Port()});
  EXPECT_EQ(Text.Exit, 0) << Text.Err.toStdString();
  EXPECT_TRUE(Text.Err.contains("AtoN reading OK !"));
  // The figures follow from StationOptions: a charge of 90 in a capacity of 120 is 75%, a voltage
  // of 1310 is shown as 13.10V, and an interval of 9000 is 2 min, at 4500 to the minute.
  for (const char* Shown :
       {"211000111", "CLI LIGHT", "7: Leading Light Front", "2 min", "UTC-Minute (Start):  1", "200",
        "75%, 13.10V", "TW-CLI", "2.0.1", "2025-12-01", "SN-CLI"})
    EXPECT_TRUE(Text.Out.contains(Shown)) << Shown << "\n" << Text.Out.toStdString();

  const TCliRun Json = Cli({"read", "--port", Port(), "--json"});
  ASSERT_EQ(Json.Exit, 0) << Json.Err.toStdString();
  const QJsonObject O = QJsonDocument::fromJson(Json.Out.toUtf8()).object();
  EXPECT_EQ(O["mmsi"].toInt(), 211000111);
  EXPECT_EQ(O["type"].toInt(), 7);
  EXPECT_EQ(O["name"].toString(), "CLI LIGHT");
  EXPECT_EQ(O["interval"].toInt(), 2);
  EXPECT_EQ(O["utc_minute"].toInt(), 1);
  EXPECT_EQ(O["slot"].toInt(), 200);
  // The same derived 75 as in the text, here as a number without its percent sign.
  EXPECT_EQ(O["battery"]["level"].toInt(), 75);
  EXPECT_EQ(O["serial"].toString(), "SN-CLI");
}

// Standard output must stay empty on a failure, so that a script reading it doesn't take a partial
// station for a result.
TEST_F(CliE2E, ReadOfASilentStationFails) {
  StartSim({"--silent"});
  const TCliRun Run = Cli({"read", "--port", Port()});
  EXPECT_EQ(Run.Exit, 1);
  EXPECT_TRUE(Run.Err.contains("AtoN reading failed !")) << Run.Err.toStdString();
  EXPECT_TRUE(Run.Out.isEmpty());
}

// By default the device is read first, so the write deletes the MMSI the device held.
TEST_F(CliE2E, WriteDeletesWhatTheDeviceHeld) {
  StartSim();
  const TCliRun Run = Cli({"write", "--port", Port(), "--mmsi", "992441456", "--name", "new buoy", "--type",
                           "12", "--interval", "3", "--utc-minute", "2", "--slot", "300"});
  EXPECT_EQ(Run.Exit, 0) << Run.Err.toStdString();
  EXPECT_TRUE(Run.Err.contains("AtoN successfully programmed !"));
  // The state file is written by another process, so it is polled rather than read once. The 3
  // minutes of the command line are stored as 3 x 4500 = 13500.
  ASSERT_TRUE(WaitUntil([&] { return State()["interval_b"].toInt() == 13500; }, 5000));
  const QJsonObject S = State();
  EXPECT_EQ(S["aid_deleted"].toInt(), 211000111);
  EXPECT_EQ(S["mmsi"].toInt(), 992441456);
  EXPECT_EQ(S["name"].toString(), "NEW BUOY");
  EXPECT_EQ(S["type"].toInt(), 12);
  EXPECT_EQ(S["utc_min_a"].toInt(), 2);
  // Channel B starts three minutes after channel A's 2, the same number as the interval, although
  // the command line gave just one start minute.
  EXPECT_EQ(S["utc_min_b"].toInt(), 5);
  EXPECT_EQ(S["slot_b"].toInt(), 300);
  // The read, the write, and the read-back of the four groups written.
  const auto Lines = Received();
  // Six queries of the first read (0 to 5), five sentences of the write (6 to 10: the delete, then
  // the four groups), four queries of the read-back (11 to 14). A change to any of these steps
  // shifts the indexes below.
  ASSERT_EQ(Lines.size(), 15u);
  EXPECT_EQ(Lines[5], "$RUZU,GET,VER*1F");
  EXPECT_EQ(Lines[6].rfind("$AIAID,211000111,0,", 0), 0u) << Lines[6];
  EXPECT_EQ(Lines[11], "$AIAIQ,AID*31");
  EXPECT_EQ(Lines[14], "$AIAIQ,CBR*2E");
}

// --from takes what "read --json" printed; --delete-mmsi 0 writes without reading and deletes nothing.
TEST_F(CliE2E, WriteFromJsonWithoutDelete) {
  // The file's type_text and battery stand for the extra keys in a read's output, which the write
  // has to tolerate. The values differ from StationOptions, so none of them can match by having
  // been left alone.
  StartSim();
  QFile From(FDir.filePath("aton.json"));
  ASSERT_TRUE(From.open(QIODevice::WriteOnly));
  From.write(R"({"mmsi": 992441777, "name": "FROM FILE", "type": 3, "interval": 1, "utc_minute": 0,
                 "slot": 42, "delete_mmsi": 0, "type_text": "3: Fixed offshore", "battery": {}})");
  From.close();
  const TCliRun Run = Cli({"write", "--port", Port(), "--from", From.fileName()});
  EXPECT_EQ(Run.Exit, 0) << Run.Err.toStdString();
  ASSERT_TRUE(WaitUntil([&] { return State()["slot_b"].toInt() == 42; }, 5000));
  EXPECT_EQ(State()["mmsi"].toInt(), 992441777);
  EXPECT_EQ(State()["interval_a"].toInt(), 4500);
  EXPECT_EQ(State()["aid_deleted"].toInt(), 0);
  const auto Lines = Received();
  // Four groups written and four read back. The six queries and the delete of the default write
  // are missing, so the new MMSI is already in the first line, with 1 where a delete has 0.
  ASSERT_EQ(Lines.size(), 8u);
  EXPECT_EQ(Lines[0].rfind("$AIAID,992441777,1,", 0), 0u) << Lines[0];
}

TEST_F(CliE2E, RefusedFieldsSendNothing) {
  StartSim();
  // A valid set of fields. Each row appends its option a second time, so the later value has to
  // win; if the first one did, the write would go ahead and the row would fail.
  const QStringList Good = {"--mmsi",     "992441456", "--name",       "OK", "--type", "1",
                            "--interval", "1",         "--utc-minute", "0",  "--slot", "0"};
  // Several rows sit just past a limit: 1000000000 is the first number with ten digits, and 2250
  // is one past the last slot of an AIS frame, which counts from 0 to 2249. The comma and the
  // asterisk are refused in a name because NMEA sentences use them to part fields and to introduce
  // the checksum.
  const struct {
    const char* Option;
    const char* Value;
  } Rows[] = {{"--mmsi", "0"},
              {"--mmsi", "1000000000"},
              {"--name", "A,B"},
              {"--name", "X*"},
              {"--type", "32"},
              {"--type", "one"},
              {"--interval", "4"},
              {"--utc-minute", "3"},
              {"--slot", "2250"},
              {"--slot", "-1"},
              {"--slot", ""},
              // One character more than the device holds: refused, not cut.
              {"--name", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678"}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(std::string(Row.Option) + " " + Row.Value);
    QStringList Args = {"write", "--port", Port()};
    Args << Good << Row.Option << Row.Value;
    const TCliRun Run = Cli(Args);
    EXPECT_EQ(Run.Exit, 2);
    EXPECT_TRUE(Run.Err.contains("Wrong AtoN parameter! Please check!")) << Run.Err.toStdString();
    EXPECT_TRUE(Run.Err.contains(QStringLiteral("Refused: %1").arg(Row.Option))) << Run.Err.toStdString();
  }
  // One simulator serves all the rows, so this single check covers every refusal above.
  EXPECT_TRUE(Received().empty());
}

// The order of the pairs matters. Tests cut off the last two entries to drop --delete-mmsi, which
// makes the tool read the station first, and another skips the first two to put in an MMSI of its
// own. A new option belongs between them.
const QStringList WriteFields = {"--mmsi",        "992441456", "--name",       "new buoy", "--type", "12",
                                 "--interval",    "3",         "--utc-minute", "2",        "--slot", "300",
                                 "--delete-mmsi", "211000111"};

// Has to change along with WriteFields, whose values it repeats as the station stores them: the
// name in capitals, the interval as 13500, channel B with its own start minute. A missing key
// reads as 0 or an empty string, so a state file that is absent or incomplete gives false.
bool HoldsWhatWasWritten(const QJsonObject& S) {
  return S["mmsi"].toInt() == 992441456 && S["name"].toString() == "NEW BUOY" && S["type"].toInt() == 12 &&
         S["interval_a"].toInt() == 13500 && S["utc_min_a"].toInt() == 2 && S["slot_a"].toInt() == 300 &&
         S["interval_b"].toInt() == 13500 && S["utc_min_b"].toInt() == 5 && S["slot_b"].toInt() == 300;
}

// A station that answers late or refuses a sentence: success only when it holds every value written,
// otherwise each difference by value. --delete-mmsi makes the delete the run's first reply, the one
// --late-first holds back.
TEST_F(CliE2E, AWriteSucceedsOnlyWhenTheStationHoldsWhatWasWritten) {
  // An Exit of -1 means that 0 and 1 are both acceptable. With AICBR refused, the slot and the
  // interval keep the station's own 200 and 2 min, and these are the differences that must be
  // named; with AIACG refused it is the name.
  const struct {
    const char* Name;
    QStringList Sim;
    int Exit;
    QStringList Says;
  } Rows[] = {
      {"late first reply", {"--late-first", "1500"}, 0, {"AtoN successfully programmed !"}},
      {"every reply late", {"--delay", "1500"}, 0, {"AtoN successfully programmed !"}},
      {"refusal after the shifted acknowledgements",
       {"--late-first", "1500", "--refuse", "AICBR"},
       1,
       {"AtoN programming failed !", "FATDMA-Slot: written 300, device holds 200",
        "Reporting Interval: written 3 min, device holds 2 min"}},
      {"refused name", {"--refuse", "AIACG"}, 1, {"Name: written \"NEW BUOY\", device holds \"CLI LIGHT\""}},
      {"everything refused", {"--nack-all"}, 1, {"The device did not confirm the new values."}},
      // Lost replies and the resends they cause: whatever the verdict, it must be the station's.
      {"every second reply lost", {"--drop-every", "2"}, -1, {}},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    FSim.Stop();
    StartSim(Row.Sim);
    const TCliRun Run = Cli(QStringList{"write", "--port", Port()} << WriteFields);
    if (Row.Exit >= 0) {
      EXPECT_EQ(Run.Exit, Row.Exit) << Run.Err.toStdString();
    } else {
      EXPECT_TRUE(Run.Exit == 0 || Run.Exit == 1) << Run.Err.toStdString();
    }
    for (const QString& Text : Row.Says) EXPECT_TRUE(Run.Err.contains(Text)) << Run.Err.toStdString();
    // The rule of the whole table: exit 0 exactly when the simulator holds every value. For the
    // row with lost replies, where the exit code isn't fixed, this is what decides.
    EXPECT_EQ(Run.Exit == 0, HoldsWhatWasWritten(State())) << Run.Err.toStdString();
    if (Run.Exit != 0) {
      EXPECT_FALSE(Run.Err.contains("successfully"));
    }
  }
}

TEST_F(CliE2E, AFailedWriteAsJsonCarriesTheDifferences) {
  StartSim({"--refuse", "AICBR"});
  const TCliRun Run = Cli(QStringList{"write", "--port", Port(), "--json"} << WriteFields);
  EXPECT_EQ(Run.Exit, 1) << Run.Err.toStdString();
  const QJsonObject O = QJsonDocument::fromJson(Run.Out.toUtf8()).object();
  // The default of true makes a missing key fail the check instead of passing for false. The same
  // form is used for "success" in the register's records.
  EXPECT_FALSE(O["verified"].toBool(true));
  EXPECT_EQ(O["verdict"].toString(), "differs");
  EXPECT_EQ(O["written"]["slot_a"].toInt(), 300);
  EXPECT_EQ(O["held"]["slot_a"].toInt(), 200);
  // Refusing AICBR doesn't undo the other groups: the station has the new MMSI but keeps its old
  // slot, and the report must show that mixture.
  EXPECT_EQ(O["held"]["mmsi"].toInt(), 992441456);
  EXPECT_EQ(O["deleted_mmsi"].toInt(), 211000111);
  // Contains compares whole objects, so an entry needs exactly these three keys, with the values
  // as strings; the numbers appear under "written" and "held".
  const QJsonArray Differences = O["differences"].toArray();
  EXPECT_TRUE(
      Differences.contains(QJsonObject{{"field", "FATDMA-Slot"}, {"written", "300"}, {"held", "200"}}))
      << Run.Out.toStdString();
}

// The station hangs up on the new MMSI, after acknowledging the delete.
TEST_F(CliE2E, LosingThePortMidWriteNamesTheDeletedMMSIAndSendsNothingMore) {
  StartSim({"--hangup-after", "8"});
  // The check for " -> " below looks for sent lines in this output, so -v has to stay for it to
  // prove anything.
  QStringList Args = {"write", "--port", Port(), "-v"};
  Args << WriteFields.mid(0, WriteFields.size() - 2);  // read first: six lines, then the delete
  const TCliRun Run = Cli(Args);
  EXPECT_EQ(Run.Exit, 3) << Run.Err.toStdString();
  const qsizetype Loss = Run.Err.indexOf("was lost");
  ASSERT_GE(Loss, 0) << Run.Err.toStdString();
  // The text says "was deleted" because the delete had been acknowledged. When the acknowledgement
  // is still outstanding, as in the Ctrl-C test, the tool says "may have been deleted".
  const QString After = Run.Err.mid(Loss);
  EXPECT_TRUE(
      After.contains("The entry of MMSI 211000111 was deleted and the new values were not confirmed: "
                     "the AtoN may hold no MMSI until a write succeeds."))
      << Run.Err.toStdString();
  EXPECT_FALSE(After.contains(" -> ")) << "sent after the loss:\n" << After.toStdString();
  EXPECT_FALSE(Run.Err.contains("programming failed")) << "one message, not two";
  EXPECT_EQ(Received().size(), 8u);
}

// The register lives in the user's data folder; each test has its own.
QProcessEnvironment RegisterEnv(const QTemporaryDir& ADir) {
  // Pass the same environment to every run of a test, or the history command will look in a
  // different register. The folder must outlive those runs, because QTemporaryDir removes it when
  // destroyed.
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert("XDG_DATA_HOME", ADir.filePath("data"));
  Env.insert("XDG_CONFIG_HOME", ADir.filePath("config"));
  return Env;
}

// Output that isn't JSON gives an empty array, so it shows up as a wrong size. Tests that index
// into the result therefore check the size first where they can.
QJsonArray HistoryJson(const TCliRun& ARun) {
  return QJsonDocument::fromJson(ARun.Out.toUtf8()).array();
}

// A read and a verified write each leave one record, newest first, with the unit, the technician, the
// values before and after, and the battery.
TEST_F(CliE2E, EveryRunLeavesItsRecordInTheRegister) {
  StartSim();
  QTemporaryDir Home;
  const QProcessEnvironment Env = RegisterEnv(Home);
  // Set before the first run, because the write's record is expected to carry this name.
  ASSERT_EQ(Cli({"register", "technician", "Anna Berg"}, {}, Env).Exit, 0);
  ASSERT_EQ(Cli({"read", "--port", Port()}, {}, Env).Exit, 0);
  // Drops --delete-mmsi, so that the tool reads the station first; that read supplies the "before"
  // values, the serial and the battery level checked below.
  const TCliRun Write =
      Cli(QStringList{"write", "--port", Port()} << WriteFields.mid(0, WriteFields.size() - 2), {}, Env);
  ASSERT_EQ(Write.Exit, 0) << Write.Err.toStdString();

  const QJsonArray Records = HistoryJson(Cli({"history", "--json"}, {}, Env));
  ASSERT_EQ(Records.size(), 2);
  const QJsonObject Written = Records[0].toObject();
  const QJsonObject Read = Records[1].toObject();
  EXPECT_EQ(Written["action"].toString(), "write");
  EXPECT_TRUE(Written["success"].toBool());
  EXPECT_EQ(Written["serial"].toString(), "SN-CLI");
  EXPECT_EQ(Written["technician"].toString(), "Anna Berg");
  EXPECT_EQ(Written["before"]["mmsi"].toInt(), 211000111);
  EXPECT_EQ(Written["after"]["mmsi"].toInt(), 992441456);
  EXPECT_EQ(Written["after"]["name"].toString(), "NEW BUOY");
  EXPECT_EQ(Written["after"]["slot_a"].toInt(), 300);
  EXPECT_EQ(Written["battery_level"].toInt(), 75);
  EXPECT_FALSE(Written["uuid"].toString().isEmpty());
  EXPECT_EQ(Read["action"].toString(), "read");
  EXPECT_EQ(Read["after"]["name"].toString(), "CLI LIGHT");
  EXPECT_EQ(Read["port"].toString(), Port());
  // The times are compared as text, which works as long as their format sorts in the order of
  // time.
  EXPECT_GT(Written["time"].toString(), Read["time"].toString());

  // The same as CSV, and filtered by unit and by MMSI.
  const TCliRun Csv = Cli({"history", "--csv"}, {}, Env);
  const QStringList Lines = Csv.Out.trimmed().split('\n');
  // The header and one line for each of the two records.
  ASSERT_EQ(Lines.size(), 3);
  EXPECT_TRUE(Lines[0].startsWith("time,action,success,serial"));
  EXPECT_TRUE(Lines[1].contains(",write,yes,SN-CLI,211000111,992441456,NEW BUOY,Anna Berg,"))
      << Lines[1].toStdString();
  // Just the write matches: the read before it saw the station with its old MMSI.
  EXPECT_EQ(HistoryJson(Cli({"history", "--json", "--mmsi", "992441456"}, {}, Env)).size(), 1);
  EXPECT_EQ(HistoryJson(Cli({"history", "--json", "--unit", "SN-OTHER"}, {}, Env)).size(), 0);

  // A failed write is on record as failed, with its reason.
  FSim.Stop();
  // The new simulator must come up with the values of StationOptions, not those of the write
  // above: the reason expected below has slot 200 on the device, where that write had left 300.
  StartSim({"--refuse", "AICBR"});
  ASSERT_EQ(Cli(QStringList{"write", "--port", Port()} << WriteFields, {}, Env).Exit, 1);
  const QJsonObject Failed = HistoryJson(Cli({"history", "--json"}, {}, Env))[0].toObject();
  EXPECT_FALSE(Failed["success"].toBool(true));
  EXPECT_TRUE(Failed["reason"].toString().contains("FATDMA-Slot: written 300, device holds 200"))
      << Failed["reason"].toString().toStdString();
}

// Ctrl-C after the delete left but before the station's acknowledgement came back: the station may have
// taken the delete (this one has), so the run names the MMSI, and so does its record.
TEST_F(CliE2E, CtrlCWhileTheDeleteIsOnTheWireNamesTheMMSIItMayHaveDeleted) {
  // Holding back the first reply for 5 s leaves time to interrupt while the delete's
  // acknowledgement is still outstanding.
  StartSim({"--late-first", "5000"});  // with --delete-mmsi the delete is the first sentence
  QTemporaryDir Home;
  const QProcessEnvironment Env = RegisterEnv(Home);
  // RunCli returns only after the tool has ended, so this test drives the process itself to have
  // its id while it runs.
  QProcess Tool;
  Tool.setProcessEnvironment(Env);
  Tool.start(QStringLiteral(TIDEWREN_CLI_PATH), QStringList{"write", "--port", Port()} << WriteFields);
  ASSERT_TRUE(Tool.waitForStarted(10000));
  // Waits until the simulator has the delete. A signal sent earlier could stop the tool before
  // anything had gone out, and there would be no MMSI to name.
  ASSERT_TRUE(WaitUntil([&] { return !Received().empty(); }, 10000));
  ::kill(static_cast<pid_t>(Tool.processId()), SIGINT);
  ASSERT_TRUE(Tool.waitForFinished(10000));
  const QString Err = QString::fromUtf8(Tool.readAllStandardError());
  EXPECT_EQ(Tool.exitCode(), 5) << Err.toStdString();
  const QString MayHoldNone =
      "The entry of MMSI 211000111 may have been deleted and the new values were not confirmed: the AtoN "
      "may hold no MMSI until a write succeeds.";
  // The order counts: the warning about the MMSI first, "Cancelled." as the last line.
  EXPECT_TRUE(Err.endsWith(MayHoldNone + "\nCancelled.\n")) << Err.toStdString();
  // The delete took effect although the tool never learned of it, which is why the message has to
  // say "may".
  EXPECT_EQ(State()["mmsi"].toInt(), 0) << "the station took the delete";
  // Stopped first, so that the transcript can't grow any more when its lines are counted.
  FSim.Stop();
  const auto Lines = Received();
  ASSERT_EQ(Lines.size(), 1u) << "the delete, whole, and nothing after it";
  EXPECT_EQ(Lines[0].rfind("$AIAID,211000111,0,", 0), 0u) << Lines[0];

  const QJsonArray Records = HistoryJson(Cli({"history", "--json"}, {}, Env));
  ASSERT_EQ(Records.size(), 1);
  EXPECT_EQ(Records[0]["action"].toString(), "write");
  EXPECT_FALSE(Records[0]["success"].toBool(true));
  EXPECT_TRUE(Records[0]["reason"].toString().contains(MayHoldNone))
      << Records[0]["reason"].toString().toStdString();
}

// Two units, one MMSI: the second write is refused unless forced, and says who has it.
TEST_F(CliE2E, TheRegisterGuardsAgainstADuplicateMMSI) {
  QTemporaryDir Home;
  const QProcessEnvironment Env = RegisterEnv(Home);
  StartSim();
  const QStringList Fields = {"--mmsi",     "992441456", "--name",       "new buoy", "--type", "12",
                              "--interval", "3",         "--utc-minute", "2",        "--slot", "300"};
  ASSERT_EQ(Cli(QStringList{"write", "--port", Port()} << Fields, {}, Env).Exit, 0);
  // The same unit again: its own MMSI is no duplicate.
  ASSERT_EQ(Cli(QStringList{"write", "--port", Port()} << Fields, {}, Env).Exit, 0);

  // Started directly rather than through StartSim, which serves FSim: both units have to be up in
  // this test, and the second needs a serial, an MMSI and a state file of its own.
  test::TSimProcess Other;
  const QString OtherState = FDir.filePath("other.json");
  ASSERT_TRUE(
      Other.Start({"--no-pacing", "--serial", "SN-OTHER", "--mmsi", "211000222", "--state", OtherState}));
  const TCliRun Refused = Cli(QStringList{"write", "--port", Other.PtyPath()} << Fields, {}, Env);
  EXPECT_EQ(Refused.Exit, 2) << Refused.Err.toStdString();
  EXPECT_TRUE(Refused.Err.contains("MMSI 992441456 is the current MMSI of unit SN-CLI (\"NEW BUOY\")"))
      << Refused.Err.toStdString();
  // The state file is checked as well as the exit code: the refusal must come before the station
  // loses its old entry.
  EXPECT_EQ(ReadJsonFile(OtherState)["mmsi"].toInt(), 211000222) << "nothing was written";
  const TCliRun Forced = Cli(QStringList{"write", "--port", Other.PtyPath(), "--force"} << Fields, {}, Env);
  EXPECT_EQ(Forced.Exit, 0) << Forced.Err.toStdString();

  // No register to ask: the write goes on and says the check was skipped.
  QProcessEnvironment NoRegister = Env;
  // A regular file in the place of the data folder keeps the register from being created there,
  // whatever rights the user running the test has.
  QFile Blocker(Home.filePath("blocked"));
  ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
  Blocker.close();
  NoRegister.insert("XDG_DATA_HOME", Home.filePath("blocked"));  // a file where a folder must be
  const TCliRun Unchecked = Cli(QStringList{"write", "--port", Port()} << Fields, {}, NoRegister);
  EXPECT_EQ(Unchecked.Exit, 0) << Unchecked.Err.toStdString();
  EXPECT_TRUE(Unchecked.Err.contains("check was skipped")) << Unchecked.Err.toStdString();
}

// An MMSI that is no AtoN's is refused before the port sees a byte, unless forced; the reason names its
// form and country.
TEST_F(CliE2E, WriteRefusesAnMMSIThatIsNoAtoNsUnlessForced) {
  StartSim();
  // Replaces the --mmsi pair and keeps the rest, --delete-mmsi included. Just the new MMSI is
  // judged: 211000111 isn't of the AtoN form with its leading 99 either, yet other tests name it
  // for deletion and succeed.
  const QStringList Fields = QStringList{"--mmsi", "219123456"} << WriteFields.mid(2);
  const TCliRun Refused = Cli(QStringList{"write", "--port", Port()} << Fields);
  EXPECT_EQ(Refused.Exit, 2) << Refused.Err.toStdString();
  EXPECT_TRUE(Refused.Err.contains("MMSI 219123456 is of the form ship (Denmark), not an AtoN's"))
      << Refused.Err.toStdString();
  EXPECT_TRUE(Refused.Err.contains("--force")) << Refused.Err.toStdString();
  // With --delete-mmsi given there would be no read first, so an empty transcript shows that
  // neither the delete nor a new value went out.
  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(State()["mmsi"].toInt(), 211000111);

  const TCliRun Forced = Cli(QStringList{"write", "--port", Port(), "--force"} << Fields);
  EXPECT_EQ(Forced.Exit, 0) << Forced.Err.toStdString();
  EXPECT_TRUE(Forced.Err.contains("Writing it all the same (--force).")) << Forced.Err.toStdString();
  EXPECT_EQ(State()["mmsi"].toInt(), 219123456);
}

TEST_F(CliE2E, UpdateEndsWhenTheDeviceRestarts) {
  StartSim();
  const QString File = MakeUpdate(5000, "3.1.4");
  const TCliRun Run = Cli({"update", "--port", Port(), File});
  EXPECT_EQ(Run.Exit, 0) << Run.Err.toStdString();
  EXPECT_TRUE(Run.Err.contains("Update firmware version: 3.1.4"));
  // The total is the 5000 bytes of the image plus a first block of 32.
  EXPECT_TRUE(Run.Err.contains("progress: 100%  5032 of 5032 bytes")) << Run.Err.toStdString();
  EXPECT_TRUE(Run.Err.contains("Update successfully finished."));
  // Polled, since the simulator may record the finished update after the tool has ended.
  ASSERT_TRUE(WaitUntil([&] { return State()["update_ok"].toInt() == 1; }, 5000));
  EXPECT_EQ(State()["sw_version"].toString(), "3.1.4");
}

TEST_F(CliE2E, UpdateFailures) {
  const struct {
    QStringList Sim;
    QStringList Cli;
    const char* Says;
  } Rows[] = {
      {{"--boot-error", "2"}, {}, "Data currupted - Cancel"},
      {{"--boot-silent", "1"}, {"--timeout", "1"}, "The bootloader does not answer - Cancel"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Sim.join(' ').toStdString());
    FSim.Stop();
    StartSim(Row.Sim);
    // At 1552 bytes to a data block, 8000 bytes make six of them after block 0, so the faults at
    // blocks 1 and 2 come with data still to be sent.
    const QString File = MakeUpdate(8000, "3.1.5");
    QStringList Args = {"update", "--port", Port(), File};
    const TCliRun Run = Cli(Args << Row.Cli);
    EXPECT_EQ(Run.Exit, 1);
    EXPECT_TRUE(Run.Err.contains(Row.Says)) << Run.Err.toStdString();
    EXPECT_FALSE(Run.Err.contains("Update successfully finished."));
    EXPECT_EQ(State()["update_ok"].toInt(), 0);
  }
}

TEST_F(CliE2E, PortLossEndsTheRun) {
  const struct {
    QStringList Sim;
    QStringList Cli;
  } Rows[] = {
      {{"--hangup-after", "2"}, {"read"}},
      {{"--boot-hangup", "2"}, {"update"}},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Sim.join(' ').toStdString());
    FSim.Stop();
    StartSim(Row.Sim);
    QStringList Args = Row.Cli;
    Args << "--port" << Port();
    // MakeUpdate is called after StartSim, and the file goes last, after the port; read takes no
    // file.
    if (Row.Cli.front() == "update") Args << MakeUpdate(8000, "3.1.6");
    const TCliRun Run = Cli(Args);
    EXPECT_EQ(Run.Exit, 3);
    // Exactly one message: a lost port may be noticed in more than one place, but the user is to
    // be told once.
    EXPECT_EQ(Run.Err.count(QStringLiteral("The connection to %1 was lost.").arg(Port())), 1)
        << Run.Err.toStdString();
  }
}

TEST_F(CliE2E, CtrlCCancelsAnUpdate) {
  // The delay slows the update down enough for the signal to arrive while blocks are still being
  // sent.
  StartSim({"--flash-delay", "200"});
  const QString File = MakeUpdate(30000, "3.1.7");
  QProcess Tool;
  Tool.start(QStringLiteral(TIDEWREN_CLI_PATH), {"update", "--port", Port(), File});
  ASSERT_TRUE(Tool.waitForStarted(10000));
  QByteArray Err;
  ASSERT_TRUE(WaitUntil(
      [&] {
        // Reading empties the process's buffer, so the pieces are collected in Err; the progress
        // text may be split between two reads.
        Err += Tool.readAllStandardError();
        return Err.contains("progress:  10%");
      },
      15000))
      << Err.toStdString();
  ::kill(static_cast<pid_t>(Tool.processId()), SIGINT);
  ASSERT_TRUE(Tool.waitForFinished(10000));
  Err += Tool.readAllStandardError();
  // The tool has to catch the signal and exit by itself. Being killed by SIGINT would count as a
  // crash and leave no meaningful exit code.
  EXPECT_EQ(Tool.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Tool.exitCode(), 5);
  EXPECT_TRUE(Err.contains("Cancelled.")) << Err.toStdString();
  // Nothing follows the cancel: the simulator is left waiting for the next block.
  const std::size_t Sent = Received().size();
  // Here the wait is meant to run out: half a second without a further line counts as nothing
  // sent.
  EXPECT_FALSE(WaitUntil([&] { return Received().size() > Sent; }, 500));
  EXPECT_EQ(State()["update_ok"].toInt(), 0);
}

// At the line's real rate the last block is longer on the wire than the exchange takes to fall idle, so
// the station hangs up on an update whose exchange has ended but which the device never confirmed.
TEST_F(CliE2E, ALinkLostAfterTheLastBlockLeavesOneRecordOfTheUpdate) {
  // The 3000 bytes are sent as blocks of 1552 and 1448. The true passes APaced; with --no-pacing
  // the last block would arrive at once and the case would not occur.
  StartSim({"--boot-hangup", "2"}, true);  // block 0 is the IV, block 2 the last of a 3000-byte image
  QTemporaryDir Home;
  const QProcessEnvironment Env = RegisterEnv(Home);
  const TCliRun Run = Cli({"update", "--port", Port(), MakeUpdate(3000, "3.2.0")}, {}, Env);
  EXPECT_EQ(Run.Exit, 3) << Run.Err.toStdString();
  const QString Unconfirmed =
      "The whole update was sent, but the device did not confirm it: it may run the new firmware or still "
      "wait in its bootloader.";
  // Matched as one piece to fix the order: the end of the transmission, then the loss, then what
  // the loss means for the device.
  EXPECT_TRUE(
      Run.Err.contains("Transmission finished; waiting for the device to restart.\n"
                       "The connection to " +
                       Port() + " was lost.\n" + Unconfirmed))
      << Run.Err.toStdString();
  EXPECT_EQ(Run.Err.count("was lost"), 1) << Run.Err.toStdString();
  EXPECT_EQ(State()["update_ok"].toInt(), 0);

  const QJsonArray Records = HistoryJson(Cli({"history", "--json"}, {}, Env));
  // Both the end of the exchange and the loss of the port could close the run; just one of them
  // may write a record.
  ASSERT_EQ(Records.size(), 1);
  EXPECT_EQ(Records[0]["action"].toString(), "firmware-update");
  EXPECT_FALSE(Records[0]["success"].toBool(true));
  EXPECT_EQ(Records[0]["reason"].toString(), "The connection was lost. " + Unconfirmed);
}

class CliConfigE2E : public CliE2E {
 protected:
  // Types the service access code as the first line of standard input, the right one unless the
  // caller gives another. --port is appended after the subcommand's own arguments.
  TCliRun Config(QStringList Args, const QByteArray& Code = QByteArray(kAccessCode) + "\n") {
    return Cli(QStringList{"config"} << Args << "--port" << Port(), Code);
  }
};

// The device's bootloader reads nothing but its key for a while after a restart, so the factory reset
// comes before the read that restarts it.
TEST_F(CliConfigE2E, WriteFactoryResetAndRead) {
  StartSim({"--boot-window", "1500"});
  const TCliRun Written =
      Config({"write", "--hw-rev", "3", "--serial", "123456789", "--model", "AB12", "--date", "050324"});
  EXPECT_EQ(Written.Exit, 0) << Written.Err.toStdString();
  EXPECT_TRUE(Written.Err.contains("Config successfully finished."));
  // The block, then the restart that makes the device report what it now holds.
  const auto Lines = Received();
  // The lines are addressed from the end, so a change in what precedes them does no harm. The
  // check on the size also keeps Lines.size() - 2, which is unsigned, from wrapping round.
  ASSERT_GE(Lines.size(), 2u);
  EXPECT_EQ(Lines[Lines.size() - 2], "ConfigStart 033132333435363738390041423132003035303332340000F05201F5");
  EXPECT_EQ(Lines.back(), "$RUZU,SET,RESET*1F");
  EXPECT_EQ(State()["id_serial"].toString(), "123456789");
  EXPECT_EQ(State()["id_model"].toString(), "AB12");

  // The restarted bootloader takes nothing but its key for a moment, and so confirms nothing; a
  // technician tries again until the device acknowledges.
  TCliRun Reset;
  ASSERT_TRUE(WaitUntil(
      [&] {
        // Each try waits up to 1 s for the device's answer. Reset is kept outside the lambda so
        // that the last try's output can be checked, or printed if none succeeds.
        Reset = Config({"factory-reset", "--timeout", "1"});
        return Reset.Exit == 0;
      },
      15000))
      << Reset.Err.toStdString();
  EXPECT_TRUE(Reset.Err.contains("Factory reset confirmed by the device.")) << Reset.Err.toStdString();
  // The simulator's factory serial, neither the one just written nor the SN-CLI it was started
  // with, so the reset must really have happened.
  EXPECT_EQ(State()["id_serial"].toString(), "SN000123");
  EXPECT_EQ(Received().back(), "$RUZU,SET,FACTORY*1E");

  const TCliRun Read = Config({"read", "--json"});
  EXPECT_EQ(Read.Exit, 0) << Read.Err.toStdString();
  const QJsonObject O = QJsonDocument::fromJson(Read.Out.toUtf8()).object();
  EXPECT_EQ(O["hardware_revision"].toString(), "2");
  EXPECT_EQ(O["serial_number"].toString(), "SN000123");
  EXPECT_EQ(O["model_number"].toString(), "TW01");
  EXPECT_EQ(O["date_of_production"].toString(), "140326");
  // The reset puts back the identity but leaves the firmware version, which is still the one from
  // StationOptions.
  EXPECT_EQ(O["firmware_version"].toString(), "2.0.1");
}

// A factory reset the device does not acknowledge is no success, refused or unanswered.
TEST_F(CliConfigE2E, AnUnconfirmedFactoryResetFails) {
  // A refusal and silence must give different messages, as a technician can tell from them whether
  // the device is there at all.
  for (const auto& [Fault, Says] :
       {std::pair<QString, QString>{"--nack-all", "The device refused the factory reset."},
        {"--silent", "The device did not confirm the factory reset within 1 s."}}) {
    SCOPED_TRACE(Fault.toStdString());
    FSim.Stop();
    StartSim({Fault});
    const TCliRun Reset = Config({"factory-reset", "--timeout", "1"});
    EXPECT_EQ(Reset.Exit, 1) << Reset.Err.toStdString();
    EXPECT_TRUE(Reset.Err.contains(Says)) << Reset.Err.toStdString();
    // Part of the success message; "did not confirm" doesn't contain it, so the right failure text
    // passes.
    EXPECT_FALSE(Reset.Err.contains("confirmed by the device"));
  }
}

TEST_F(CliConfigE2E, AnIdentityTheDeviceDidNotTakeFails) {
  // The device goes through the motions but keeps its identity, so the tool can find out only by
  // comparing what it reports afterwards with what was written.
  StartSim({"--boot-ignore-config"});
  const TCliRun Written =
      Config({"write", "--hw-rev", "3", "--serial", "123456789", "--model", "AB12", "--date", "050324"});
  EXPECT_EQ(Written.Exit, 1) << Written.Err.toStdString();
  EXPECT_TRUE(Written.Err.contains("Serial-Number: written 123456789, device reports SN000123"))
      << Written.Err.toStdString();
  EXPECT_FALSE(Written.Err.contains("successfully"));
}

TEST_F(CliConfigE2E, RefusedAccessSendsNothing) {
  StartSim();
  QTemporaryDir NoCode;
  // Without main's settings folder there is no stored code, so even the right one must be refused,
  // and with a message of its own. The other rows inherit that folder through the system
  // environment.
  QProcessEnvironment Bare = QProcessEnvironment::systemEnvironment();
  Bare.insert("XDG_CONFIG_HOME", NoCode.path());
  const struct {
    QStringList Args;
    QByteArray Code;
    QProcessEnvironment Env;
    const char* Says;
  } Rows[] = {
      {{"read"}, "tide-42\n", QProcessEnvironment::systemEnvironment(), "wrong service access code"},
      {{"factory-reset"},
       "Tide-42 \n",
       QProcessEnvironment::systemEnvironment(),
       "wrong service access code"},
      {{"factory-reset"}, "", QProcessEnvironment::systemEnvironment(), "wrong service access code"},
      {{"factory-reset"}, "Tide-42\n", Bare, "No service access code is set"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Code.toStdString());
    const TCliRun Run = Cli(QStringList{"config"} << Row.Args << "--port" << Port(), Row.Code, Row.Env);
    EXPECT_EQ(Run.Exit, 4);
    EXPECT_TRUE(Run.Err.contains(Row.Says)) << Run.Err.toStdString();
    // Matters for the rows that type the code in full, with a blank after it or with none stored:
    // the refusal must not repeat it.
    EXPECT_FALSE(Run.Err.contains(kAccessCode));
  }
  EXPECT_TRUE(Received().empty());
}

}  // namespace
}  // namespace tidewren

int main(int argc, char** argv) {
  // The tool reads the access code's hash from the user's settings; point them, for this process and
  // every tool it starts, at a folder of the run's own.
  QTemporaryDir Settings;
  // Has to come before the code is stored, so that this process writes it where the tools it
  // starts, which inherit the variable, will look. The folder is a local of main and lasts until
  // all tests have run.
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(Settings.path()));
  QCoreApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // The lowest cost libsodium accepts, so that hashing doesn't slow the tests. It must be set
  // before StoreServiceCode computes the hash.
  tidewren::SetServiceCodeHashLimits(crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN);
  // Stops with 1 before any test: without a stored code the config tests that need access would
  // fail for a reason their output wouldn't make plain.
  if (!tidewren::StoreServiceCode(tidewren::kAccessCode)) {
    std::fprintf(stderr, "cannot store the access code in %s\n", qPrintable(Settings.path()));
    return 1;
  }
  return RUN_ALL_TESTS();
}
