// The register shared through a real PostgreSQL server: each test process runs a server of its own
// (initdb into a temporary folder, a Unix socket there, removed at the end) and each workstation is a
// register file of its own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RawFile.h"
#include "pg_server.h"
#include "register/uQB.Register.h"
#include "register/uQB.RegisterColumns.h"
#include "register/uQB.RegisterSync.h"

inline void PrintTo(const QString& AText, std::ostream* AOut) {
  *AOut << '"' << AText.toStdString() << '"';
}

namespace tidewren {

void PrintTo(const TUnitRecord& ARecord, std::ostream* AOut) {
  *AOut << "{" << ARecord.Uuid << " " << ARecord.TimeUtc << " " << UnitActionName(ARecord.Action)
        << " serial=" << ARecord.Serial << " technician=" << ARecord.Technician << "}";
}

namespace {

using test::TPgServer;
using test::TRawFile;

TUnitRecord Record(const std::string& ASerial, std::int32_t AMMSI, const std::string& ATechnician,
                   const std::string& ATime = "2026-12-15T08:00:00.000Z") {
  TUnitRecord Record;
  Record.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  Record.TimeUtc = ATime;
  Record.Technician = ATechnician;
  Record.Host = "van-" + ATechnician;
  Record.Port = "/dev/ttyUSB0";
  Record.Serial = ASerial;
  Record.PartNo = "TW-ATON-1";
  Record.SW_Version = "1.4.2";
  Record.Action = uaWrite;
  Record.Success = true;
  Record.Before = TStaticValues{992000009, "OLD", 1, 0, 100, 4500, 0, 1225, 4500};
  Record.After = TStaticValues{AMMSI, "PIER " + ASerial, 1, 0, 100, 4500, 0, 1225, 4500};
  Record.AccuVoltage = 12.34;
  Record.AccuLevel = 75;
  return Record;
}

std::set<std::string> Uuids(const std::vector<TUnitRecord>& ARecords) {
  std::set<std::string> Result;
  for (const TUnitRecord& R : ARecords) Result.insert(R.Uuid);
  return Result;
}

std::vector<std::string> Lines(const std::string& AText) {
  std::vector<std::string> Result;
  std::istringstream In(AText);
  for (std::string Line; std::getline(In, Line);)
    if (!Line.empty()) Result.push_back(Line);
  return Result;
}

class RegisterSyncTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_Server = TPgServer::Create(s_Error);
    if (s_Server && !s_Server->Start(&s_Error)) s_Server.reset();
  }
  static void TearDownTestSuite() { s_Server.reset(); }

  void SetUp() override {
    ASSERT_TRUE(s_Server) << s_Error;
    if (!s_Server->Running()) {
      ASSERT_TRUE(s_Server->Start(&s_Error)) << s_Error;
    }
    std::string Err;
    ASSERT_TRUE(
        s_Server->Psql("DROP DATABASE IF EXISTS reg; CREATE DATABASE reg;", nullptr, "postgres", &Err))
        << Err;
  }

  static TPgServer& Server() { return *s_Server; }
  static QString Uri(const std::string& AUser = "pgadmin", const std::string& ADb = "reg") {
    return QString::fromStdString(s_Server->Uri(AUser, ADb));
  }
  QString Local(const QString& AName) const { return FDir.filePath(AName + QStringLiteral(".sqlite")); }

  // The server's records by identifier, in the server's order.
  static std::vector<std::string> ServerUuids(const std::string& ADb = "reg") {
    std::string Out;
    std::string Err;
    EXPECT_TRUE(s_Server->Psql("SELECT uuid FROM tidewren.records ORDER BY server_seq", &Out, ADb, &Err))
        << Err;
    return Lines(Out);
  }

  static void ExpectEachOnce(const std::vector<std::string>& AUuids, const std::set<std::string>& AExpected) {
    EXPECT_EQ(std::set<std::string>(AUuids.begin(), AUuids.end()), AExpected);
    EXPECT_EQ(AUuids.size(), AExpected.size()) << "a record stored twice";
  }

  static inline std::unique_ptr<TPgServer> s_Server;
  static inline std::string s_Error;
  QTemporaryDir FDir;
};

// Two workstations meet on the server: each sees the other's records field for field, bytes beyond
// ASCII included, and a sync repeated changes nothing on either side.
TEST_F(RegisterSyncTest, TwoWorkstationsSeeEachOthersRecords) {
  TRegister A(Local(QStringLiteral("a")));
  TRegister B(Local(QStringLiteral("b")));
  TUnitRecord Ann = Record("SN-A1", 992100001, "ann");
  Ann.Technician = "Zoë 🚢 文字";  // UTF-8, as names people type are
  Ann.AccuVoltage = 12.345678901234567;
  TUnitRecord Read = Record("SN-A1", 992100001, "ann", "2026-12-15T09:00:00.000Z");
  Read.Action = uaRead;
  Read.After.reset();
  Read.AccuLevel.reset();
  const std::vector<TUnitRecord> FromA = {Ann, Read,
                                          Record("SN-A2", 992100002, "ann", "2026-12-15T08:10:00.000Z")};
  const std::vector<TUnitRecord> FromB = {Record("SN-B1", 992200001, "bob", "2026-12-15T08:20:00.000Z"),
                                          Record("SN-B2", 992200002, "bob", "2026-12-15T08:30:00.000Z")};
  ASSERT_TRUE(A.AddAll(FromA));
  ASSERT_TRUE(B.AddAll(FromB));

  TRegisterSync SyncA(A, Uri());
  TRegisterSync SyncB(B, Uri());
  TSyncReport Report = SyncA.Sync();
  ASSERT_TRUE(Report.Completed) << Report.Error.toStdString();
  EXPECT_EQ(Report.Pushed, 3u);
  Report = SyncB.Sync();
  ASSERT_TRUE(Report.Completed) << Report.Error.toStdString();
  EXPECT_EQ(Report.Pushed, 2u);
  EXPECT_EQ(Report.Pulled, 3u);
  Report = SyncA.Sync();
  ASSERT_TRUE(Report.Completed) << Report.Error.toStdString();
  EXPECT_EQ(Report.Pulled, 2u);
  EXPECT_EQ(Report.Waiting.Count, 0u);
  EXPECT_FALSE(Report.LastSyncUtc.empty());

  std::vector<TUnitRecord> HistoryA = A.History();
  std::vector<TUnitRecord> HistoryB = B.History();
  EXPECT_EQ(HistoryA, HistoryB) << "the same records, in the same order, field for field";
  std::set<std::string> All = Uuids(FromA);
  for (const std::string& U : Uuids(FromB)) All.insert(U);
  EXPECT_EQ(Uuids(HistoryA), All);
  ASSERT_EQ(HistoryA.size(), 5u);
  const auto InB = std::find_if(HistoryB.begin(), HistoryB.end(),
                                [&](const TUnitRecord& R) { return R.Uuid == Ann.Uuid; });
  ASSERT_NE(InB, HistoryB.end());
  EXPECT_EQ(*InB, Ann);
  // The duplicate-MMSI question on one workstation sees the unit the other one programmed.
  const std::optional<TUnitRecord> Holder = A.CurrentHolderOf(992200001);
  ASSERT_TRUE(Holder);
  EXPECT_EQ(Holder->Serial, "SN-B1");

  for (TRegisterSync* Sync : {&SyncA, &SyncB}) {
    Report = Sync->Sync();
    EXPECT_TRUE(Report.Completed);
    EXPECT_EQ(Report.Pushed + Report.Pulled, 0u);
  }
  ExpectEachOnce(ServerUuids(), All);
  EXPECT_EQ(A.History().size(), 5u);
}

// No server: the work goes on, the records wait and say since when, the failure is told once; back up,
// each record arrives exactly once.
TEST_F(RegisterSyncTest, RecordsWaitWhileTheServerIsDownAndArriveOnce) {
  TRegister A(Local(QStringLiteral("a")));
  TRegisterSync Sync(A, Uri());
  ASSERT_TRUE(A.Add(Record("SN-A1", 992100001, "ann", "2026-12-15T07:00:00.000Z")));
  ASSERT_TRUE(Sync.Sync().Completed);

  std::string Err;
  ASSERT_TRUE(Server().Stop(&Err)) << Err;
  const TUnitRecord First = Record("SN-A1", 992100002, "ann", "2026-12-15T08:00:00.000Z");
  const TUnitRecord Second = Record("SN-A2", 992100003, "ann", "2026-12-15T08:30:00.000Z");
  ASSERT_TRUE(A.Add(First));
  TSyncReport Report = Sync.Sync();
  EXPECT_FALSE(Report.Reached);
  EXPECT_EQ(Report.Failure, srvUnreachable);
  EXPECT_TRUE(Report.Error.contains(QStringLiteral("cannot be reached"))) << Report.Error.toStdString();
  EXPECT_TRUE(Report.Error.contains(QStringLiteral("The records wait on this computer")));
  EXPECT_EQ(Sync.TakeError(), Report.Error);
  ASSERT_TRUE(A.Add(Second));
  Report = Sync.Sync();
  EXPECT_FALSE(Report.Completed);
  EXPECT_EQ(Sync.TakeError(), QString()) << "the same failure is told once";
  EXPECT_EQ(Report.Waiting.Count, 2u);
  EXPECT_EQ(Report.Waiting.OldestUtc, First.TimeUtc);
  EXPECT_EQ(A.History().size(), 3u) << "the work went on";

  ASSERT_TRUE(Server().Start(&Err)) << Err;
  Report = Sync.Sync();
  ASSERT_TRUE(Report.Completed) << Report.Error.toStdString();
  EXPECT_EQ(Report.Pushed, 2u);
  EXPECT_EQ(Report.Waiting.Count, 0u);
  EXPECT_EQ(Sync.Status(false).Waiting.Count, 0u);
  ExpectEachOnce(ServerUuids(), Uuids(A.History()));
  EXPECT_EQ(A.History().size(), 3u);

  // Down again in the middle of the day: the next failure is news again.
  ASSERT_TRUE(Server().Stop(&Err)) << Err;
  EXPECT_FALSE(Sync.Sync().Completed);
  EXPECT_FALSE(Sync.TakeError().isEmpty());
  ASSERT_TRUE(Server().Start(&Err)) << Err;
}

// A sync killed right after any of its steps has committed, then run again to its end: the server and
// both workstations hold every record exactly once. Small batches give many steps: pushes of 2,
// pulls of 3.
TEST_F(RegisterSyncTest, AKillAfterEveryStepLosesAndDoublesNothing) {
  // The colleague's records are on the server already; this workstation has its own waiting.
  const QString Template = Local(QStringLiteral("template"));
  std::set<std::string> All;
  {
    TRegister B(Local(QStringLiteral("b")));
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(B.Add(Record("SN-B" + std::to_string(i), 992200000 + i, "bob")));
    TRegisterSync SyncB(B, Uri());
    ASSERT_TRUE(SyncB.Sync().Completed);
    TRegister A(Template);
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(A.Add(Record("SN-A" + std::to_string(i), 992100000 + i, "ann")));
    All = Uuids(B.History());
    for (const std::string& U : Uuids(A.History())) All.insert(U);
  }
  ASSERT_TRUE(Server().Psql("CREATE DATABASE seeded TEMPLATE reg"));

  // 4 pushes of 2 (each "pushed" then "marked") and 5 pulls of 3: 13 steps.
  const int kSteps = 13;
  for (int KillAt = 1; KillAt <= kSteps; ++KillAt) {
    SCOPED_TRACE("killed after step " + std::to_string(KillAt));
    const std::string Db = "kill" + std::to_string(KillAt);
    ASSERT_TRUE(Server().Psql("CREATE DATABASE " + Db + " TEMPLATE seeded"));
    const QString Path = Local(QString::fromStdString(Db));
    ASSERT_TRUE(QFile::copy(Template, Path));
    QProcess Syncer;
    Syncer.start(
        QStringLiteral(TIDEWREN_REGISTER_SYNCER_PATH),
        {Path, Uri("pgadmin", Db), QString::number(KillAt), QStringLiteral("2"), QStringLiteral("3")});
    ASSERT_TRUE(Syncer.waitForFinished(60000));
    ASSERT_EQ(Syncer.exitStatus(), QProcess::CrashExit) << Syncer.readAllStandardError().toStdString();
    const QString Step = QString::fromLatin1(Syncer.readAllStandardOutput()).trimmed();
    EXPECT_EQ(Step, KillAt <= 8 ? (KillAt % 2 ? QStringLiteral("pushed") : QStringLiteral("marked"))
                                : QStringLiteral("pulled"));

    TRegister A(Path);
    TRegisterSync Sync(A, Uri("pgadmin", Db), TSyncBatches{2, 3});
    const TSyncReport Report = Sync.Sync();
    ASSERT_TRUE(Report.Completed) << Report.Error.toStdString();
    EXPECT_EQ(Report.Waiting.Count, 0u);
    ExpectEachOnce(ServerUuids(Db), All);
    const std::vector<TUnitRecord> Here = A.History();
    EXPECT_EQ(Uuids(Here), All);
    EXPECT_EQ(Here.size(), All.size()) << "a record stored twice here";
  }
  // The same run uncut takes exactly those steps.
  QProcess Whole;
  const QString Path = Local(QStringLiteral("whole"));
  ASSERT_TRUE(QFile::copy(Template, Path));
  ASSERT_TRUE(Server().Psql("CREATE DATABASE whole TEMPLATE seeded"));
  Whole.start(QStringLiteral(TIDEWREN_REGISTER_SYNCER_PATH),
              {Path, Uri("pgadmin", "whole"), QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("3")});
  ASSERT_TRUE(Whole.waitForFinished(60000));
  EXPECT_EQ(Whole.exitCode(), 0) << Whole.readAllStandardError().toStdString();
  EXPECT_EQ(QString::fromLatin1(Whole.readAllStandardOutput()).trimmed(),
            QStringLiteral("steps %1").arg(kSteps));
}

// A long pull fetches ahead on a connection of its own, and stores without the guard against replacing
// records inside its transactions. The server goes away after the first batch is stored: the sync says
// so and keeps what came; any other program sees the guard all along; back up, the rest arrives, each
// record once.
TEST_F(RegisterSyncTest, AServerLostDuringALongPullKeepsWhatCameAndTheGuard) {
  std::set<std::string> All;
  {
    TRegister B(Local(QStringLiteral("b")));
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(B.Add(Record("SN-B" + std::to_string(i), 992200000 + i, "bob")));
    TRegisterSync SyncB(B, Uri());
    ASSERT_TRUE(SyncB.Sync().Completed);
    All = Uuids(B.History());
  }
  const QString Path = Local(QStringLiteral("a"));
  const auto Guarded = [&] {
    return TRawFile(Path).Column(QStringLiteral(
               "SELECT name FROM sqlite_schema WHERE type = 'trigger' AND name = 'records_no_replace'")) ==
           QStringList{QStringLiteral("records_no_replace")};
  };
  TRegister A(Path);
  // Fetches of 3 and a commit every 6: the first step stops inside an open transaction.
  TRegisterSync Sync(A, Uri(), TSyncBatches{2, 3, 6});
  int Steps = 0;
  std::string Err;
  const TSyncReport Cut = Sync.Sync([&](std::string_view AStep, const TSyncReport&) {
    if (AStep != "pulled") return;
    EXPECT_TRUE(Guarded()) << "after fetch " << Steps + 1;
    if (++Steps == 1) {
      EXPECT_TRUE(Server().Stop(&Err)) << Err;
    }
  });
  EXPECT_FALSE(Cut.Completed);
  EXPECT_EQ(Cut.Failure, srvUnreachable) << Cut.Error.toStdString();
  EXPECT_TRUE(Cut.Error.contains(QStringLiteral("cannot be reached"))) << Cut.Error.toStdString();
  // The first fetch and the two fetched ahead at most.
  EXPECT_GE(Cut.Pulled, 3u);
  EXPECT_LE(Cut.Pulled, 9u);
  EXPECT_EQ(A.History().size(), Cut.Pulled);
  EXPECT_TRUE(Guarded());
  EXPECT_TRUE(TRawFile(Path)
                  .Exec(QStringLiteral("INSERT OR REPLACE INTO records SELECT * FROM records LIMIT 1"))
                  .contains(QStringLiteral("append-only")));

  ASSERT_TRUE(Server().Start(&Err)) << Err;
  const TSyncReport Rest = Sync.Sync();
  ASSERT_TRUE(Rest.Completed) << Rest.Error.toStdString();
  EXPECT_EQ(Cut.Pulled + Rest.Pulled, 15u);
  const std::vector<TUnitRecord> Here = A.History();
  EXPECT_EQ(Uuids(Here), All);
  EXPECT_EQ(Here.size(), All.size()) << "a record stored twice here";
  EXPECT_TRUE(Guarded());
}

// A new laptop's first pull stores the team's history without the indexes only reading needs and builds
// them at its end; a pull killed midway leaves them to whatever reads the file first. A laptop with
// records of its own keeps them all along.
TEST_F(RegisterSyncTest, AFirstPullBuildsItsReadingIndexesAtTheEndOrAtTheFirstReading) {
  {
    TRegister B(Local(QStringLiteral("b")));
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(B.Add(Record("SN-B" + std::to_string(i), 992200000 + i, "bob")));
    TRegisterSync SyncB(B, Uri());
    ASSERT_TRUE(SyncB.Sync().Completed);
  }
  const auto ReadingIndexes = [](const QString& APath) {
    return TRawFile(APath)
        .Column(QStringLiteral(
            "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name IN ('records_by_time', "
            "'records_by_serial', 'records_by_mmsi_before', 'records_by_mmsi_after', 'records_air_checks')"))
        .value(0)
        .toInt();
  };
  for (const bool OwnRecord : {false, true}) {
    SCOPED_TRACE(OwnRecord ? "a laptop with a record of its own" : "a new laptop");
    const QString Path = Local(OwnRecord ? QStringLiteral("own") : QStringLiteral("new"));
    TRegister A(Path);
    if (OwnRecord) {
      ASSERT_TRUE(A.Add(Record("SN-A0", 992100000, "ann")));
    }
    // Every fetch of 3 commits: each step shows what any other program would see.
    TRegisterSync Sync(A, Uri(), TSyncBatches{2, 3, 3});
    std::vector<int> Seen;
    const TSyncReport Report = Sync.Sync([&](std::string_view AStep, const TSyncReport&) {
      if (AStep == "pulled") Seen.push_back(ReadingIndexes(Path));
    });
    ASSERT_TRUE(Report.Completed) << Report.Error.toStdString();
    EXPECT_EQ(Seen, std::vector<int>(3, OwnRecord ? 5 : 0));
    EXPECT_EQ(ReadingIndexes(Path), 5);
    EXPECT_EQ(A.History().size(), OwnRecord ? 9u : 8u);
  }

  // Killed after the second fetch, by when at least the first has been committed.
  const QString Killed = Local(QStringLiteral("killed"));
  QProcess Syncer;
  Syncer.start(QStringLiteral(TIDEWREN_REGISTER_SYNCER_PATH),
               {Killed, Uri(), QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("3")});
  ASSERT_TRUE(Syncer.waitForFinished(60000));
  ASSERT_EQ(Syncer.exitStatus(), QProcess::CrashExit) << Syncer.readAllStandardError().toStdString();
  EXPECT_EQ(ReadingIndexes(Killed), 0);
  const QStringList Serials = TRawFile(Killed).Column(QStringLiteral("SELECT serial FROM records"));
  ASSERT_GE(Serials.size(), 3);
  TRegister Reader(Killed);
  EXPECT_EQ(Reader.Units().size(), static_cast<std::size_t>(Serials.size()));
  EXPECT_EQ(ReadingIndexes(Killed), 5);
  THistoryFilter OneUnit;
  OneUnit.Serial = Serials.front().toStdString();
  EXPECT_EQ(Reader.History(OneUnit).size(), 1u);
}

// The server stalls in the middle of a pull (here: a colleague's transaction holds its records table). What
// was fetched is committed before the pull waits, so another program on this computer can add a record
// while the network keeps the pull waiting.
TEST_F(RegisterSyncTest, APullWaitingForTheServerLeavesTheFileFreeToWrite) {
  {
    TRegister B(Local(QStringLiteral("b")));
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(B.Add(Record("SN-B" + std::to_string(i), 992200000 + i, "bob")));
    TRegisterSync SyncB(B, Uri());
    ASSERT_TRUE(SyncB.Sync().Completed);
  }
  const QString Path = Local(QStringLiteral("a"));
  TRegister A(Path);

  std::mutex Mutex;
  std::condition_variable Changed;
  bool LockNow = false;
  bool Locked = false;
  QString LockError;
  QString WriteError = QStringLiteral("not tried");
  QStringList SeenWhileStalled;
  // The colleague's side and the other program's, on a thread of their own: the pull's thread is the one
  // that waits.
  std::thread Other([&] {
    const TServerAddress Address = ParseServerAddress(Uri());
    {
      QSqlDatabase Server = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("stall"));
      Server.setConnectOptions(Address.ConnectOptions);
      QSqlQuery Lock(Server);
      {
        std::unique_lock Guard(Mutex);
        Changed.wait(Guard, [&] { return LockNow; });
      }
      const bool Held = Server.open() && Lock.exec(QStringLiteral("BEGIN")) &&
                        Lock.exec(QStringLiteral("LOCK TABLE tidewren.records IN ACCESS EXCLUSIVE MODE"));
      {
        const std::lock_guard Guard(Mutex);
        Locked = true;
        if (!Held) LockError = Server.lastError().text() + Lock.lastError().text();
      }
      Changed.notify_all();
      if (Held) {
        TRawFile File(Path);
        File.Exec(QStringLiteral("PRAGMA busy_timeout = 20000"));
        WriteError = File.Exec(QStringLiteral("BEGIN IMMEDIATE"));
        SeenWhileStalled = File.Column(QStringLiteral("SELECT count(*) FROM records"));
        File.Exec(QStringLiteral("ROLLBACK"));
        Lock.exec(QStringLiteral("COMMIT"));
      }
      Lock = QSqlQuery();
      Server.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("stall"));
  });

  // Fetches of 3 and no commit by count: only the wait for the server can end the first transaction.
  TRegisterSync Sync(A, Uri(), TSyncBatches{2, 3, 1000});
  int Steps = 0;
  const TSyncReport Report = Sync.Sync([&](std::string_view AStep, const TSyncReport&) {
    if (AStep != "pulled" || ++Steps != 1) return;
    // At most two batches are fetched ahead by now; the next fetch meets the lock.
    std::unique_lock Guard(Mutex);
    LockNow = true;
    Changed.notify_all();
    EXPECT_TRUE(Changed.wait_for(Guard, std::chrono::seconds(30), [&] { return Locked; }));
  });
  {
    // A pull that never got as far still lets the other thread finish.
    const std::lock_guard Guard(Mutex);
    LockNow = true;
  }
  Changed.notify_all();
  Other.join();
  ASSERT_TRUE(LockError.isEmpty()) << LockError.toStdString();
  EXPECT_EQ(WriteError, QString()) << "the pull held the write lock while waiting for the server";
  // The first fetch, and up to two fetched ahead before the lock came, committed.
  ASSERT_EQ(SeenWhileStalled.size(), 1);
  const int Seen = SeenWhileStalled.front().toInt();
  EXPECT_TRUE(Seen == 3 || Seen == 6 || Seen == 9) << Seen;
  ASSERT_TRUE(Report.Completed) << Report.Error.toStdString();
  EXPECT_EQ(Report.Pulled, 15u);
  EXPECT_EQ(A.History().size(), 15u);
}

// The server is restored from a backup taken before some records arrived, and numbers a new record
// with a number the workstations have passed already. They notice, send their own records again and
// fetch everything anew: nothing is missing anywhere and nothing is doubled.
TEST_F(RegisterSyncTest, AServerRestoredFromAnOlderBackupIsMadeWholeAgain) {
  TRegister A(Local(QStringLiteral("a")));
  TRegister B(Local(QStringLiteral("b")));
  TRegisterSync SyncA(A, Uri());
  TRegisterSync SyncB(B, Uri());
  ASSERT_TRUE(A.Add(Record("SN-A1", 992100001, "ann", "2026-12-15T08:00:00.000Z")));
  ASSERT_TRUE(B.Add(Record("SN-B1", 992200001, "bob", "2026-12-15T08:10:00.000Z")));
  ASSERT_TRUE(SyncA.Sync().Completed);
  ASSERT_TRUE(SyncB.Sync().Completed);
  ASSERT_TRUE(Server().Psql("CREATE DATABASE backup TEMPLATE reg"));

  const TUnitRecord Lost = Record("SN-A2", 992100002, "ann", "2026-12-15T09:00:00.000Z");
  ASSERT_TRUE(A.Add(Lost));
  ASSERT_TRUE(SyncA.Sync().Completed);
  ASSERT_TRUE(SyncB.Sync().Completed);

  std::string Err;
  ASSERT_TRUE(Server().Psql("DROP DATABASE reg", nullptr, "postgres", &Err)) << Err;
  ASSERT_TRUE(Server().Psql("CREATE DATABASE reg TEMPLATE backup", nullptr, "postgres", &Err)) << Err;
  // A new laptop's record takes the number the lost one had.
  TRegister C(Local(QStringLiteral("c")));
  ASSERT_TRUE(C.Add(Record("SN-C1", 992300001, "cy", "2026-12-15T10:00:00.000Z")));
  TRegisterSync SyncC(C, Uri());
  ASSERT_TRUE(SyncC.Sync().Completed);

  for (TRegisterSync* Sync : {&SyncA, &SyncB}) {
    const TSyncReport Report = Sync->Sync();
    ASSERT_TRUE(Report.Completed) << Report.Error.toStdString();
    EXPECT_TRUE(Report.Notice.contains(QStringLiteral("no longer holds records this computer fetched")))
        << Report.Notice.toStdString();
  }
  ASSERT_TRUE(SyncC.Sync().Completed);
  const std::set<std::string> All = Uuids(C.History());
  EXPECT_EQ(All.size(), 4u);
  EXPECT_TRUE(All.count(Lost.Uuid)) << "the lost record came back from the laptop that made it";
  ExpectEachOnce(ServerUuids(), All);
  for (TRegister* Laptop : {&A, &B}) {
    EXPECT_EQ(Uuids(Laptop->History()), All);
    EXPECT_EQ(Laptop->History().size(), 4u);
  }
  EXPECT_TRUE(SyncA.Sync().Notice.isEmpty()) << "once made whole, nothing more to notice";
}

// The server numbers a transaction's records only once the one before it has committed: a workstation
// that pulls while a colleague's push is still open never steps past that push's records.
TEST_F(RegisterSyncTest, APullNeverStepsPastARecordStillBeingCommitted) {
  TRegister B(Local(QStringLiteral("b")));
  TRegisterSync SyncB(B, Uri());
  ASSERT_TRUE(SyncB.Sync().Completed);  // sets the server up

  // A colleague's push, held open after its insert.
  QProcess Slow;
  Slow.setProcessChannelMode(QProcess::MergedChannels);
  Slow.start(QStringLiteral("/usr/lib/postgresql/15/bin/psql"),
             {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-d"), Uri()});
  ASSERT_TRUE(Slow.waitForStarted(10000));
  Slow.write(
      "BEGIN;\n"
      "INSERT INTO tidewren.records (uuid, time_utc, technician, host, port, serial, part_no, hw_version, "
      "sw_version, action, success, reason) VALUES ('slow-1', '2026-12-15T08:00:00.000Z', 'cy', 'h', 'p', "
      "'SN-C1', '', '', '', 'read', 1, '');\n"
      "\\echo inserted\n");
  QByteArray SlowSaid;
  while (!SlowSaid.contains("inserted") && Slow.waitForReadyRead(10000)) SlowSaid += Slow.readAll();
  ASSERT_TRUE(SlowSaid.contains("inserted")) << SlowSaid.toStdString();

  // Meanwhile another workstation pushes: it waits for the open one.
  const QString PathA = Local(QStringLiteral("a"));
  const TUnitRecord FromA = Record("SN-A1", 992100001, "ann");
  {
    TRegister A(PathA);
    ASSERT_TRUE(A.Add(FromA));
  }
  TSyncReport ReportA;
  std::thread Pusher([&] {
    TRegister A(PathA);
    TRegisterSync SyncA(A, Uri());
    ReportA = SyncA.Sync();
  });
  // The pusher is waiting on the server once its insert shows among the waiting locks.
  std::string Waiting;
  for (int i = 0; i < 200 && Waiting != "1\n"; ++i) {
    Waiting.clear();
    Server().Psql("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted", &Waiting,
                  "reg");
    if (Waiting != "1\n") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(Waiting, "1\n");
  TSyncReport Report = SyncB.Sync();
  ASSERT_TRUE(Report.Completed) << Report.Error.toStdString();
  EXPECT_EQ(Report.Pulled, 0u) << "nothing is visible while the first push is open";

  Slow.write("COMMIT;\n\\q\n");
  Slow.closeWriteChannel();
  ASSERT_TRUE(Slow.waitForFinished(10000));
  Pusher.join();
  ASSERT_TRUE(ReportA.Completed) << ReportA.Error.toStdString();
  Report = SyncB.Sync();
  ASSERT_TRUE(Report.Completed) << Report.Error.toStdString();
  EXPECT_EQ(Uuids(B.History()), (std::set<std::string>{"slow-1", FromA.Uuid}));
}

// A role that may only add and read does all a workstation needs, and cannot change or remove what is
// on the server; not even the register's owner can.
TEST_F(RegisterSyncTest, AnInsertAndSelectRoleSyncsButCannotRewriteHistory) {
  TRegister Admin(Local(QStringLiteral("admin")));
  TRegisterSync SetUp(Admin, Uri());
  ASSERT_TRUE(SetUp.Sync().Completed);
  std::string Err;
  ASSERT_TRUE(
      Server().Psql("CREATE ROLE tidewren_team NOLOGIN;"
                    "GRANT USAGE ON SCHEMA tidewren TO tidewren_team;"
                    "GRANT SELECT ON tidewren.meta TO tidewren_team;"
                    "GRANT SELECT, INSERT ON tidewren.records TO tidewren_team;"
                    "CREATE ROLE tech LOGIN IN ROLE tidewren_team;",
                    nullptr, "reg", &Err))
      << Err;

  TRegister A(Local(QStringLiteral("a")));
  ASSERT_TRUE(A.Add(Record("SN-A1", 992100001, "ann")));
  TRegisterSync Sync(A, Uri("tech"));
  TSyncReport Report = Sync.Sync();
  ASSERT_TRUE(Report.Completed) << Report.Error.toStdString();
  EXPECT_EQ(ServerUuids().size(), 1u);

  const std::string Rewrites[] = {
      "UPDATE tidewren.records SET technician = 'mallory'",
      "DELETE FROM tidewren.records",
      "TRUNCATE tidewren.records",
      "UPDATE tidewren.meta SET value = '9' WHERE key = 'layout'",
      "INSERT INTO tidewren.records (uuid, time_utc, technician, host, port, serial, part_no, hw_version, "
      "sw_version, action, success, reason) VALUES ('x', 't', 'm', 'h', 'p', 's', '', '', '', 'read', 1, '') "
      "ON CONFLICT (uuid) DO UPDATE SET technician = 'mallory'",
  };
  for (const std::string& Sql : Rewrites) {
    Err.clear();
    EXPECT_FALSE(Server().PsqlAs("tech", Sql, nullptr, "reg", &Err)) << Sql;
    EXPECT_NE(Err.find("permission denied"), std::string::npos) << Sql << ": " << Err;
  }
  for (const std::string& Sql : {std::string("UPDATE tidewren.records SET technician = 'mallory'"),
                                 std::string("DELETE FROM tidewren.records")}) {
    Err.clear();
    EXPECT_FALSE(Server().Psql(Sql, nullptr, "reg", &Err)) << Sql;
    EXPECT_NE(Err.find("append-only"), std::string::npos) << Err;
  }
  std::string Technician;
  Server().Psql("SELECT technician FROM tidewren.records", &Technician, "reg");
  EXPECT_EQ(Technician, "ann\n");
}

// Each way a server can refuse, in words a technician can act on, with the records kept waiting.
TEST_F(RegisterSyncTest, RefusalsAreToldInATechniciansWords) {
  TRegister Admin(Local(QStringLiteral("admin")));
  TRegisterSync SetUp(Admin, Uri());
  ASSERT_TRUE(SetUp.Sync().Completed);
  std::string Err;
  ASSERT_TRUE(
      Server().Psql("CREATE ROLE tw_password LOGIN PASSWORD 'right-one';"
                    "CREATE ROLE outsider LOGIN;"
                    "CREATE DATABASE empty;",
                    nullptr, "reg", &Err))
      << Err;
  const QString WrongPass = FDir.filePath(QStringLiteral("wrong.pgpass"));
  {
    QFile File(WrongPass);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write("*:*:*:tw_password:wrong-one\n");
    File.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  const QString Missing = FDir.filePath(QStringLiteral("none.pgpass"));

  struct TCase {
    const char* Name;
    QString Address;
    TServerFailure Failure;
    QString Says;
  };
  const TCase Cases[] = {
      {"wrong password", Uri("tw_password") + QStringLiteral("&passfile=") + WrongPass, srvPassword,
       QStringLiteral("did not accept the password of user \"tw_password\"")},
      {"no password", Uri("tw_password") + QStringLiteral("&passfile=") + Missing, srvNoPassword,
       QStringLiteral("asks for the password of user \"tw_password\", and none is set up")},
      {"nothing listens", QStringLiteral("postgresql://127.0.0.1:1/reg?user=tech"), srvUnreachable,
       QStringLiteral("cannot be reached")},
      {"no such socket", QStringLiteral("postgresql:///reg?host=/nonexistent/tidewren"), srvUnreachable,
       QStringLiteral("cannot be reached")},
      {"unknown user", Uri("nobody_here"), srvNotAdmitted,
       QStringLiteral("does not admit user \"nobody_here\"")},
      {"no grants", Uri("outsider"), srvRights, QStringLiteral("User \"outsider\" may not use the register")},
      {"not set up", Uri("outsider", "empty"), srvNotSetUp,
       QStringLiteral("is not set up, and user \"outsider\" may not set it up")},
      {"password in the address", QStringLiteral("postgresql://ann:hunter2@registry.example/reg"), srvAddress,
       QStringLiteral("holds a password")},
      // libpq quotes what it cannot read; here that holds the password.
      {"unreadable address", QStringLiteral("postgresql://ann:hunter2%zz@registry.example/reg"), srvAddress,
       QStringLiteral("cannot be read: invalid percent-encoded token: (part of the address)")},
      {"unreadable host", QStringLiteral("postgresql://ann:hunter2@[bad/reg"), srvAddress,
       QStringLiteral("cannot be read:")},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TRegister Local_(Local(QString::fromLatin1(Case.Name).replace(QLatin1Char(' '), QLatin1Char('-'))));
    ASSERT_TRUE(Local_.Add(Record("SN-X", 992300001, "cy")));
    TRegisterSync Sync(Local_, Case.Address);
    const TSyncReport Report = Sync.Sync();
    EXPECT_FALSE(Report.Completed);
    EXPECT_EQ(Report.Failure, Case.Failure) << Report.Error.toStdString();
    EXPECT_TRUE(Report.Error.contains(Case.Says)) << Report.Error.toStdString();
    EXPECT_FALSE(Report.Error.contains(QStringLiteral("hunter2"))) << Report.Error.toStdString();
    EXPECT_FALSE(Report.Error.contains(QStringLiteral("right-one")));
    EXPECT_EQ(Report.Waiting.Count, 1u);
    EXPECT_EQ(Sync.TakeError(), Report.Error);
    Sync.Sync();
    EXPECT_EQ(Sync.TakeError(), QString()) << "told once";
  }
  ExpectEachOnce(ServerUuids(), Uuids(Admin.History()));
}

// A layout the program does not know: an older one is brought up to date by a user who may, and
// explained to one who may not; a newer one is left alone.
TEST_F(RegisterSyncTest, AnOlderOrNewerServerLayoutIsHandledOrExplained) {
  TRegister Admin(Local(QStringLiteral("admin")));
  TRegisterSync AdminSync(Admin, Uri());
  ASSERT_TRUE(AdminSync.Sync().Completed);
  std::string Err;
  ASSERT_TRUE(
      Server().Psql("CREATE ROLE tech_layout LOGIN;"
                    "GRANT USAGE ON SCHEMA tidewren TO tech_layout;"
                    "GRANT SELECT ON tidewren.meta TO tech_layout;"
                    "GRANT SELECT, INSERT ON tidewren.records TO tech_layout;"
                    "UPDATE tidewren.meta SET value = '0' WHERE key = 'layout';"
                    "DELETE FROM tidewren.meta WHERE key = 'revision';",
                    nullptr, "reg", &Err))
      << Err;

  TRegister A(Local(QStringLiteral("a")));
  ASSERT_TRUE(A.Add(Record("SN-A1", 992100001, "ann")));
  TRegisterSync Sync(A, Uri("tech_layout"));
  TSyncReport Report = Sync.Sync();
  EXPECT_EQ(Report.Failure, srvOlder) << Report.Error.toStdString();
  EXPECT_TRUE(Report.Error.contains(
      QStringLiteral("older layout (0) than this Tidewren (1.1), and user \"tech_layout\" may "
                     "not bring it up to date")))
      << Report.Error.toStdString();
  EXPECT_EQ(Report.Waiting.Count, 1u);

  ASSERT_TRUE(AdminSync.Sync().Completed) << "the owner brings it up to date";
  Report = Sync.Sync();
  ASSERT_TRUE(Report.Completed) << Report.Error.toStdString();

  ASSERT_TRUE(Server().Psql("UPDATE tidewren.meta SET value = '2' WHERE key = 'layout'", nullptr, "reg"));
  ASSERT_TRUE(A.Add(Record("SN-A1", 992100002, "ann")));
  Report = Sync.Sync();
  EXPECT_EQ(Report.Failure, srvNewer);
  EXPECT_TRUE(Report.Error.contains(QStringLiteral("newer layout (2) than this Tidewren knows (1)")));
  EXPECT_EQ(Report.Waiting.Count, 1u);
  std::string Layout;
  Server().Psql("SELECT value FROM tidewren.meta WHERE key = 'layout'", &Layout, "reg");
  EXPECT_EQ(Layout, "2\n") << "left alone";
}

// An air check travels whole between workstations. The register it needs only adds a column, so a
// server an older Tidewren set up is brought up to date by a user who may (and explained to one who may
// not), its layout stays the one an older Tidewren knows, and that Tidewren's own statements still work.
TEST_F(RegisterSyncTest, AnAirCheckTravelsAndAnOlderTidewrenStillSyncs) {
  TRegister Admin(Local(QStringLiteral("admin")));
  TRegisterSync AdminSync(Admin, Uri());
  ASSERT_TRUE(AdminSync.Sync().Completed);
  std::string Err;
  // The register as the Tidewren before air checks left it.
  ASSERT_TRUE(
      Server().Psql("ALTER TABLE tidewren.records DROP COLUMN air_heard;"
                    "DELETE FROM tidewren.meta WHERE key = 'revision';"
                    "CREATE ROLE tech_air LOGIN;"
                    "GRANT USAGE ON SCHEMA tidewren TO tech_air;"
                    "GRANT SELECT ON tidewren.meta TO tech_air;"
                    "GRANT SELECT, INSERT ON tidewren.records TO tech_air;",
                    nullptr, "reg", &Err))
      << Err;

  TRegister A(Local(QStringLiteral("a")));
  TUnitRecord Check = Record("SN-A1", 992100001, "ann");
  Check.Action = uaAirCheck;
  Check.Success = false;
  Check.Reason = "Type: stored 1: Reference point, on the air 5: Light, without sectors";
  Check.After = TStaticValues{992100001, "PIER SN-A1", 5, 0, 0, 0, 0, 0, 0};
  Check.AirHeard = TAirHeard{54 * 600000 + 193200, -(10 * 600000 + 87600), 42, false, false, 0xE2};
  ASSERT_TRUE(A.Add(Check));
  TRegisterSync Tech(A, Uri("tech_air"));
  TSyncReport Report = Tech.Sync();
  EXPECT_EQ(Report.Failure, srvOlder) << Report.Error.toStdString();
  EXPECT_TRUE(Report.Error.contains(QStringLiteral("older layout (1) than this Tidewren (1.1)")))
      << Report.Error.toStdString();
  EXPECT_EQ(Report.Waiting.Count, 1u);

  ASSERT_TRUE(AdminSync.Sync().Completed) << "the owner brings it up to date";
  Report = Tech.Sync();
  ASSERT_TRUE(Report.Completed) << Report.Error.toStdString();
  std::string Layout;
  Server().Psql(
      "SELECT key || '=' || value FROM tidewren.meta WHERE key IN ('layout', 'revision') ORDER BY key",
      &Layout, "reg");
  EXPECT_EQ(Layout, "layout=1\nrevision=1\n") << "an older Tidewren checks the layout alone";

  TRegister B(Local(QStringLiteral("b")));
  TRegisterSync SyncB(B, Uri("tech_air"));
  ASSERT_TRUE(SyncB.Sync().Completed);
  EXPECT_EQ(B.History(), std::vector<TUnitRecord>{Check});

  // An older Tidewren names its columns, all but the new one, when it sends and fetches.
  std::string Older = register_columns::kColumns;
  ASSERT_EQ(Older.substr(Older.size() - 11), ", air_heard");
  Older.resize(Older.size() - 11);
  std::string Nulls;
  for (int i = 0; i < 20; ++i) Nulls += "NULL, ";
  ASSERT_TRUE(
      Server().PsqlAs("tech_air",
                      "INSERT INTO tidewren.records (" + Older +
                          ") VALUES ('0b1d2c3e-aaaa-4bbb-8ccc-000000000001', "
                          "'2026-12-15T10:00:00.000Z', 'old', 'van', '/dev/ttyUSB0', 'SN-A1', '', '', "
                          "'', 'read', 0, 'no answer', " +
                          Nulls + "'', '', '')",
                      nullptr, "reg", &Err))
      << Err;
  std::string Fetched;
  ASSERT_TRUE(Server().PsqlAs("tech_air",
                              "SELECT action, before_mmsi FROM (SELECT server_seq, " + Older +
                                  " FROM tidewren.records) AS r ORDER BY server_seq",
                              &Fetched, "reg", &Err))
      << Err;
  EXPECT_EQ(Fetched, "air-check|992000009\nread|\n");
  ASSERT_TRUE(SyncB.Sync().Completed);
  const std::vector<TUnitRecord> History = B.History();
  ASSERT_EQ(History.size(), 2u);
  EXPECT_EQ(History[0].Technician, "old");
  EXPECT_FALSE(History[0].AirHeard) << "nothing heard in a record of the older Tidewren";
}

// The script an administrator runs is the one the tool runs: run by hand, then again, it sets up a
// register the tool takes as its own.
TEST_F(RegisterSyncTest, TheAdministratorsScriptSetsUpTheSameRegister) {
  QFile Script(QStringLiteral(TIDEWREN_REGISTER_SERVER_SQL_PATH));
  ASSERT_TRUE(Script.open(QIODevice::ReadOnly));
  const std::string Sql = Script.readAll().toStdString();
  std::string Err;
  ASSERT_TRUE(Server().Psql(Sql, nullptr, "reg", &Err)) << Err;
  ASSERT_TRUE(Server().Psql(Sql, nullptr, "reg", &Err)) << "a second run: " << Err;
  std::string Id;
  Server().Psql("SELECT value FROM tidewren.meta WHERE key = 'register_id'", &Id, "reg");

  TRegister A(Local(QStringLiteral("a")));
  ASSERT_TRUE(A.Add(Record("SN-A1", 992100001, "ann")));
  TRegisterSync Sync(A, Uri());
  ASSERT_TRUE(Sync.Sync().Completed);
  std::string After;
  Server().Psql("SELECT value FROM tidewren.meta WHERE key = 'register_id'", &After, "reg");
  EXPECT_EQ(After, Id);
  EXPECT_EQ(ServerUuids().size(), 1u);
}

}  // namespace
}  // namespace tidewren

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
