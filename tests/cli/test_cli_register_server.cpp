// tidewren-cli with a team's register server: real tidewren-cli processes on two or three workstations
// (each its own data and settings folders) against one PostgreSQL server of the test's own, and units
// simulated by tidewren-sim.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pg_server.h"
#include "records/uQB.RecordFormat.h"
#include "register/uQB.Register.h"
#include "tests/cli/CliRun.h"
#include "tests/e2e/SimHarness.h"

namespace tidewren {
namespace {

using test::ReadJsonFile;
using test::ReceivedLines;
using test::TPgServer;
using test::TSimProcess;

using test::TCliRun;

// One technician's computer: the register and the settings live in folders of its own.
class TWorkstation {
 public:
  QProcessEnvironment Env() const {
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("XDG_DATA_HOME", FDir.filePath("data"));
    Env.insert("XDG_CONFIG_HOME", FDir.filePath("config"));
    // No password file of the user running the tests may answer for a role.
    Env.insert("PGPASSFILE", FDir.filePath("no-pgpass"));
    return Env;
  }
  QString RegisterFile() const { return FDir.filePath("data/Tidewren/register.sqlite"); }

  // Runs the tool to its end, bounded.
  TCliRun Cli(const QStringList& AArguments, int ATimeoutMs = 60000) const {
    return test::RunCli(AArguments, Env(), {}, ATimeoutMs);
  }

  // Records made on this computer and never sent, written straight into its register in one go: the
  // tool's own runs would take minutes for the thousands a kill needs to land mid-sync.
  std::set<std::string> AddWaiting(int ACount) const {
    std::vector<TUnitRecord> Records(static_cast<std::size_t>(ACount));
    std::set<std::string> Uuids;
    for (int i = 0; i < ACount; ++i) {
      TUnitRecord& R = Records[static_cast<std::size_t>(i)];
      R.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
      R.TimeUtc = "2026-12-15T08:00:00.000Z";
      R.Technician = "bulk";
      R.Serial = "BULK-" + std::to_string(i % 13);
      R.Action = uaWrite;
      R.Success = true;
      R.After = TStaticValues{993000000 + i, "BULK", 1, 0, 0, 0, 0, 0, 0};
      Uuids.insert(R.Uuid);
    }
    TRegister Register(RegisterFile());
    EXPECT_TRUE(Register.AddAll(Records)) << Register.LastError().toStdString();
    return Uuids;
  }

 private:
  QTemporaryDir FDir;
};

// The uuids in a workstation's register file, read as another program would while the tool writes;
// absent while the file cannot be read (not there yet).
std::optional<std::vector<std::string>> LocalUuids(const QString& AFile, bool ACountOnly = false) {
  static std::atomic<int> s_Connections{0};
  const QString Name = QStringLiteral("peek-%1").arg(s_Connections++);
  std::optional<std::vector<std::string>> Result;
  {
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
    Db.setDatabaseName(AFile);
    Db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
    if (QFile::exists(AFile) && Db.open()) {
      QSqlQuery Query(Db);
      if (Query.exec(ACountOnly ? QStringLiteral("SELECT count(*) FROM records")
                                : QStringLiteral("SELECT uuid FROM records"))) {
        Result.emplace();
        while (Query.next()) Result->push_back(Query.value(0).toString().toStdString());
      }
    }
  }
  QSqlDatabase::removeDatabase(Name);
  return Result;
}

std::optional<long> LocalCount(const QString& AFile) {
  const auto Rows = LocalUuids(AFile, true);
  if (!Rows || Rows->size() != 1) return std::nullopt;
  return std::stol(Rows->front());
}

std::vector<std::string> Lines(const std::string& AText) {
  std::vector<std::string> Result;
  std::istringstream In(AText);
  for (std::string Line; std::getline(In, Line);)
    if (!Line.empty()) Result.push_back(Line);
  return Result;
}

std::set<std::string> UuidsOf(const TCliRun& AHistory) {
  std::set<std::string> Result;
  for (const QJsonValue R : QJsonDocument::fromJson(AHistory.Out.toUtf8()).array())
    Result.insert(R["uuid"].toString().toStdString());
  return Result;
}

void ExpectEachOnce(const std::vector<std::string>& AUuids, const std::set<std::string>& AExpected) {
  EXPECT_EQ(std::set<std::string>(AUuids.begin(), AUuids.end()), AExpected);
  EXPECT_EQ(AUuids.size(), AExpected.size()) << "a record is there twice";
}

const QStringList WriteFields = {"--mmsi",     "992441456", "--name",       "new buoy", "--type", "12",
                                 "--interval", "3",         "--utc-minute", "2",        "--slot", "300"};

const QStringList StationOptions = {"--no-pacing", "--mmsi",   "211000111", "--name",
                                    "CLI LIGHT",   "--serial", "SN-CLI"};

class CliRegisterServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_Server = TPgServer::Create(s_Error);
    if (s_Server && !s_Server->Start(&s_Error)) s_Server.reset();
    if (s_Server &&
        !s_Server->Psql("CREATE ROLE tw_password LOGIN PASSWORD 'right-one'", nullptr, "postgres", &s_Error))
      s_Server.reset();
  }
  static void TearDownTestSuite() { s_Server.reset(); }

  void SetUp() override {
    ASSERT_TRUE(s_Server) << s_Error;
    if (!s_Server->Running()) {
      ASSERT_TRUE(s_Server->Start(&s_Error)) << s_Error;
    }
    FreshDatabase();
  }

  static void FreshDatabase() {
    std::string Err;
    ASSERT_TRUE(
        s_Server->Psql("DROP DATABASE IF EXISTS reg; CREATE DATABASE reg;", nullptr, "postgres", &Err))
        << Err;
  }

  static QString Uri(const std::string& AUser = "pgadmin") {
    return QString::fromStdString(s_Server->Uri(AUser, "reg"));
  }

  static std::vector<std::string> ServerUuids() {
    std::string Out;
    std::string Err;
    EXPECT_TRUE(s_Server->Psql("SELECT uuid FROM tidewren.records", &Out, "reg", &Err)) << Err;
    return Lines(Out);
  }
  // Absent until the first sync has set the register up.
  static std::optional<long> ServerCount() {
    std::string Out;
    if (!s_Server->Psql("SELECT count(*) FROM tidewren.records", &Out, "reg")) return std::nullopt;
    return std::stol(Out);
  }

  void StartSim(TSimProcess& ASim, const QString& AState, QStringList AOptions = StationOptions) {
    ASSERT_TRUE(ASim.Start(AOptions << "--state" << FDir.filePath(AState) << "--transcript"
                                    << FDir.filePath(AState + ".txt")))
        << "tidewren-sim did not come up";
  }

  static inline std::unique_ptr<TPgServer> s_Server;
  static inline std::string s_Error;
  QTemporaryDir FDir;
};

const QRegularExpression LastSyncTime(QStringLiteral("^Last sync: 20\\d\\d-\\d\\d-\\d\\dT"),
                                      QRegularExpression::MultilineOption);

// A's reads and writes reach B through the server, record for record; both then have nothing waiting.
TEST_F(CliRegisterServer, TwoWorkstationsShareTheirRecords) {
  TSimProcess Sim;
  StartSim(Sim, "unit.json");
  TWorkstation A;
  TWorkstation B;
  ASSERT_EQ(A.Cli({"register", "server", Uri()}).Exit, 0);
  ASSERT_EQ(A.Cli({"register", "technician", "Anna Berg"}).Exit, 0);
  for (const QStringList& Run : {QStringList{"read", "--port", Sim.PtyPath()},
                                 QStringList{"write", "--port", Sim.PtyPath()} << WriteFields}) {
    const TCliRun Done = A.Cli(Run);
    EXPECT_EQ(Done.Exit, 0) << Done.Err.toStdString();
    EXPECT_FALSE(Done.Err.contains("Register")) << Done.Err.toStdString();
  }

  const TCliRun OnA = A.Cli({"history", "--json"});
  const TCliRun OnB = B.Cli({"history", "--json", "--register-server", Uri()});
  ASSERT_EQ(OnB.Exit, 0) << OnB.Err.toStdString();
  EXPECT_EQ(UuidsOf(OnA).size(), 2u);
  EXPECT_EQ(UuidsOf(OnB), UuidsOf(OnA));
  ExpectEachOnce(ServerUuids(), UuidsOf(OnA));
  const QJsonObject Written = QJsonDocument::fromJson(OnB.Out.toUtf8()).array()[0].toObject();
  EXPECT_EQ(Written["action"].toString(), "write");
  EXPECT_EQ(Written["serial"].toString(), "SN-CLI");
  EXPECT_EQ(Written["technician"].toString(), "Anna Berg");
  EXPECT_EQ(Written["before"]["mmsi"].toInt(), 211000111);
  EXPECT_EQ(Written["after"]["mmsi"].toInt(), 992441456);

  for (const TCliRun& Status :
       {A.Cli({"register", "status"}), B.Cli({"register", "status", "--register-server", Uri()})}) {
    EXPECT_EQ(Status.Exit, 0) << Status.Out.toStdString() << Status.Err.toStdString();
    EXPECT_TRUE(Status.Out.contains("Register server: " + Uri())) << Status.Out.toStdString();
    EXPECT_TRUE(Status.Out.contains("Reachable: yes\n")) << Status.Out.toStdString();
    EXPECT_TRUE(Status.Out.contains("Waiting: none\n")) << Status.Out.toStdString();
    EXPECT_TRUE(LastSyncTime.match(Status.Out).hasMatch()) << Status.Out.toStdString();
  }
}

// B has never synced: its write fetches first, so the MMSI that A gave another unit is refused.
TEST_F(CliRegisterServer, TheDuplicateGuardSeesWhatAnotherWorkstationProgrammed) {
  TSimProcess First;
  TSimProcess Second;
  StartSim(First, "first.json");
  StartSim(Second, "second.json", {"--no-pacing", "--serial", "SN-OTHER", "--mmsi", "211000222"});
  TWorkstation A;
  TWorkstation B;
  const TCliRun OnA =
      A.Cli(QStringList{"write", "--port", First.PtyPath(), "--register-server", Uri()} << WriteFields);
  ASSERT_EQ(OnA.Exit, 0) << OnA.Err.toStdString();

  const QStringList OnB = QStringList{"write", "--port", Second.PtyPath(), "--register-server", Uri()}
                          << WriteFields;
  const TCliRun Refused = B.Cli(OnB);
  EXPECT_EQ(Refused.Exit, 2) << Refused.Err.toStdString();
  EXPECT_TRUE(Refused.Err.contains("MMSI 992441456 is the current MMSI of unit SN-CLI (\"NEW BUOY\")"))
      << Refused.Err.toStdString();
  EXPECT_EQ(ReadJsonFile(FDir.filePath("second.json"))["mmsi"].toInt(), 211000222);
  for (const std::string& Line : ReceivedLines(FDir.filePath("second.json.txt")))
    EXPECT_NE(Line.rfind("$AIAID,", 0), 0u) << "written: " << Line;

  const TCliRun Forced = B.Cli(QStringList(OnB) << "--force");
  EXPECT_EQ(Forced.Exit, 0) << Forced.Err.toStdString();
  EXPECT_EQ(ReadJsonFile(FDir.filePath("second.json"))["mmsi"].toInt(), 992441456);
}

// With the server down the device work goes on and says once per run that the records wait; the next
// sync sends just those.
TEST_F(CliRegisterServer, RecordsWaitWhileTheServerIsDownAndGoUpOnce) {
  TSimProcess Sim;
  StartSim(Sim, "unit.json");
  TWorkstation A;
  ASSERT_EQ(A.Cli({"register", "server", Uri()}).Exit, 0);
  ASSERT_EQ(A.Cli({"read", "--port", Sim.PtyPath()}).Exit, 0);
  ASSERT_EQ(ServerCount(), 1);

  ASSERT_TRUE(s_Server->Stop(&s_Error)) << s_Error;
  const struct {
    QStringList Args;
    QStringList Says;
  } Runs[] = {
      {{"read", "--port", Sim.PtyPath()}, {"AtoN reading OK !"}},
      // The guard's fetch and the record's sync both fail: still one message.
      {QStringList{"write", "--port", Sim.PtyPath()} << WriteFields,
       {"The duplicate-MMSI check sees only the records on this computer (last sync with the register "
        "server: 20",
        "AtoN successfully programmed !"}},
  };
  for (const auto& Run : Runs) {
    SCOPED_TRACE(Run.Args.front().toStdString());
    const TCliRun Done = A.Cli(Run.Args);
    EXPECT_EQ(Done.Exit, 0) << Done.Err.toStdString();
    for (const QString& Text : Run.Says) EXPECT_TRUE(Done.Err.contains(Text)) << Done.Err.toStdString();
    EXPECT_EQ(Done.Err.count("Register server:"), 1) << Done.Err.toStdString();
    EXPECT_TRUE(Done.Err.contains("Register server: The register server " + Uri() + " cannot be reached ("))
        << Done.Err.toStdString();
    EXPECT_TRUE(Done.Err.contains("The records wait on this computer.")) << Done.Err.toStdString();
  }
  EXPECT_EQ(ReadJsonFile(FDir.filePath("unit.json"))["mmsi"].toInt(), 992441456);

  const TCliRun Down = A.Cli({"register", "status"});
  EXPECT_EQ(Down.Exit, 1) << Down.Out.toStdString();
  EXPECT_TRUE(Down.Out.contains("Reachable: no\nWhy: The register server " + Uri() + " cannot be reached"))
      << Down.Out.toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Waiting: 2 records since 20\\d\\d-"),
                                 QRegularExpression::MultilineOption)
                  .match(Down.Out)
                  .hasMatch())
      << Down.Out.toStdString();
  EXPECT_TRUE(LastSyncTime.match(Down.Out).hasMatch()) << Down.Out.toStdString();
  const TCliRun Failed = A.Cli({"register", "sync"});
  EXPECT_EQ(Failed.Exit, 1);
  EXPECT_TRUE(Failed.Err.startsWith("Register server: The register server")) << Failed.Err.toStdString();
  EXPECT_TRUE(Failed.Out.contains("Sent 0, received 0; waiting: 2 records since"))
      << Failed.Out.toStdString();

  ASSERT_TRUE(s_Server->Start(&s_Error)) << s_Error;
  const TCliRun Synced = A.Cli({"register", "sync"});
  EXPECT_EQ(Synced.Exit, 0) << Synced.Err.toStdString();
  EXPECT_EQ(Synced.Out.trimmed(), "Sent 2, received 0; waiting: none");
  ExpectEachOnce(ServerUuids(), UuidsOf(A.Cli({"history", "--json"})));
  std::string Doubles;
  ASSERT_TRUE(s_Server->Psql("SELECT uuid, count(*) FROM tidewren.records GROUP BY uuid HAVING count(*) > 1",
                             &Doubles, "reg"));
  EXPECT_EQ(Doubles, "");
}

// Starts "register sync" and SIGKILLs it once AProgress shows some records, not all, have arrived.
// True when the kill landed mid-way; false when the sync had ended first.
bool KillSyncMidway(const TWorkstation& AWorkstation, const QStringList& AExtra, long ATotal,
                    const std::function<std::optional<long>()>& AProgress) {
  QProcess Tool;
  Tool.setProcessEnvironment(AWorkstation.Env());
  Tool.start(QStringLiteral(TIDEWREN_CLI_PATH), QStringList{"register", "sync"} << AExtra);
  if (!Tool.waitForStarted(10000)) {
    ADD_FAILURE() << "tidewren-cli did not start";
    return false;
  }
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < Deadline) {
    const std::optional<long> Arrived = AProgress();
    if (Arrived && *Arrived > 0 && *Arrived < ATotal) {
      ::kill(static_cast<pid_t>(Tool.processId()), SIGKILL);
      EXPECT_TRUE(Tool.waitForFinished(10000));
      return Tool.exitStatus() == QProcess::CrashExit;
    }
    // Bounded: returns at once when the sync ends.
    if (Tool.waitForFinished(5)) return false;
  }
  Tool.kill();
  Tool.waitForFinished(5000);
  ADD_FAILURE() << "the sync neither progressed nor ended";
  return false;
}

// A sync killed while it sends or while it fetches loses nothing and doubles nothing: the next sync
// completes the work, and each record is on the server and on the workstation exactly once.
TEST_F(CliRegisterServer, AKilledSyncIsCompletedByTheNextOne) {
  // Pushing: too few records and the sync may be over before a poll sees it; then more.
  std::unique_ptr<TWorkstation> A;
  std::set<std::string> Made;
  bool Landed = false;
  for (int Count : {10000, 40000, 150000}) {
    FreshDatabase();
    A = std::make_unique<TWorkstation>();
    Made = A->AddWaiting(Count);
    Landed = KillSyncMidway(*A, {"--register-server", Uri()}, Count, [] { return ServerCount(); });
    if (Landed) break;
  }
  ASSERT_TRUE(Landed) << "every push ended before a kill could land";
  const TCliRun Pushed = A->Cli({"register", "sync", "--register-server", Uri()}, 180000);
  ASSERT_EQ(Pushed.Exit, 0) << Pushed.Err.toStdString();
  EXPECT_TRUE(Pushed.Out.endsWith("waiting: none\n")) << Pushed.Out.toStdString();
  ExpectEachOnce(ServerUuids(), Made);
  ExpectEachOnce(*LocalUuids(A->RegisterFile()), Made);

  // Fetching onto a fresh workstation. A pull commits every few seconds, so only a long one shows
  // records before it ends: when it is too quick, the server gets many more.
  std::unique_ptr<TWorkstation> C;
  Landed = false;
  for (int Round = 0; Round < 4 && !Landed; ++Round) {
    if (Round > 0) {
      std::string Err;
      ASSERT_TRUE(s_Server->Psql(
          "INSERT INTO tidewren.records (uuid, time_utc, technician, host, port, serial, part_no, "
          "hw_version, sw_version, action, success, reason) SELECT gen_random_uuid()::text, "
          "'2026-12-15T08:00:00.000Z', 'seed', 'h', 'p', 'SN-SEED-' || n, '', '', '', 'read', 1, '' "
          "FROM generate_series(1, " +
              std::to_string(100000 << (Round - 1)) + ") AS n",
          nullptr, "reg", &Err))
          << Err;
      const std::vector<std::string> OnServer = ServerUuids();
      Made = std::set<std::string>(OnServer.begin(), OnServer.end());
    }
    C = std::make_unique<TWorkstation>();
    const QString File = C->RegisterFile();
    Landed = KillSyncMidway(*C, {"--register-server", Uri()}, static_cast<long>(Made.size()),
                            [&] { return LocalCount(File); });
  }
  ASSERT_TRUE(Landed) << "every pull ended before a kill could land";
  const TCliRun Pulled = C->Cli({"register", "sync", "--register-server", Uri()}, 180000);
  ASSERT_EQ(Pulled.Exit, 0) << Pulled.Err.toStdString();
  EXPECT_TRUE(Pulled.Out.startsWith("Sent 0, received ")) << Pulled.Out.toStdString();
  ExpectEachOnce(*LocalUuids(C->RegisterFile()), Made);
  ExpectEachOnce(ServerUuids(), Made);
}

// What a technician reads when the server refuses or cannot be found, and an address that holds a
// password, which is refused without being repeated.
TEST_F(CliRegisterServer, RefusalsAreToldAndPasswordsNeverEchoed) {
  TWorkstation A;
  const QString WrongPass = FDir.filePath("pgpass");
  QFile File(WrongPass);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.write("*:*:*:tw_password:wrong-one\n");
  File.close();
  ASSERT_TRUE(File.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
  const struct {
    QString Uri;
    QString Says;
  } Refusals[] = {
      {Uri("tw_password") + "&passfile=" + WrongPass,
       "The register server " + Uri("tw_password") + "&passfile=" + WrongPass +
           " did not accept the password of user \"tw_password\"."},
      {"postgresql://127.0.0.1:1/reg",
       "The register server postgresql://127.0.0.1:1/reg cannot be reached ("},
  };
  for (const auto& Row : Refusals) {
    SCOPED_TRACE(Row.Uri.toStdString());
    const TCliRun Status = A.Cli({"register", "status", "--register-server", Row.Uri});
    EXPECT_EQ(Status.Exit, 1);
    EXPECT_TRUE(Status.Out.contains("Reachable: no\nWhy: " + Row.Says)) << Status.Out.toStdString();
    EXPECT_TRUE(Status.Out.contains("Last sync: never\n")) << Status.Out.toStdString();
    const TCliRun Sync = A.Cli({"register", "sync", "--register-server", Row.Uri});
    EXPECT_EQ(Sync.Exit, 1);
    EXPECT_TRUE(Sync.Err.startsWith("Register server: " + Row.Says)) << Sync.Err.toStdString();
  }

  const QString Secret = QStringLiteral("s3cret-pw");
  const QStringList WithPassword[] = {
      {"register", "server", "postgresql://tech:" + Secret + "@127.0.0.1/reg"},
      {"register", "status", "--register-server", "postgresql://tech:" + Secret + "@127.0.0.1/reg"},
      {"history", "--register-server", "host=127.0.0.1 dbname=reg password=" + Secret},
      {"register", "sync", "--register-server", "postgresql://127.0.0.1/reg?password=" + Secret},
  };
  for (const QStringList& Args : WithPassword) {
    SCOPED_TRACE(Args.join(' ').toStdString());
    const TCliRun Run = A.Cli(Args);
    EXPECT_EQ(Run.Exit, 2);
    EXPECT_TRUE(Run.Err.contains("holds a password; Tidewren keeps no password")) << Run.Err.toStdString();
    EXPECT_FALSE(Run.Out.contains(Secret) || Run.Err.contains(Secret)) << Run.Err.toStdString();
  }
  // Nothing was stored, let alone the password.
  EXPECT_EQ(A.Cli({"register", "status"}).Out.trimmed(),
            "Register server: none (set RegisterServer, or give --register-server URI)");
}

// Rows another program put on the server by hand, as a colleague's laptop, a newer or older Tidewren or a
// damaged server might: each is kept on this laptop, its text printed without control characters, its
// CSV cell no formula, and only the sound ones make the battery chart or hold an MMSI.
TEST_F(CliRegisterServer, WhateverTheServerHoldsIsKeptAndShownSafely) {
  TWorkstation A;
  ASSERT_EQ(A.Cli({"register", "sync", "--register-server", Uri()}).Exit, 0);
  const std::string LongName(100000, 'N');
  struct TRow {
    const char* Label;
    std::string Time, Technician, Action;
    int MMSI;
    std::string Voltage;  // an SQL value
    QString InHistory;    // what `history` prints of it
    QString InCsv;        // its technician's cell
    bool Charted;         // a point of the battery chart
    bool Holds;           // the current holder of its MMSI for the duplicate check
  };
  const TRow Rows[] = {
      {"unicode", "2026-12-15T08:00:00.000Z", "Zoë 🚢 文字", "write", 992300001, "12.5",
       QStringLiteral("Zoë 🚢 文字"), QStringLiteral(",Zoë 🚢 文字,"), true, true},
      {"control characters", "2026-12-15T08:01:00.000Z",
       "evil\x1b[2J\x07"
       "bell\xc2\x9b"
       "1m",
       "read", 992300002, "12.4", QStringLiteral("evil<1B>[2J<07>bell<9B>1m"),
       QStringLiteral(",evil\x1b[2J\x07"), true, true},
      {"formula", "2026-12-15T08:02:00.000Z", "=cmd|' /C calc'!A0", "write", -5, "12.3",
       QStringLiteral("[out of range: MMSI]"), QStringLiteral(",-5,HAND,'=cmd|' /C calc'!A0,"), true, false},
      {"newer action", "2026-12-15T08:03:00.000Z", "ann", "calibrate-light", 992300004, "12.2",
       QStringLiteral("calibrate-light"), QStringLiteral(",ann,"), false, false},
      {"out of range", "yesterday", LongName, "write", 992300005, "'NaN'",
       QStringLiteral("[out of range: time, name, battery voltage, technician]"),
       QStringLiteral(",") + QString::fromStdString(LongName), false, false},
      {"voltage", "2026-12-15T08:05:00.000Z", "bob", "read", 992300006, "-3",
       QStringLiteral("[out of range: battery voltage]"), QStringLiteral(",bob,"), false, true},
  };
  std::string Sql = "SET client_encoding TO 'UTF8';";
  for (std::size_t i = 0; i < std::size(Rows); ++i) {
    const TRow& R = Rows[i];
    QString Technician = QString::fromStdString(R.Technician);
    Technician.replace(QLatin1Char('\''), QStringLiteral("''"));
    // The row of long texts has an AtoN name as long as its technician's.
    const std::string Name = R.Technician == LongName ? LongName : "HAND";
    Sql +=
        "INSERT INTO tidewren.records (uuid, time_utc, technician, host, port, serial, part_no, hw_version, "
        "sw_version, action, success, reason, after_mmsi, after_name, after_type, accu_voltage) VALUES ("
        "'hand-" +
        std::to_string(i) + "', '" + R.Time + "', '" + Technician.toStdString() + "', 'h', 'p', 'SN-HAND-" +
        std::to_string(i) + "', '', '', '', '" + R.Action + "', 1, '', " + std::to_string(R.MMSI) + ", '" +
        Name + "', 1, " + R.Voltage + ");";
  }
  std::string Err;
  ASSERT_TRUE(s_Server->Psql(Sql, nullptr, "reg", &Err)) << Err;

  const TCliRun Text = A.Cli({"history", "--register-server", Uri()});
  const TCliRun Json = A.Cli({"history", "--json"});
  const TCliRun Csv = A.Cli({"history", "--csv"});
  ASSERT_EQ(Text.Exit, 0) << Text.Err.toStdString();
  const QJsonArray Exported = QJsonDocument::fromJson(Json.Out.toUtf8()).array();
  ASSERT_EQ(Exported.size(), static_cast<qsizetype>(std::size(Rows)));
  TRegister Local(A.RegisterFile());
  const std::vector<TUnitRecord> Kept = Local.History();
  for (std::size_t i = 0; i < std::size(Rows); ++i) {
    const TRow& R = Rows[i];
    SCOPED_TRACE(R.Label);
    const std::string Uuid = "hand-" + std::to_string(i);
    const auto Record =
        std::find_if(Kept.begin(), Kept.end(), [&](const TUnitRecord& K) { return K.Uuid == Uuid; });
    ASSERT_NE(Record, Kept.end()) << "not kept";
    EXPECT_EQ(Record->Technician, R.Technician);
    EXPECT_EQ(RecordActionName(*Record), R.Action);
    EXPECT_TRUE(Text.Out.contains(R.InHistory)) << Text.Out.left(2000).toStdString();
    const auto Exp = std::find_if(Exported.begin(), Exported.end(), [&](const QJsonValue& V) {
      return V["uuid"].toString() == QString::fromStdString(Uuid);
    });
    ASSERT_NE(Exp, Exported.end());
    const QJsonObject Object = (*Exp).toObject();
    EXPECT_EQ(Object["technician"].toString(), QString::fromStdString(R.Technician)) << "kept whole";
    EXPECT_EQ(Object["action"].toString(), QString::fromStdString(R.Action));
    EXPECT_EQ(Object["after"].toObject()["name"].toString().size(), Record->After->Name.size());
    EXPECT_TRUE(Csv.Out.contains(R.InCsv));
    EXPECT_EQ(BatteryPoint(*Record).has_value(), R.Charted);
    // Only a sound record of a known action holds its MMSI.
    if (R.MMSI > 0) {
      EXPECT_EQ(Local.CurrentHolderOf(R.MMSI).has_value(), R.Holds) << R.MMSI;
    }
  }
  // A voltage that is not a number stays one: as SQLite's NULL it would read as "not measured".
  const auto NotANumber =
      std::find_if(Kept.begin(), Kept.end(), [](const TUnitRecord& K) { return K.Uuid == "hand-4"; });
  ASSERT_NE(NotANumber, Kept.end());
  ASSERT_TRUE(NotANumber->AccuVoltage.has_value());
  EXPECT_TRUE(std::isnan(*NotANumber->AccuVoltage));
  // Nothing reaches the terminal as a command, and no cell starts a formula.
  EXPECT_FALSE(Text.Out.contains(QChar(0x1b)) || Text.Out.contains(QChar(0x07)) ||
               Text.Out.contains(QChar(0x9b)));
  EXPECT_FALSE(Csv.Out.contains(QStringLiteral(",=")));
}

}  // namespace
}  // namespace tidewren

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
