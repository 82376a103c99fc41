#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "RawFile.h"
#include "register/uQB.Register.h"

namespace tidewren {

void PrintTo(const TStaticValues& AValues, std::ostream* AOut) {
  *AOut << "{" << AValues.MMSI << " \"" << AValues.Name << "\" " << AValues.Typ << " " << AValues.UTC_Min_A
        << "/" << AValues.StartSlot_A << "/" << AValues.Interval_A << " " << AValues.UTC_Min_B << "/"
        << AValues.StartSlot_B << "/" << AValues.Interval_B << "}";
}

void PrintTo(const TUnitRecord& ARecord, std::ostream* AOut) {
  *AOut << "{" << ARecord.Uuid << " " << ARecord.TimeUtc << " " << UnitActionName(ARecord.Action)
        << (ARecord.Success ? " ok" : " failed") << " serial=" << ARecord.Serial << "}";
}

namespace {

using test::TRawFile;

constexpr std::int32_t X = 992000001;
constexpr std::int32_t Y = 992000002;
constexpr std::int32_t Z = 992000003;

TStaticValues Config(std::int32_t AMMSI, std::string AName = "NORTH PIER") {
  return TStaticValues{AMMSI, std::move(AName), 5, 1, 240, 3, 31, 1740, 3};
}

TUnitRecord Record(std::string AUuid, std::string ATime, std::string ASerial, TUnitAction AAction) {
  TUnitRecord Record;
  Record.Uuid = std::move(AUuid);
  Record.TimeUtc = std::move(ATime);
  Record.Serial = std::move(ASerial);
  Record.Action = AAction;
  Record.Success = true;
  return Record;
}

std::vector<std::string> Uuids(const std::vector<TUnitRecord>& ARecords) {
  std::vector<std::string> Result;
  for (const TUnitRecord& Record : ARecords) Result.push_back(Record.Uuid);
  return Result;
}

// A register that notes, at each rename of one of its files, whatever in this process still holds the
// file: a Qt connection that names it, or, where /proc shows them, an open descriptor. Windows refuses
// to rename an open file; Linux does it silently, so the test has to look.
class TWatchedRegister : public TRegister {
 public:
  using TRegister::TRegister;

  QStringList Renamed;
  QStringList Held;

 protected:
  bool RenameFile(const QString& AFrom, const QString& ATo) override {
    Renamed << QFileInfo(AFrom).fileName();
    const QString File = QFileInfo(AFrom).canonicalFilePath();
    for (const QString& Name : QSqlDatabase::connectionNames()) {
      if (QFileInfo(QSqlDatabase::database(Name, false).databaseName()).canonicalFilePath() == File)
        Held << QStringLiteral("connection %1 to %2").arg(Name, AFrom);
    }
    const QDir Descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& Descriptor :
         Descriptors.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
      if (QFile::symLinkTarget(Descriptors.filePath(Descriptor)) == File)
        Held << QStringLiteral("descriptor %1 on %2").arg(Descriptor, AFrom);
    }
    return TRegister::RenameFile(AFrom, ATo);
  }
};

class RegisterTest : public ::testing::Test {
 protected:
  QString Path() const { return FDir.filePath(QStringLiteral("register.sqlite")); }

  QTemporaryDir FDir;
};

// Every action, done and failed: a done one with every field set, text with bytes beyond ASCII; a
// failed one with every optional value absent and a reason of several lines with control bytes.
TEST_F(RegisterTest, EveryActionRoundTripsWithAllItsFields) {
  std::vector<TUnitRecord> Added;
  int n = 0;
  for (TUnitAction Action :
       {uaRead, uaWrite, uaFirmwareUpdate, uaIdentityWrite, uaFactoryReset, uaAirCheck}) {
    TUnitRecord Done = Record("3f2a8c1e-0b7d-4c55-9e61-4a0c7d2e90" + std::to_string(10 + n),
                              "2026-12-15T08:" + std::to_string(10 + n) + ":33.120Z", "QB-2041-0077", Action);
    Done.Technician = "Jürgen Mäller 文字";  // UTF-8, as a name people type is
    Done.Host = "bench-laptop-2";
    Done.Port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0";
    Done.PartNo = "AT-100-B";
    Done.HW_Version = "1.2";
    Done.SW_Version = "3.4.5";
    Done.Before = TStaticValues{992110001, "OLD BUOY@@@", 5, 1, 240, 3, 31, 1740, 6};
    Done.After = TStaticValues{999999999, "NORTH PIER \xC4", 30, 59, 2249, 60, 0, 0, 1};
    Done.AccuVoltage = 12.345;
    Done.AccuLevel = 87;
    Done.UpdateFile = "/home/jürgen/fw/aton-3.5.0.qbc";
    Done.UpdateVersion = "3.5.0";
    Done.UpdateSha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    // South and west, so the signs are kept; the extremes of the fields.
    Done.AirHeard = TAirHeard{-(54 * 600000 + 193200), -(179 * 600000), 63, true, false, 0xFF};
    ++n;
    TUnitRecord Failed = Record("3f2a8c1e-0b7d-4c55-9e61-4a0c7d2e90" + std::to_string(10 + n),
                                "2026-12-15T08:" + std::to_string(10 + n) + ":33.120Z", "", Action);
    Failed.Success = false;
    static constexpr char kReason[] = "no answer from the device\nafter 3 tries: \x01\x7F and \0 inside";
    Failed.Reason = std::string(kReason, sizeof kReason - 1);
    ++n;
    Added.push_back(Done);
    Added.push_back(Failed);
  }

  {
    TRegister Register(Path());
    EXPECT_FALSE(QFileInfo::exists(Path())) << "opened before the first use";
    for (const TUnitRecord& Record : Added)
      EXPECT_TRUE(Register.Add(Record)) << Register.LastError().toStdString();
    EXPECT_EQ(Register.Pending(), 0u);
    EXPECT_TRUE(Register.TakeError().isEmpty());
  }
  TRegister Reopened(Path());
  const std::vector<TUnitRecord> Expected(Added.rbegin(), Added.rend());
  EXPECT_EQ(Reopened.History(), Expected);
  EXPECT_EQ(TRawFile(Path()).Column(QStringLiteral("PRAGMA journal_mode")),
            QStringList{QStringLiteral("wal")});
}

// The database itself refuses to change or remove a record, whichever way a statement tries.
TEST_F(RegisterTest, TheFileRefusesToRewriteHistory) {
  TRegister Register(Path());
  TUnitRecord First = Record("a1", "2026-12-15T08:00:00.000Z", "QB-1", uaWrite);
  First.After = Config(X);
  ASSERT_TRUE(Register.Add(First));
  ASSERT_TRUE(Register.Add(Record("a2", "2026-12-15T09:00:00.000Z", "QB-1", uaRead)));

  TRawFile Raw(Path());
  const char* const Statements[] = {
      "UPDATE records SET technician = 'someone else'",
      "UPDATE records SET after_mmsi = 992999999 WHERE uuid = 'a1'",
      "DELETE FROM records WHERE uuid = 'a1'",
      "DELETE FROM records",
      "INSERT OR REPLACE INTO records SELECT * FROM records WHERE uuid = 'a1'",
      "REPLACE INTO records (seq, uuid, time_utc, technician, host, port, serial, part_no, hw_version, "
      "sw_version, action, success, reason) VALUES (1, 'a9', '', '', '', '', 'QB-1', '', '', '', 'read', 1, "
      "'')",
      "INSERT INTO records (uuid, time_utc, technician, host, port, serial, part_no, hw_version, sw_version, "
      "action, success, reason) VALUES ('a1', '', '', '', '', 'QB-1', '', '', '', 'read', 1, '') "
      "ON CONFLICT DO UPDATE SET technician = 'someone else'",
  };
  for (const char* Sql : Statements) {
    const QString Error = Raw.Exec(QLatin1String(Sql));
    EXPECT_TRUE(Error.contains(QStringLiteral("append-only"))) << Sql << "\n -> " << Error.toStdString();
  }
  const std::vector<TUnitRecord> History = Register.History();
  ASSERT_EQ(Uuids(History), (std::vector<std::string>{"a2", "a1"}));
  EXPECT_EQ(History[1], First);
}

// A record added again under its identifier (a retry) is stored once; another record under a taken
// identifier is refused and reported, and does not hold back the records after it.
TEST_F(RegisterTest, AnIdentifierNamesOneRecord) {
  TRegister Register(Path());
  const TUnitRecord First = Record("b1", "2026-12-15T08:00:00.000Z", "QB-1", uaRead);
  ASSERT_TRUE(Register.Add(First));
  EXPECT_TRUE(Register.Add(First));

  TUnitRecord Impostor = First;
  Impostor.Technician = "someone else";
  EXPECT_FALSE(Register.Add(Impostor));
  EXPECT_EQ(Register.Pending(), 0u);
  const QString Error = Register.TakeError();
  EXPECT_TRUE(Error.contains(QStringLiteral("refused")) && Error.contains(QStringLiteral("b1")))
      << Error.toStdString();

  EXPECT_TRUE(Register.Add(Record("b2", "2026-12-15T09:00:00.000Z", "QB-1", uaRead)));
  EXPECT_TRUE(Register.TakeError().isEmpty());
  const std::vector<TUnitRecord> History = Register.History();
  ASSERT_EQ(Uuids(History), (std::vector<std::string>{"b2", "b1"}));
  EXPECT_EQ(History[1], First);
}

// A register that cannot be opened costs the caller one message, whatever the number of records;
// the records wait in memory, in order, and reach the file once it can be made.
TEST_F(RegisterTest, AnUnusableFileIsReportedOnceAndTheRecordsWait) {
  const QString Blocker = FDir.filePath(QStringLiteral("data"));
  QFile File(Blocker);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.close();
  TRegister Register(Blocker + QStringLiteral("/register.sqlite"));

  EXPECT_FALSE(Register.Add(Record("c1", "2026-12-15T08:00:00.000Z", "QB-1", uaRead)));
  const QString Error = Register.TakeError();
  EXPECT_TRUE(Error.contains(Blocker)) << Error.toStdString();
  EXPECT_FALSE(Register.Add(Record("c2", "2026-12-15T08:01:00.000Z", "QB-1", uaWrite)));
  EXPECT_TRUE(Register.History().empty());
  EXPECT_TRUE(Register.TakeError().isEmpty()) << "told twice";
  EXPECT_FALSE(Register.LastError().isEmpty());
  EXPECT_FALSE(Register.Flush());
  EXPECT_EQ(Register.Pending(), 2u);

  ASSERT_TRUE(QFile::remove(Blocker));
  EXPECT_TRUE(Register.Add(Record("c3", "2026-12-15T08:02:00.000Z", "QB-1", uaRead)));
  EXPECT_EQ(Register.Pending(), 0u);
  EXPECT_TRUE(Register.LastError().isEmpty());
  EXPECT_EQ(Uuids(Register.History()), (std::vector<std::string>{"c3", "c2", "c1"}));
}

// The layout before the file carried a version: no firmware update columns, no guards.
constexpr char kVersion0Records[] = R"(CREATE TABLE records (
  seq INTEGER PRIMARY KEY, uuid TEXT NOT NULL UNIQUE, time_utc TEXT NOT NULL, technician TEXT NOT NULL,
  host TEXT NOT NULL, port TEXT NOT NULL, serial TEXT NOT NULL, part_no TEXT NOT NULL, hw_version TEXT NOT NULL,
  sw_version TEXT NOT NULL, action TEXT NOT NULL, success INTEGER NOT NULL, reason TEXT NOT NULL,
  before_mmsi INTEGER, before_name TEXT, before_type INTEGER, before_utc_min_a INTEGER,
  before_start_slot_a INTEGER, before_interval_a INTEGER, before_utc_min_b INTEGER, before_start_slot_b INTEGER,
  before_interval_b INTEGER, after_mmsi INTEGER, after_name TEXT, after_type INTEGER, after_utc_min_a INTEGER,
  after_start_slot_a INTEGER, after_interval_a INTEGER, after_utc_min_b INTEGER, after_start_slot_b INTEGER,
  after_interval_b INTEGER, accu_voltage REAL, accu_level INTEGER))";

TEST_F(RegisterTest, AnOlderFileIsMigratedWithItsRecords) {
  {
    TRawFile Old(Path());
    ASSERT_EQ(Old.Exec(QLatin1String(kVersion0Records)), QString());
    ASSERT_EQ(
        Old.Exec(QStringLiteral(
            "INSERT INTO records VALUES (1, 'd1', '2026-11-02T10:00:00.000Z', 'Jürgen', 'van', "
            "'/dev/ttyUSB0', "
            "'QB-7', 'AT-100', '1.0', '3.1', 'write', 1, '', 992000001, 'OLD', 5, 1, 240, 3, 31, 1740, 3, "
            "992000002, 'NEW', 5, 1, 240, 3, 31, 1740, 3, 12.5, 90)")),
        QString());
    ASSERT_EQ(
        Old.Exec(QStringLiteral(
            "INSERT INTO records VALUES (2, 'd2', '2026-11-03T10:00:00.000Z', 'bob', 'van', '/dev/ttyUSB0', "
            "'QB-7', '', '', '', 'read', 0, 'no answer', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)")),
        QString());
  }
  TUnitRecord Written = Record("d1", "2026-11-02T10:00:00.000Z", "QB-7", uaWrite);
  // A Tidewren that kept names as Latin-1 bytes bound them as Latin-1 text: the same Unicode text now.
  Written.Technician = "Jürgen";
  Written.Host = "van";
  Written.Port = "/dev/ttyUSB0";
  Written.PartNo = "AT-100";
  Written.HW_Version = "1.0";
  Written.SW_Version = "3.1";
  Written.Before = TStaticValues{X, "OLD", 5, 1, 240, 3, 31, 1740, 3};
  Written.After = TStaticValues{Y, "NEW", 5, 1, 240, 3, 31, 1740, 3};
  Written.AccuVoltage = 12.5;
  Written.AccuLevel = 90;
  TUnitRecord Unanswered = Record("d2", "2026-11-03T10:00:00.000Z", "QB-7", uaRead);
  Unanswered.Technician = "bob";
  Unanswered.Host = "van";
  Unanswered.Port = "/dev/ttyUSB0";
  Unanswered.Success = false;
  Unanswered.Reason = "no answer";

  TRegister Register(Path());
  EXPECT_EQ(Register.History(), (std::vector<TUnitRecord>{Unanswered, Written}));
  TUnitRecord Update = Record("d3", "2026-12-01T10:00:00.000Z", "QB-7", uaFirmwareUpdate);
  Update.UpdateFile = "aton-3.2.qbc";
  Update.UpdateVersion = "3.2";
  Update.UpdateSha256 = "00ff";
  ASSERT_TRUE(Register.Add(Update)) << Register.LastError().toStdString();
  THistoryFilter Newest;
  Newest.Limit = 1;
  EXPECT_EQ(Register.History(Newest), std::vector<TUnitRecord>{Update});
  EXPECT_TRUE(Register.TakeNotice().isEmpty());

  TRawFile Migrated(Path());
  EXPECT_EQ(Migrated.Column(QStringLiteral("PRAGMA user_version")),
            QStringList{QString::number(TRegister::kSchemaVersion)});
  // Records made before the register was shared are this computer's own: a first sync sends them all.
  EXPECT_EQ(Register.Waiting(QStringLiteral("postgresql://registry/tidewren"))->Count, 3u);
  EXPECT_TRUE(Migrated.Exec(QStringLiteral("DELETE FROM records")).contains(QStringLiteral("append-only")));
  // The same columns, in the same order, as a file made new.
  const QString FreshPath = FDir.filePath(QStringLiteral("fresh.sqlite"));
  TRegister Fresh(FreshPath);
  Fresh.History();
  EXPECT_EQ(Migrated.Column(QStringLiteral("PRAGMA table_info(records)"), 1),
            TRawFile(FreshPath).Column(QStringLiteral("PRAGMA table_info(records)"), 1));
}

// A file from a newer program is left as it is: not migrated down, not taken for damage.
TEST_F(RegisterTest, ANewerFileIsLeftAlone) {
  {
    TRawFile Newer(Path());
    ASSERT_EQ(Newer.Exec(QStringLiteral("CREATE TABLE records (seq INTEGER PRIMARY KEY, uuid TEXT)")),
              QString());
    ASSERT_EQ(Newer.Exec(QStringLiteral("PRAGMA user_version = %1").arg(TRegister::kSchemaVersion + 1)),
              QString());
  }
  TRegister Register(Path());
  EXPECT_FALSE(Register.Add(Record("e1", "2026-12-15T08:00:00.000Z", "QB-1", uaRead)));
  EXPECT_EQ(Register.Pending(), 1u);
  EXPECT_TRUE(Register.TakeError().contains(QStringLiteral("newer")));
  EXPECT_TRUE(Register.TakeNotice().isEmpty());
  EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("register.sqlite")});
  EXPECT_EQ(TRawFile(Path()).Column(QStringLiteral("PRAGMA user_version")),
            QStringList{QString::number(TRegister::kSchemaVersion + 1)});
}

// A damaged file goes aside under a dated name with its bytes intact, and nothing holds it while it
// moves; the user is told where, once, and a new register takes the record.
TEST_F(RegisterTest, ADamagedFileIsMovedAsideAndANewOneStarted) {
  struct TDamage {
    const char* Name;
    std::function<void(const QString&)> Make;
  };
  const TDamage Damages[] = {
      {"not a database",
       [](const QString& APath) {
         QFile File(APath);
         ASSERT_TRUE(File.open(QIODevice::WriteOnly));
         File.write(QByteArray("register of the old spreadsheet, exported as text\n").repeated(200));
       }},
      {"pages overwritten",
       [](const QString& APath) {
         {
           TRegister Register(APath);
           std::vector<TUnitRecord> Records;
           for (int i = 0; i < 300; ++i) {
             TUnitRecord Item = Record("f" + std::to_string(i), "2026-12-15T08:00:00.000Z", "QB-1", uaWrite);
             Item.After = Config(X + i);
             Records.push_back(Item);
           }
           ASSERT_TRUE(Register.AddAll(Records));
         }
         QFile File(APath);
         ASSERT_TRUE(File.open(QIODevice::ReadWrite));
         ASSERT_GT(File.size(), 8 * 4096);
         File.seek(3 * 4096);
         File.write(QByteArray(4 * 4096, '\xA5'));
         // Damage comes later than the close, which the file's time shows; the clock that stamps files
         // on Windows ticks only every few milliseconds, too coarse for a test that damages at once.
         File.setFileTime(QDateTime::currentDateTimeUtc().addSecs(5), QFileDevice::FileModificationTime);
       }},
  };
  for (const TDamage& Damage : Damages) {
    SCOPED_TRACE(Damage.Name);
    QTemporaryDir Dir;
    const QString File = Dir.filePath(QStringLiteral("register.sqlite"));
    Damage.Make(File);
    QFile Original(File);
    ASSERT_TRUE(Original.open(QIODevice::ReadOnly));
    const QByteArray Bytes = Original.readAll();
    Original.close();

    TWatchedRegister Register(File);
    const TUnitRecord Fresh = Record("g1", "2026-12-15T08:00:00.000Z", "QB-1", uaRead);
    EXPECT_TRUE(Register.Add(Fresh)) << Register.LastError().toStdString();
    EXPECT_EQ(Register.Renamed.join(QStringLiteral(", ")).toStdString(), "register.sqlite");
    EXPECT_EQ(Register.Held.join(QStringLiteral("; ")).toStdString(), "");
    const QStringList Aside =
        QDir(Dir.path()).entryList({QStringLiteral("register.sqlite.damaged-*")}, QDir::Files);
    ASSERT_EQ(Aside.size(), 1) << Aside.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^register\\.sqlite\\.damaged-\\d{8}-\\d{6}$"))
                    .match(Aside[0])
                    .hasMatch())
        << Aside[0].toStdString();
    QFile Moved(Dir.filePath(Aside[0]));
    ASSERT_TRUE(Moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(Moved.readAll(), Bytes);

    const QString Notice = Register.TakeNotice();
    EXPECT_TRUE(Notice.contains(Dir.filePath(Aside[0]))) << Notice.toStdString();
    EXPECT_TRUE(Register.TakeNotice().isEmpty());
    EXPECT_EQ(Register.History(), std::vector<TUnitRecord>{Fresh});
  }
}

// The whole file is read for damage only when it is not as this program left it, or once a day: every
// other opening costs nothing that grows with the register. Damage after a clean close is still found
// before anything is added (the test above); here, which openings pay for the whole check.
class TClockedRegister : public TRegister {
 public:
  using TRegister::TRegister;
  static inline qint64 Now = 1765785600000;  // 2025-12-15T08:00:00Z

 protected:
  qint64 NowUtcMs() const override { return Now; }
};

TEST_F(RegisterTest, TheWholeFileIsCheckedOnlyWhenNotAsLeftOrOnceADay) {
  constexpr qint64 kHour = 60LL * 60 * 1000;
  const auto Use = [&](bool AWrite) {
    TClockedRegister Register(Path());
    if (AWrite) {
      static int n = 0;
      EXPECT_TRUE(
          Register.Add(Record("c" + std::to_string(++n), "2026-12-15T08:00:00.000Z", "QB-1", uaRead)));
    } else {
      Register.History();
    }
    EXPECT_TRUE(Register.LastError().isEmpty()) << Register.LastError().toStdString();
    return Register.CheckedWholeFile();
  };
  struct TStep {
    const char* Name;
    std::function<void()> Before;
    bool Write;
    bool Whole;
  };
  const TStep Steps[] = {
      {"a new file", [] {}, true, true},
      {"as this program left it", [] {}, false, false},
      {"after its own writes", [] {}, true, false},
      {"again, after them", [] {}, false, false},
      {"23 hours later", [] { TClockedRegister::Now += 23 * kHour; }, false, false},
      {"a day after the last check", [] { TClockedRegister::Now += kHour; }, false, true},
      {"and the day's check counts", [] {}, false, false},
      {"the clock set back", [] { TClockedRegister::Now -= 2 * kHour; }, false, true},
      {"a program that did not close it (another, or one killed)",
       [&] {
         QFile File(Path());
         ASSERT_TRUE(File.open(QIODevice::Append));
         File.write(QByteArray(4096, '\0'));
       },
       false, true},
      {"a mark torn by a crash",
       [&] {
         QFile Mark(TRegister::CheckMarkPath(Path()));
         ASSERT_TRUE(Mark.open(QIODevice::WriteOnly | QIODevice::Truncate));
         Mark.write("tidewren-register-check-1 12");
       },
       false, true},
      {"no mark at all", [&] { QFile::remove(TRegister::CheckMarkPath(Path())); }, false, true},
      {"and then as left again", [] {}, false, false},
  };
  for (const TStep& Step : Steps) {
    Step.Before();
    EXPECT_EQ(Use(Step.Write), Step.Whole) << Step.Name;
  }
}

// A record that Add reported as stored is in the file after the writing process was killed at an
// arbitrary moment.
TEST_F(RegisterTest, AKillDuringWritesLosesNoReportedRecord) {
  QProcess Writer;
  Writer.start(QStringLiteral(TIDEWREN_REGISTER_WRITER_PATH), {Path(), QStringLiteral("20000")});
  ASSERT_TRUE(Writer.waitForStarted(10000));
  QByteArray Out;
  while (Out.count('\n') < 40 && Writer.waitForReadyRead(10000)) Out += Writer.readAllStandardOutput();
  ASSERT_GE(Out.count('\n'), 40) << Writer.readAllStandardError().toStdString();
  Writer.kill();
  ASSERT_TRUE(Writer.waitForFinished(10000));
  EXPECT_EQ(Writer.exitStatus(), QProcess::CrashExit);
  Out += Writer.readAllStandardOutput();
  // A line cut short by the kill was not reported.
  QList<QByteArray> Reported = Out.split('\n');
  Reported.removeLast();
  // A Windows program's standard output is in text mode: its lines end in CR LF.
  for (QByteArray& Uuid : Reported) Uuid = Uuid.trimmed();

  TRegister Register(Path());
  std::set<std::string> Stored;
  for (const TUnitRecord& Item : Register.History()) Stored.insert(Item.Uuid);
  EXPECT_TRUE(Register.TakeNotice().isEmpty()) << Register.Notice().toStdString();
  EXPECT_TRUE(Register.LastError().isEmpty()) << Register.LastError().toStdString();
  for (const QByteArray& Uuid : Reported)
    EXPECT_EQ(Stored.count(Uuid.toStdString()), 1u) << Uuid.toStdString();
  EXPECT_GE(Stored.size(), static_cast<std::size_t>(Reported.size()));
}

// Who holds an MMSI now, after the steps in order. A step's "before" and "after" are the MMSIs of the
// configurations it carries.
TEST_F(RegisterTest, TheHolderOfAnMMSIIsTheUnitThatShowsItLast) {
  struct TStep {
    const char* Serial;
    TUnitAction Action;
    std::optional<std::int32_t> Before;
    std::optional<std::int32_t> After;
  };
  struct THolder {
    std::int32_t MMSI;
    const char* Serial;  // nullptr: nobody
    int Step;            // the holder's record
  };
  struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
    std::vector<THolder> Holders;
  };
  const TCase Cases[] = {
      {"a write gives it", {{"A", uaWrite, {}, X}}, {{X, "A", 0}}},
      {"a later unit takes it over", {{"A", uaWrite, {}, X}, {"B", uaWrite, {}, X}}, {{X, "B", 1}}},
      {"re-programmed, a unit lets it go",
       {{"A", uaWrite, {}, X}, {"A", uaWrite, X, Y}},
       {{X, nullptr, 0}, {Y, "A", 1}}},
      {"the earlier unit keeps it when the later one moves on",
       {{"A", uaWrite, {}, X}, {"B", uaWrite, {}, X}, {"B", uaWrite, X, Z}},
       {{X, "A", 0}, {Z, "B", 2}}},
      {"a read shows what a unit holds", {{"A", uaRead, X, {}}}, {{X, "A", 0}}},
      {"a read that finds another MMSI ends the claim",
       {{"A", uaWrite, {}, X}, {"A", uaRead, Y, {}}},
       {{X, nullptr, 0}, {Y, "A", 1}}},
      {"later records without a configuration change nothing",
       {{"A", uaWrite, {}, X}, {"A", uaFirmwareUpdate, {}, {}}, {"A", uaFactoryReset, {}, {}}},
       {{X, "A", 0}}},
      {"what a write replaced is not held", {{"A", uaWrite, X, Y}}, {{X, nullptr, 0}}},
      {"an update's configuration before it claims nothing",
       {{"A", uaFirmwareUpdate, X, {}}},
       {{X, nullptr, 0}}},
      {"a record without a serial number names no unit", {{"", uaWrite, {}, X}}, {{X, nullptr, 0}}},
      {"an air check shows what the unit stores, not what it broadcasts",
       {{"A", uaWrite, {}, Z}, {"A", uaAirCheck, X, Y}},
       {{X, "A", 1}, {Y, nullptr, 0}, {Z, nullptr, 0}}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QTemporaryDir Dir;
    TRegister Register(Dir.filePath(QStringLiteral("register.sqlite")));
    for (std::size_t i = 0; i < Case.Steps.size(); ++i) {
      const TStep& Step = Case.Steps[i];
      TUnitRecord Item = Record("h" + std::to_string(i), "2026-12-15T08:0" + std::to_string(i) + ":00.000Z",
                                Step.Serial, Step.Action);
      if (Step.Before) Item.Before = Config(*Step.Before);
      if (Step.After) Item.After = Config(*Step.After);
      ASSERT_TRUE(Register.Add(Item));
    }
    for (const THolder& Holder : Case.Holders) {
      const std::optional<TUnitRecord> Found = Register.CurrentHolderOf(Holder.MMSI);
      if (!Holder.Serial) {
        EXPECT_FALSE(Found) << Holder.MMSI << " held by " << Found->Serial;
        continue;
      }
      ASSERT_TRUE(Found) << Holder.MMSI;
      EXPECT_EQ(Found->Serial, Holder.Serial) << Holder.MMSI;
      EXPECT_EQ(Found->Uuid, "h" + std::to_string(Holder.Step)) << Holder.MMSI;
    }
  }
}

// An air check keeps what was heard, a message cut short as far as it went, and the unit's summary shows
// the values it stores, not those on the air.
TEST_F(RegisterTest, AnAirCheckKeepsWhatWasHeard) {
  TUnitRecord Heard = Record("c1", "2026-12-05T08:00:00.000Z", "QB-0009", uaAirCheck);
  Heard.Success = false;
  Heard.Reason = "MMSI: stored 992000001, on the air 992000002";
  Heard.Before = Config(X, "STORED NAME");
  Heard.After = TStaticValues{Y, "ON THE AIR", 1, 0, 0, 0, 0, 0, 0};
  Heard.AirHeard = TAirHeard{};
  Heard.AirHeard->Latitude = 54 * 600000;
  Heard.AirHeard->Status = 0xE2;
  TUnitRecord NotHeard = Record("c2", "2026-12-05T09:00:00.000Z", "QB-0009", uaAirCheck);
  NotHeard.Success = false;
  NotHeard.Reason = "not heard within 90 s";
  NotHeard.Before = Config(X, "STORED NAME");
  TRegister Register(Path());
  ASSERT_TRUE(Register.Add(Heard));
  ASSERT_TRUE(Register.Add(NotHeard));
  EXPECT_EQ(Register.History(), (std::vector<TUnitRecord>{NotHeard, Heard}));
  EXPECT_EQ(TRawFile(Path()).Column(QStringLiteral("SELECT air_heard FROM records ORDER BY seq")),
            (QStringList{QStringLiteral("{\"latitude\":32400000,\"status\":226}"), QString()}));
  const std::vector<TUnitSummary> Units = Register.Units();
  ASSERT_EQ(Units.size(), 1u);
  EXPECT_EQ(Units[0].MMSI, X);
  EXPECT_EQ(Units[0].Name, "STORED NAME");
  EXPECT_EQ(Units[0].LastAction, uaAirCheck);
}

// Two units and a failed read of no known unit, added out of time order; two records share a time.
class RegisterContentsTest : public RegisterTest {
 protected:
  void SetUp() override {
    TUnitRecord R1 = Record("r1", "2026-12-01T09:00:00.000Z", "QB-0001", uaRead);
    R1.Technician = "ann";
    R1.PartNo = "AT-100";
    R1.HW_Version = "1.0";
    R1.SW_Version = "3.1";
    R1.Before = Config(X, "OLD NAME");
    R1.AccuVoltage = 12.5;
    R1.AccuLevel = 90;
    TUnitRecord R2 = Record("r2", "2026-12-02T10:00:00.000Z", "QB-0001", uaWrite);
    R2.Technician = "ann";
    R2.SW_Version = "3.1";
    R2.Before = Config(X, "OLD NAME");
    R2.After = Config(Y, "NORTH PIER");
    TUnitRecord R3 = Record("r3", "2026-12-02T11:00:00.000Z", "QB-0002", uaWrite);
    R3.Technician = "bob";
    R3.SW_Version = "2.0";
    R3.Before = Config(Z, "SOUTH MOLE");
    R3.After = Config(X, "SOUTH MOLE");
    R3.AccuVoltage = 11.9;
    R3.AccuLevel = 40;
    TUnitRecord R4 = Record("r4", "2026-12-03T08:00:00.000Z", "QB-0002", uaFirmwareUpdate);
    R4.Technician = "bob";
    R4.SW_Version = "2.0";
    R4.UpdateVersion = "3.2";
    TUnitRecord R5 = Record("r5", "2026-12-03T09:30:00.000Z", "QB-0001", uaRead);
    R5.Technician = "cy";
    R5.PartNo = "AT-100";
    R5.HW_Version = "1.0";
    R5.SW_Version = "3.1";
    R5.Before = Config(Y, "NORTH PIER");
    R5.AccuVoltage = 12.1;
    TUnitRecord R6 = Record("r6", "2026-12-03T09:30:00.000Z", "QB-0002", uaFactoryReset);
    R6.Technician = "cy";
    R6.PartNo = "AT-200";
    R6.HW_Version = "2.1";
    TUnitRecord R7 = Record("r7", "2026-12-04T07:00:00.000Z", "", uaRead);
    R7.Success = false;
    R7.Reason = "no answer";
    for (const TUnitRecord& Item : {R3, R1, R5, R2, R4, R6, R7}) ASSERT_TRUE(FRegister.Add(Item));
  }

  TRegister FRegister{Path()};
};

TEST_F(RegisterContentsTest, HistoryFiltersNewestFirst) {
  using TIds = std::vector<std::string>;
  const struct {
    const char* Name;
    std::string Serial;
    std::optional<std::int32_t> MMSI;
    std::string SinceUtc;
    std::size_t Limit;
    TIds Expected;
  } Cases[] = {
      {"everything; the later added of two at one time first",
       "",
       {},
       "",
       0,
       {"r7", "r6", "r5", "r4", "r3", "r2", "r1"}},
      {"one unit", "QB-0001", {}, "", 0, {"r5", "r2", "r1"}},
      {"an MMSI before or after", "", X, "", 0, {"r3", "r2", "r1"}},
      {"another MMSI", "", Y, "", 0, {"r5", "r2"}},
      {"since a date", "", {}, "2026-12-02", 0, {"r7", "r6", "r5", "r4", "r3", "r2"}},
      {"since a time", "", {}, "2026-12-02T10:30:00.000Z", 0, {"r7", "r6", "r5", "r4", "r3"}},
      {"unit and MMSI", "QB-0002", X, "", 0, {"r3"}},
      {"unit and date", "QB-0001", {}, "2026-12-02", 0, {"r5", "r2"}},
      {"the newest two", "", {}, "", 2, {"r7", "r6"}},
      {"the newest of one unit", "QB-0002", {}, "", 1, {"r6"}},
      {"an unknown unit", "QB-0003", {}, "", 0, {}},
  };
  for (const auto& Case : Cases) {
    THistoryFilter Filter;
    Filter.Serial = Case.Serial;
    Filter.MMSI = Case.MMSI;
    Filter.SinceUtc = Case.SinceUtc;
    Filter.Limit = Case.Limit;
    EXPECT_EQ(Uuids(FRegister.History(Filter)), Case.Expected) << Case.Name;
  }
}

TEST_F(RegisterContentsTest, UnitsShowWhatTheirNewestRecordsSay) {
  TUnitSummary Second;
  Second.Serial = "QB-0002";
  Second.PartNo = "AT-200";
  Second.HW_Version = "2.1";
  Second.SW_Version = "3.2";  // the update's, as the reset reported none
  Second.MMSI = X;            // the write's; the update and the reset show no configuration
  Second.Name = "SOUTH MOLE";
  Second.LastTimeUtc = "2026-12-03T09:30:00.000Z";
  Second.LastTechnician = "cy";
  Second.LastAction = uaFactoryReset;
  Second.LastSuccess = true;
  Second.AccuVoltage = 11.9;
  Second.AccuLevel = 40;
  TUnitSummary First;
  First.Serial = "QB-0001";
  First.PartNo = "AT-100";
  First.HW_Version = "1.0";
  First.SW_Version = "3.1";
  First.MMSI = Y;  // what the last read found
  First.Name = "NORTH PIER";
  First.LastTimeUtc = "2026-12-03T09:30:00.000Z";
  First.LastTechnician = "cy";
  First.LastAction = uaRead;
  First.LastSuccess = true;
  First.AccuVoltage = 12.1;  // the newest battery report had no level
  EXPECT_EQ(FRegister.Units(), (std::vector<TUnitSummary>{Second, First}));

  const auto Serials = [&](const QString& AFilter) {
    std::vector<std::string> Result;
    for (const TUnitSummary& Unit : FRegister.Units(AFilter)) Result.push_back(Unit.Serial);
    return Result;
  };
  using TSerials = std::vector<std::string>;
  EXPECT_EQ(Serials(QStringLiteral("-0001")), TSerials{"QB-0001"});
  EXPECT_EQ(Serials(QStringLiteral(" north ")), TSerials{"QB-0001"});
  EXPECT_EQ(Serials(QStringLiteral("2000001")), TSerials{"QB-0002"});
  EXPECT_EQ(Serials(QStringLiteral("qb-")), (TSerials{"QB-0002", "QB-0001"}));
  EXPECT_EQ(Serials(QStringLiteral("old name")), TSerials{}) << "a former name";
}

// Save's slot question reads of each unit only its newest configuration and the newest place it was heard:
// a newer air check at no place (91°, 181° is AIS for "not available") leaves the older place standing.
TEST_F(RegisterContentsTest, SlotPlanRecordsAreEachUnitsNewestConfigurationAndPlace) {
  const auto Heard = [](const char* AUuid, const char* ATime, std::int32_t ALatitude,
                        std::int32_t ALongitude) {
    TUnitRecord R = Record(AUuid, ATime, "QB-0001", uaAirCheck);
    R.Before = Config(Y, "NORTH PIER");
    R.AirHeard = TAirHeard{};
    R.AirHeard->Latitude = ALatitude;
    R.AirHeard->Longitude = ALongitude;
    return R;
  };
  ASSERT_TRUE(FRegister.Add(Heard("r8", "2026-12-02T12:00:00.000Z", 32400000, 6000000)));
  // Newer, but its configuration is the same, so the read stays the newest that shows one.
  TUnitRecord Nowhere = Heard("r9", "2026-12-03T09:00:00.000Z", AIS_LAT_NA, AIS_LON_NA);
  ASSERT_TRUE(FRegister.Add(Nowhere));
  const auto Ids = [](TRegister& ARegister) {
    std::vector<std::string> Result;
    for (const TUnitRecord& R : ARegister.SlotPlanRecords()) Result.push_back(R.Uuid);
    return Result;
  };
  EXPECT_EQ(Ids(FRegister), (std::vector<std::string>{"r5", "r8", "r3"}));

  // A file of the same layout made before the air checks had an index of their own gains it when first
  // read, and the answer stays the same.
  const QString Index = QStringLiteral("SELECT name FROM sqlite_schema WHERE name = 'records_air_checks'");
  EXPECT_EQ(TRawFile(Path()).Column(Index), QStringList{"records_air_checks"});
  EXPECT_EQ(TRawFile(Path()).Exec(QStringLiteral("DROP INDEX records_air_checks")), QString());
  TRegister Reopened(Path());
  EXPECT_EQ(Ids(Reopened), (std::vector<std::string>{"r5", "r8", "r3"}));
  EXPECT_EQ(TRawFile(Path()).Column(Index), QStringList{"records_air_checks"});
}

}  // namespace
}  // namespace tidewren

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
