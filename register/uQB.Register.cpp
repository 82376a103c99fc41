#include "register/uQB.Register.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

#include "register/uQB.RegisterColumns.h"

namespace tidewren {

using register_columns::BindRecord;
using register_columns::Bytes;
using register_columns::kColumnCount;
using register_columns::kColumns;
using register_columns::RecordAt;
using register_columns::Text;

namespace {

// SQLite's primary result codes that mean the file itself is broken, not that it is busy, missing or
// forbidden; only these move a file aside.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteConstraint = 19;
constexpr int kSqliteNotADatabase = 26;

// The current layout. A migration brings an older file to the same columns in the same order.
constexpr char kCreateRecords[] = R"(CREATE TABLE records (
  seq INTEGER PRIMARY KEY,
  uuid TEXT NOT NULL UNIQUE CHECK (uuid <> ''),
  time_utc TEXT NOT NULL,
  technician TEXT NOT NULL,
  host TEXT NOT NULL,
  port TEXT NOT NULL,
  serial TEXT NOT NULL,
  part_no TEXT NOT NULL,
  hw_version TEXT NOT NULL,
  sw_version TEXT NOT NULL,
  action TEXT NOT NULL,
  success INTEGER NOT NULL CHECK (success IN (0, 1)),
  reason TEXT NOT NULL,
  before_mmsi INTEGER,
  before_name TEXT,
  before_type INTEGER,
  before_utc_min_a INTEGER,
  before_start_slot_a INTEGER,
  before_interval_a INTEGER,
  before_utc_min_b INTEGER,
  before_start_slot_b INTEGER,
  before_interval_b INTEGER,
  after_mmsi INTEGER,
  after_name TEXT,
  after_type INTEGER,
  after_utc_min_a INTEGER,
  after_start_slot_a INTEGER,
  after_interval_a INTEGER,
  after_utc_min_b INTEGER,
  after_start_slot_b INTEGER,
  after_interval_b INTEGER,
  accu_voltage REAL,
  accu_level INTEGER,
  update_file TEXT NOT NULL DEFAULT '',
  update_version TEXT NOT NULL DEFAULT '',
  update_sha256 TEXT NOT NULL DEFAULT '',
  server_seq INTEGER,
  air_heard TEXT NOT NULL DEFAULT ''
))";

// The indexes only reading needs: the history, the list of units, the MMSI guard and the slot plan. A pull
// into an empty file stores the team's history without them and builds them at its end, which takes half
// the time of keeping them row by row; whatever reads first builds any that are missing (a pull killed
// midway), so no reader ever walks the whole file once per unit.
// The air checks' index (for the newest place each unit was heard) is younger than layout 3 and of no
// meaning to the records themselves, so a file of that layout gains it the same way rather than through
// a new layout, which an older Tidewren would refuse to open.
struct TReadingIndex {
  const char* Name;
  const char* Create;
};
constexpr TReadingIndex kReadingIndexes[] = {
    {"records_by_time", "CREATE INDEX IF NOT EXISTS records_by_time ON records (time_utc)"},
    {"records_by_serial", "CREATE INDEX IF NOT EXISTS records_by_serial ON records (serial, time_utc)"},
    {"records_by_mmsi_before", "CREATE INDEX IF NOT EXISTS records_by_mmsi_before ON records (before_mmsi)"},
    {"records_by_mmsi_after", "CREATE INDEX IF NOT EXISTS records_by_mmsi_after ON records (after_mmsi)"},
    {"records_air_checks",
     "CREATE INDEX IF NOT EXISTS records_air_checks ON records (serial, time_utc) WHERE action = "
     "'air-check'"},
};

// A REPLACE deletes without firing delete triggers, hence a guard on inserts.
constexpr char kCreateNoReplaceGuard[] =
    "CREATE TRIGGER IF NOT EXISTS records_no_replace BEFORE INSERT ON records "
    "WHEN EXISTS (SELECT 1 FROM records WHERE uuid = NEW.uuid OR seq = NEW.seq) BEGIN "
    "SELECT RAISE(ABORT, 'the unit register is append-only: a record is never replaced'); END";

// Indexes and guards every version has; a migration ends by (re)creating whichever are missing. The
// guards refuse in the database itself what the class never does, so that no bug and no other program
// using the file can rewrite the history.
constexpr const char* kEnsureIndexesAndGuards[] = {
    // What waits for the server, without walking every record that came from it.
    "CREATE INDEX IF NOT EXISTS records_unsent ON records (seq) WHERE server_seq IS NULL",
    // How far this file and each server it was synced with have got, by the server's own identity, so
    // that a server rebuilt under the same address is synced afresh.
    "CREATE TABLE IF NOT EXISTS sync_state (server_id TEXT PRIMARY KEY, server TEXT NOT NULL, "
    "pushed_seq INTEGER NOT NULL DEFAULT 0, pulled_seq INTEGER NOT NULL DEFAULT 0, "
    "pulled_uuid TEXT NOT NULL DEFAULT '', "
    "last_sync_utc TEXT NOT NULL DEFAULT '')",
    "CREATE TRIGGER IF NOT EXISTS records_no_update BEFORE UPDATE ON records BEGIN "
    "SELECT RAISE(ABORT, 'the unit register is append-only: a record is never changed'); END",
    "CREATE TRIGGER IF NOT EXISTS records_no_delete BEFORE DELETE ON records BEGIN "
    "SELECT RAISE(ABORT, 'the unit register is append-only: a record is never deleted'); END",
    kCreateNoReplaceGuard,
};

// Migrations[v] takes a file of version v to version v + 1. Version 0 is the first layout, written before
// the file carried a version: the records without the firmware update's file.
// Version 1 is the register before it was shared: it gains the server's number of each record that came
// from the team's server (empty for the records made here).
// Version 2 is the register before air checks: it gains what an air check heard besides MMSI, name and
// type (register_columns::AirHeardColumn).
const std::vector<std::vector<const char*>> kMigrations = {
    {
        "ALTER TABLE records ADD COLUMN update_file TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE records ADD COLUMN update_version TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE records ADD COLUMN update_sha256 TEXT NOT NULL DEFAULT ''",
    },
    {
        "ALTER TABLE records ADD COLUMN server_seq INTEGER",
    },
    {
        "ALTER TABLE records ADD COLUMN air_heard TEXT NOT NULL DEFAULT ''",
    },
};
static_assert(TRegister::kSchemaVersion == 3, "a new schema version needs its migration");

constexpr char kNewestFirst[] = " ORDER BY time_utc DESC, seq DESC";

// The serial numbers one index step each, not by reading the whole index: a list of the units costs what
// the units cost, not what their years of records do. Ends with the comma before the next table.
constexpr char kEachSerial[] =
    "WITH RECURSIVE serials(serial) AS (SELECT MIN(serial) FROM records WHERE serial > '' UNION ALL "
    "SELECT (SELECT MIN(serial) FROM records WHERE serial > s.serial) FROM serials AS s "
    "WHERE s.serial IS NOT NULL), ";

// The newest record of the unit s.serial that meets AAndCondition (" AND ...", or nothing), found through
// the serial number's index.
QString NewestOfSerial(const QString& AAndCondition) {
  return QStringLiteral(
             "(SELECT seq FROM records r WHERE r.serial = s.serial%1 ORDER BY r.time_utc DESC, r.seq DESC "
             "LIMIT 1)")
      .arg(AAndCondition);
}

// The record shows the unit's configuration: the values after the operation, or those a read found. An
// air check's after is what was on the air, and its before what the unit stores (ShownConfiguration). The
// MMSI it shows follows the same rule. A newer program's action says nothing this one could vouch for,
// and neither does an MMSI out of range or a time that is no time.
constexpr char kShowsConfiguration[] =
    "(((after_mmsi BETWEEN 1 AND 999999999 AND action IN ('write', 'firmware-update', 'identity-write', "
    "'factory-reset', 'read')) OR "
    "(action IN ('read', 'air-check') AND before_mmsi BETWEEN 1 AND 999999999)) AND "
    "time_utc GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]*')";
constexpr char kShownMMSI[] =
    "CASE WHEN after_mmsi IS NOT NULL AND action <> 'air-check' THEN after_mmsi ELSE before_mmsi END";
// The record tells which firmware the unit runs.
constexpr char kShowsFirmware[] =
    "(sw_version <> '' OR (action = 'firmware-update' AND success = 1 AND update_version <> ''))";

std::atomic<unsigned> g_Connections{0};

int PrimaryCode(const QSqlError& AError) {
  bool ok = false;
  const int Code = AError.nativeErrorCode().toInt(&ok);
  return ok ? (Code & 0xFF) : 0;
}

bool IsDamage(const QSqlError& AError) {
  const int Code = PrimaryCode(AError);
  return Code == kSqliteCorrupt || Code == kSqliteNotADatabase;
}

QString Why(const QSqlError& AError) {
  const QString Text = AError.databaseText().isEmpty() ? AError.text() : AError.databaseText();
  return Text.isEmpty() ? QStringLiteral("unknown error") : Text;
}

}  // namespace

TRegister::TRegister(QString APath)
    : FPath(APath.isEmpty() ? DefaultPath() : std::move(APath)),
      FConnection(QStringLiteral("tidewren-register-%1").arg(g_Connections.fetch_add(1))) {}

TRegister::~TRegister() {
  CommitPulled();
  // A register that works again by now still gets what waited.
  if (!FPending.empty() && FOpen) StorePending();
  CloseConnection();
}

void TRegister::CloseConnection() {
  if (!FDb.isValid()) return;
  const bool WasOpen = FOpen;
  FOpen = false;
  FDb.close();
  // The last handle goes before the name: Qt keeps a connection that is still referenced.
  FDb = QSqlDatabase();
  QSqlDatabase::removeDatabase(FConnection);
  // Only after the close: the last connection to go writes the log back into the file.
  if (WasOpen) WriteCheckMark();
}

qint64 TRegister::NowUtcMs() const {
  return QDateTime::currentMSecsSinceEpoch();
}

namespace {

constexpr qint64 kWholeCheckEveryMs = 24LL * 60 * 60 * 1000;

// Size and modification time in milliseconds, as Qt reads them on both systems (the C++ library's clock
// for files has whole seconds on Windows).
std::optional<std::pair<std::uintmax_t, std::int64_t>> FileStamp(const QString& APath) {
  const QFileInfo Info(APath);
  if (!Info.exists()) return std::nullopt;
  return std::make_pair(static_cast<std::uintmax_t>(Info.size()),
                        static_cast<std::int64_t>(Info.lastModified().toMSecsSinceEpoch()));
}

struct TCheckMark {
  std::uintmax_t Size = 0;
  std::int64_t MTime = 0;
  qint64 CheckedMs = 0;
};

std::optional<TCheckMark> ReadCheckMark(const QString& APath) {
  QFile File(TRegister::CheckMarkPath(APath));
  if (!File.open(QIODevice::ReadOnly)) return std::nullopt;
  const QList<QByteArray> Fields = File.read(256).trimmed().split(' ');
  if (Fields.size() != 4 || Fields[0] != "tidewren-register-check-1") return std::nullopt;
  TCheckMark Mark;
  bool Ok[3] = {false, false, false};
  Mark.Size = Fields[1].toULongLong(&Ok[0]);
  Mark.MTime = Fields[2].toLongLong(&Ok[1]);
  Mark.CheckedMs = Fields[3].toLongLong(&Ok[2]);
  if (!Ok[0] || !Ok[1] || !Ok[2]) return std::nullopt;
  return Mark;
}

}  // namespace

bool TRegister::NeedsWholeCheck() const {
  const std::optional<TCheckMark> Mark = ReadCheckMark(FPath);
  const auto Stamp = FileStamp(FPath);
  if (!Mark || !Stamp) return true;
  if (Mark->Size != Stamp->first || Mark->MTime != Stamp->second) return true;
  const qint64 Now = NowUtcMs();
  // A clock set back is no reason to trust the file for longer.
  return Now - Mark->CheckedMs >= kWholeCheckEveryMs || Now < Mark->CheckedMs;
}

void TRegister::WriteCheckMark() const {
  if (FLastWholeCheckMs == 0) return;
  const auto Stamp = FileStamp(FPath);
  if (!Stamp) return;
  // Written in place and small: a mark torn by a crash does not parse, and the next opening checks.
  QFile File(CheckMarkPath(FPath));
  if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  File.write(QByteArray("tidewren-register-check-1 ") +
             QByteArray::number(static_cast<qulonglong>(Stamp->first)) + ' ' +
             QByteArray::number(static_cast<qlonglong>(Stamp->second)) + ' ' +
             QByteArray::number(FLastWholeCheckMs) + '\n');
}

bool TRegister::RenameFile(const QString& AFrom, const QString& ATo) {
  return QFile::rename(AFrom, ATo);
}

QString TRegister::DefaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
         QStringLiteral("/register.sqlite");
}

bool TRegister::Add(const TUnitRecord& ARecord) {
  FPending.push_back(ARecord);
  return StorePending().back();
}

bool TRegister::AddAll(const std::vector<TUnitRecord>& ARecords) {
  if (ARecords.empty()) return Flush();
  FPending.insert(FPending.end(), ARecords.begin(), ARecords.end());
  const std::vector<bool> Stored = StorePending();
  for (std::size_t i = Stored.size() - ARecords.size(); i < Stored.size(); ++i)
    if (!Stored[i]) return false;
  return true;
}

bool TRegister::Flush() {
  if (!FPending.empty()) StorePending();
  return FPending.empty();
}

std::vector<bool> TRegister::StorePending() {
  std::vector<bool> Stored(FPending.size(), false);
  if (!EnsureOpen() || !CommitPulled()) return Stored;

  QSqlQuery Query(FDb);
  if (!Query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
    Failed(QStringLiteral("The unit register %1 cannot be written: %2").arg(FPath, Why(Query.lastError())));
    return Stored;
  }
  const QString Insert = QStringLiteral("INSERT INTO records (%1) VALUES (?%2)")
                             .arg(QLatin1String(kColumns), QStringLiteral(", ?").repeated(kColumnCount - 1));
  std::vector<bool> Refused(FPending.size(), false);
  QString Refusal;
  Query.prepare(Insert);
  for (std::size_t i = 0; i < FPending.size(); ++i) {
    BindRecord(Query, FPending[i]);
    if (Query.exec()) {
      Stored[i] = true;
      continue;
    }
    const QSqlError Error = Query.lastError();
    if (PrimaryCode(Error) != kSqliteConstraint) {
      QSqlQuery(FDb).exec(QStringLiteral("ROLLBACK"));
      std::fill(Stored.begin(), Stored.end(), false);
      Failed(QStringLiteral("The unit register %1 cannot be written: %2").arg(FPath, Why(Error)));
      return Stored;
    }
    // The identifier is taken. A record added twice (a retry after a failure the file had in fact
    // survived) is stored; a different record under the same identifier can never be, and would hold
    // back every record after it.
    QSqlQuery Same(FDb);
    Same.prepare(QStringLiteral("SELECT %1 FROM records WHERE uuid = ?").arg(QLatin1String(kColumns)));
    Same.addBindValue(Text(FPending[i].Uuid));
    if (Same.exec() && Same.next() && RecordAt(Same) == FPending[i]) {
      Stored[i] = true;
    } else {
      Refused[i] = true;
      Refusal = QStringLiteral("The unit register %1 refused the record %2 of %3: %4")
                    .arg(FPath, Text(FPending[i].Uuid), Text(FPending[i].TimeUtc), Why(Error));
    }
  }
  if (!Query.exec(QStringLiteral("COMMIT"))) {
    const QString Reason = Why(Query.lastError());
    QSqlQuery(FDb).exec(QStringLiteral("ROLLBACK"));
    std::fill(Stored.begin(), Stored.end(), false);
    Failed(QStringLiteral("The unit register %1 cannot be written: %2").arg(FPath, Reason));
    return Stored;
  }

  std::vector<TUnitRecord> Left;
  for (std::size_t i = 0; i < FPending.size(); ++i)
    if (!Stored[i] && !Refused[i]) Left.push_back(std::move(FPending[i]));
  FPending = std::move(Left);
  if (Refusal.isEmpty()) {
    Worked();
  } else {
    // Each refusal is news: nothing the user does makes it go away.
    FFailing = false;
    Failed(Refusal);
  }
  return Stored;
}

std::vector<TUnitRecord> TRegister::History(const THistoryFilter& AFilter) {
  if (!OpenForReading()) return {};

  QStringList Conditions;
  QVariantList Values;
  if (!AFilter.Serial.empty()) {
    Conditions << QStringLiteral("serial = ?");
    Values << Text(AFilter.Serial);
  }
  if (AFilter.MMSI) {
    Conditions << QStringLiteral("(before_mmsi = ? OR after_mmsi = ?)");
    Values << *AFilter.MMSI << *AFilter.MMSI;
  }
  if (!AFilter.SinceUtc.empty()) {
    Conditions << QStringLiteral("time_utc >= ?");
    Values << Text(AFilter.SinceUtc);
  }
  QString Sql = QStringLiteral("SELECT %1 FROM records").arg(QLatin1String(kColumns));
  if (!Conditions.isEmpty()) Sql += QStringLiteral(" WHERE ") + Conditions.join(QStringLiteral(" AND "));
  Sql += QLatin1String(kNewestFirst);
  if (AFilter.Limit > 0) Sql += QStringLiteral(" LIMIT %1").arg(AFilter.Limit);

  return RecordsFrom(Sql, Values);
}

std::vector<TUnitRecord> TRegister::RecordsFrom(const QString& ASql, const QVariantList& AValues) {
  std::vector<TUnitRecord> Records;
  QSqlQuery Query(FDb);
  Query.setForwardOnly(true);
  Query.prepare(ASql);
  for (const QVariant& Value : AValues) Query.addBindValue(Value);
  if (!Query.exec()) {
    Failed(QStringLiteral("The unit register %1 cannot be read: %2").arg(FPath, Why(Query.lastError())));
    return Records;
  }
  while (Query.next())
    if (std::optional<TUnitRecord> Record = RecordAt(Query)) Records.push_back(std::move(*Record));
  Worked();
  return Records;
}

bool UnitMatches(const TUnitSummary& AUnit, const QString& AFilterText) {
  const QString Filter = AFilterText.trimmed();
  return Filter.isEmpty() || Text(AUnit.Serial).contains(Filter, Qt::CaseInsensitive) ||
         Text(AUnit.Name).contains(Filter, Qt::CaseInsensitive) ||
         (AUnit.MMSI && QString::number(*AUnit.MMSI).contains(Filter));
}

std::vector<TUnitSummary> TRegister::Units(const QString& AFilterText) {
  std::vector<TUnitSummary> Units;
  if (!OpenForReading()) return Units;

  const QString Sql =
      QStringLiteral(
          "%5units AS (SELECT s.serial, %1 AS last_seq, %2 AS configuration_seq, %3 AS battery_seq, "
          "%4 AS firmware_seq FROM serials AS s WHERE s.serial IS NOT NULL) "
          "SELECT u.serial, l.part_no, l.hw_version, l.time_utc, l.technician, l.action, l.success, "
          "CASE WHEN c.action <> 'air-check' THEN c.after_mmsi END, c.after_name, c.before_mmsi, "
          "c.before_name, "
          "b.accu_voltage, b.accu_level, "
          "f.sw_version, f.action, f.success, f.update_version "
          "FROM units u JOIN records l ON l.seq = u.last_seq "
          "LEFT JOIN records c ON c.seq = u.configuration_seq "
          "LEFT JOIN records b ON b.seq = u.battery_seq "
          "LEFT JOIN records f ON f.seq = u.firmware_seq "
          "ORDER BY l.time_utc DESC, l.seq DESC")
          .arg(NewestOfSerial(QString()),
               NewestOfSerial(QStringLiteral(" AND ") + QLatin1String(kShowsConfiguration)),
               NewestOfSerial(
                   QStringLiteral(" AND (accu_voltage BETWEEN 0 AND 100 OR accu_level BETWEEN 0 AND 100) AND "
                                  "action IN ('read', 'write', 'firmware-update', 'identity-write', "
                                  "'factory-reset', 'air-check')")),
               NewestOfSerial(QStringLiteral(" AND ") + QLatin1String(kShowsFirmware)),
               QLatin1String(kEachSerial));

  QSqlQuery Query(FDb);
  Query.setForwardOnly(true);
  if (!Query.exec(Sql)) {
    Failed(QStringLiteral("The unit register %1 cannot be read: %2").arg(FPath, Why(Query.lastError())));
    return Units;
  }
  const QString Filter = AFilterText.trimmed();
  while (Query.next()) {
    TUnitSummary Unit;
    Unit.Serial = Bytes(Query.value(0));
    Unit.PartNo = Bytes(Query.value(1));
    Unit.HW_Version = Bytes(Query.value(2));
    Unit.LastTimeUtc = Bytes(Query.value(3));
    Unit.LastTechnician = register_columns::Utf8Bytes(Query.value(4));
    Unit.LastAction = UnitActionFromName(Bytes(Query.value(5))).value_or(uaOther);
    Unit.LastSuccess = Query.value(6).toInt() != 0;
    if (!Query.value(7).isNull()) {
      Unit.MMSI = Query.value(7).toInt();
      Unit.Name = Bytes(Query.value(8));
    } else if (!Query.value(9).isNull()) {
      Unit.MMSI = Query.value(9).toInt();
      Unit.Name = Bytes(Query.value(10));
    }
    if (!Query.value(11).isNull()) Unit.AccuVoltage = Query.value(11).toDouble();
    if (!Query.value(12).isNull()) Unit.AccuLevel = Query.value(12).toInt();
    const bool Updated = Bytes(Query.value(14)) == UnitActionName(uaFirmwareUpdate) &&
                         Query.value(15).toInt() != 0 && !Query.value(16).toString().isEmpty();
    Unit.SW_Version = Bytes(Query.value(Updated ? 16 : 13));

    if (UnitMatches(Unit, Filter)) Units.push_back(std::move(Unit));
  }
  Worked();
  return Units;
}

std::vector<TUnitRecord> TRegister::SlotPlanRecords() {
  if (!OpenForReading()) return {};
  // Latitude and longitude in 1/10,000 minute; "not available" (91°, 181°) lies outside.
  const QString HeardSomewhere = QStringLiteral(
      " AND action = 'air-check' AND json_valid(air_heard) AND "
      "json_extract(air_heard, '$.latitude') BETWEEN -54000000 AND 54000000 AND "
      "json_extract(air_heard, '$.longitude') BETWEEN -108000000 AND 108000000");
  const QString Sql =
      QLatin1String(kEachSerial) +
      QStringLiteral(
          "units AS (SELECT %1 AS configuration_seq, %2 AS position_seq FROM serials AS s "
          "WHERE s.serial IS NOT NULL) "
          "SELECT %3 FROM records WHERE seq IN (SELECT configuration_seq FROM units UNION "
          "SELECT position_seq FROM units)%4")
          .arg(NewestOfSerial(QStringLiteral(" AND ") + QLatin1String(kShowsConfiguration)),
               NewestOfSerial(HeardSomewhere), QLatin1String(kColumns), QLatin1String(kNewestFirst));
  return RecordsFrom(Sql, {});
}

std::optional<TUnitRecord> TRegister::CurrentHolderOf(std::int32_t AMMSI) {
  if (!OpenForReading()) return std::nullopt;

  // The candidates are the units that ever showed the MMSI; of each, only the newest configuration
  // counts.
  const QString Sql =
      QStringLiteral(
          "SELECT %1 FROM records WHERE seq IN (SELECT (SELECT seq FROM records r "
          "WHERE r.serial = c.serial AND %2 ORDER BY r.time_utc DESC, r.seq DESC LIMIT 1) "
          "FROM (SELECT DISTINCT serial FROM records WHERE (before_mmsi = ? OR after_mmsi = ?) "
          "AND serial <> '') AS c) AND %3 = ?%4 LIMIT 1")
          .arg(QLatin1String(kColumns), QLatin1String(kShowsConfiguration), QLatin1String(kShownMMSI),
               QLatin1String(kNewestFirst));
  QSqlQuery Query(FDb);
  Query.setForwardOnly(true);
  Query.prepare(Sql);
  Query.addBindValue(AMMSI);
  Query.addBindValue(AMMSI);
  Query.addBindValue(AMMSI);
  if (!Query.exec()) {
    Failed(QStringLiteral("The unit register %1 cannot be read: %2").arg(FPath, Why(Query.lastError())));
    return std::nullopt;
  }
  Worked();
  if (!Query.next()) return std::nullopt;
  return RecordAt(Query);
}

bool TRegister::EnsureSyncState(QSqlQuery& AQuery, const QString& AServerId, const QString& AServer) {
  AQuery.prepare(QStringLiteral(
      "INSERT INTO sync_state (server_id, server) VALUES (?, ?) "
      "ON CONFLICT (server_id) DO UPDATE SET server = excluded.server WHERE server <> excluded.server"));
  AQuery.addBindValue(AServerId);
  AQuery.addBindValue(AServer);
  return AQuery.exec();
}

std::optional<TSyncMarks> TRegister::SyncMarks(const QString& AServerId) {
  Flush();
  if (!EnsureOpen()) return std::nullopt;
  QSqlQuery Query(FDb);
  Query.prepare(QStringLiteral(
      "SELECT pushed_seq, pulled_seq, last_sync_utc, pulled_uuid FROM sync_state WHERE server_id = ?"));
  Query.addBindValue(AServerId);
  if (!Query.exec()) {
    Failed(QStringLiteral("The unit register %1 cannot be read: %2").arg(FPath, Why(Query.lastError())));
    return std::nullopt;
  }
  Worked();
  TSyncMarks Marks;
  if (Query.next()) {
    Marks.PushedSeq = Query.value(0).toLongLong();
    Marks.PulledSeq = Query.value(1).toLongLong();
    Marks.LastSyncUtc = Bytes(Query.value(2));
    Marks.PulledUuid = Bytes(Query.value(3));
  }
  return Marks;
}

std::optional<std::vector<TNumberedRecord>> TRegister::Unsent(std::int64_t AAfter, std::size_t ALimit,
                                                              std::int64_t& ALastSeen) {
  ALastSeen = AAfter;
  Flush();
  if (!EnsureOpen()) return std::nullopt;
  QSqlQuery Query(FDb);
  Query.setForwardOnly(true);
  Query.prepare(QStringLiteral("SELECT seq, %1 FROM records WHERE server_seq IS NULL AND seq > ? "
                               "ORDER BY seq LIMIT ?")
                    .arg(QLatin1String(kColumns)));
  Query.addBindValue(static_cast<qlonglong>(AAfter));
  Query.addBindValue(static_cast<qulonglong>(ALimit));
  if (!Query.exec()) {
    Failed(QStringLiteral("The unit register %1 cannot be read: %2").arg(FPath, Why(Query.lastError())));
    return std::nullopt;
  }
  std::vector<TNumberedRecord> Records;
  while (Query.next()) {
    TNumberedRecord Numbered;
    Numbered.Seq = Query.value(0).toLongLong();
    ALastSeen = std::max(ALastSeen, Numbered.Seq);
    // A row this program cannot read would hold back every record after it.
    std::optional<TUnitRecord> Record = RecordAt(Query, 1);
    if (!Record) continue;
    Numbered.Record = std::move(*Record);
    Records.push_back(std::move(Numbered));
  }
  Worked();
  return Records;
}

bool TRegister::UpdateSyncState(const QString& AServerId, const QString& AServer, const QString& ASet,
                                const QVariantList& AValues) {
  if (!EnsureOpen() || !CommitPulled()) return false;
  QSqlQuery Query(FDb);
  bool Done = Query.exec(QStringLiteral("BEGIN IMMEDIATE")) && EnsureSyncState(Query, AServerId, AServer);
  if (Done) {
    Query.prepare(QStringLiteral("UPDATE sync_state SET %1 WHERE server_id = ?").arg(ASet));
    for (const QVariant& Value : AValues) Query.addBindValue(Value);
    Query.addBindValue(AServerId);
    Done = Query.exec() && Query.exec(QStringLiteral("COMMIT"));
  }
  if (!Done) {
    const QString Reason = Why(Query.lastError());
    QSqlQuery(FDb).exec(QStringLiteral("ROLLBACK"));
    Failed(QStringLiteral("The unit register %1 cannot be written: %2").arg(FPath, Reason));
    return false;
  }
  Worked();
  return true;
}

bool TRegister::MarkPushed(const QString& AServerId, const QString& AServer, std::int64_t ASeq) {
  // Two programs on this computer may push at once; the mark only moves forward.
  return UpdateSyncState(AServerId, AServer, QStringLiteral("pushed_seq = MAX(pushed_seq, ?)"),
                         {static_cast<qlonglong>(ASeq)});
}

std::optional<std::size_t> TRegister::StorePulled(const QString& AServerId, const QString& AServer,
                                                  const TPulledBatch& ABatch, bool ACommit) {
  if (!FPullOpen) Flush();
  if (!EnsureOpen()) return std::nullopt;
  QSqlQuery Query(FDb);
  QSqlQuery Store(FDb);
  const auto Fail = [&](const QSqlError& AError) -> std::optional<std::size_t> {
    const QString Reason = Why(AError);
    Query = QSqlQuery();
    Store = QSqlQuery();
    QSqlQuery(FDb).exec(QStringLiteral("ROLLBACK"));
    FPullOpen = false;
    Failed(QStringLiteral("The unit register %1 cannot be written: %2").arg(FPath, Reason));
    return std::nullopt;
  };
  if (!FPullOpen) {
    // The guard against replacing looks every row up by identifier and number once more, which costs a
    // pull of a team's history a third of its time. The pull itself never replaces (it adds only what is
    // not there), and it holds the write lock: nobody else writes until the commit, which brings the guard
    // back, and nobody reads a state without it.
    if (!Query.exec(QStringLiteral("BEGIN IMMEDIATE"))) return Fail(Query.lastError());
    FPullOpen = true;
    if (!Query.exec(QStringLiteral("DROP TRIGGER IF EXISTS records_no_replace")))
      return Fail(Query.lastError());
    // A new laptop's first sync brings the team's whole history into an empty file: its reading indexes
    // are built once at the end (FinishPull), not row by row. Asked inside the write lock, so that no
    // record comes in between.
    if (!Query.exec(QStringLiteral("SELECT NOT EXISTS (SELECT 1 FROM records)")) || !Query.next())
      return Fail(Query.lastError());
    if (Query.value(0).toBool()) {
      for (const TReadingIndex& Index : kReadingIndexes)
        if (!Query.exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(Index.Name))))
          return Fail(Query.lastError());
    }
  }
  if (!EnsureSyncState(Query, AServerId, AServer)) return Fail(Query.lastError());
  // The server's rows in its order, one statement each, which stores the row unless its identifier is
  // here already: the records this file pushed come back with the others. Without the guard this is
  // cheaper than gathering a batch in a table of its own and moving it over in one statement.
  // Bound by name: Qt makes up a name for each positional value anew, which costs more than the value.
  static const std::vector<QString> Names = [] {
    std::vector<QString> List;
    for (std::size_t i = 0; i < TPulledBatch::kWidth; ++i) List.push_back(QStringLiteral(":v%1").arg(i));
    return List;
  }();
  static const QString Insert =
      QStringLiteral("INSERT INTO records (server_seq, %1) VALUES (%2) ON CONFLICT (uuid) DO NOTHING")
          .arg(QLatin1String(kColumns), QStringList(Names.begin(), Names.end()).join(QStringLiteral(", ")));
  if (!Store.prepare(Insert)) return Fail(Store.lastError());
  std::size_t Added = 0;
  for (std::size_t Row = 0; Row < ABatch.Count; ++Row) {
    for (std::size_t Column = 0; Column < TPulledBatch::kWidth; ++Column) {
      const QVariant& Value = ABatch.Values[Row * TPulledBatch::kWidth + Column];
      // SQLite stores a NaN as NULL, which would read as "no voltage measured": the text keeps what the
      // server holds, and the history shows it as out of range.
      if (Value.typeId() == QMetaType::Double && !std::isfinite(Value.toDouble()))
        Store.bindValue(Names[Column], Value.toString());
      else
        Store.bindValue(Names[Column], Value);
    }
    if (!Store.exec()) return Fail(Store.lastError());
    Added += static_cast<std::size_t>(std::max(0, Store.numRowsAffected()));
  }
  Query.prepare(QStringLiteral(
      "UPDATE sync_state SET pulled_uuid = CASE WHEN ? >= pulled_seq THEN ? ELSE pulled_uuid END, "
      "pulled_seq = MAX(pulled_seq, ?) WHERE server_id = ?"));
  Query.addBindValue(static_cast<qlonglong>(ABatch.LastSeq));
  Query.addBindValue(Text(ABatch.LastUuid));
  Query.addBindValue(static_cast<qlonglong>(ABatch.LastSeq));
  Query.addBindValue(AServerId);
  if (!Query.exec()) return Fail(Query.lastError());
  if (ACommit && !CommitPulled()) return std::nullopt;
  Worked();
  return Added;
}

bool TRegister::CommitPulled() {
  if (!FPullOpen) return true;
  FPullOpen = false;
  QSqlQuery Query(FDb);
  if (Query.exec(QLatin1String(kCreateNoReplaceGuard)) && Query.exec(QStringLiteral("COMMIT"))) return true;
  const QString Reason = Why(Query.lastError());
  QSqlQuery(FDb).exec(QStringLiteral("ROLLBACK"));
  Failed(QStringLiteral("The unit register %1 cannot be written: %2").arg(FPath, Reason));
  return false;
}

bool TRegister::FinishPull() {
  if (!CommitPulled()) return false;
  if (MissingReadingIndexes() == 0) return true;
  if (const std::optional<QString> Why = BuildReadingIndexes()) {
    Failed(QStringLiteral("The unit register %1 cannot be written: %2").arg(FPath, *Why));
    return false;
  }
  return true;
}

int TRegister::MissingReadingIndexes() {
  static const QString Count = [] {
    QStringList Names;
    for (const TReadingIndex& Index : kReadingIndexes)
      Names << QStringLiteral("'%1'").arg(QLatin1String(Index.Name));
    return QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name IN (%1)")
        .arg(Names.join(','));
  }();
  QSqlQuery Query(FDb);
  // SQLite keeps the schema in memory: the usual case costs next to nothing.
  if (!Query.exec(Count) || !Query.next()) return 0;
  return static_cast<int>(std::size(kReadingIndexes)) - Query.value(0).toInt();
}

bool TRegister::OpenForReading() {
  Flush();
  if (!EnsureOpen()) return false;
  // A file that cannot be written to (a colleague's, read-only) is read without them: slow, not wrong.
  if (MissingReadingIndexes() > 0) BuildReadingIndexes();
  return true;
}

std::optional<QString> TRegister::BuildReadingIndexes() {
  QSqlQuery Query(FDb);
  // Building an index sorts all its keys: in memory that would grow with the register, so SQLite's sorter
  // goes to a temporary file beyond its cache.
  Query.exec(QStringLiteral("PRAGMA temp_store = FILE"));
  std::optional<QString> Failure;
  for (const TReadingIndex& Index : kReadingIndexes) {
    // One index per transaction: a record the window adds meanwhile waits for one at most.
    if (!Query.exec(QStringLiteral("BEGIN IMMEDIATE")) || !Query.exec(QLatin1String(Index.Create)) ||
        !Query.exec(QStringLiteral("COMMIT"))) {
      Failure = Why(Query.lastError());
      QSqlQuery(FDb).exec(QStringLiteral("ROLLBACK"));
      break;
    }
  }
  Query.exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
  return Failure;
}

bool TRegister::ResetSyncMarks(const QString& AServerId, const QString& AServer) {
  return UpdateSyncState(AServerId, AServer,
                         QStringLiteral("pushed_seq = 0, pulled_seq = 0, pulled_uuid = ''"), {});
}

bool TRegister::MarkSynced(const QString& AServerId, const QString& AServer, const QString& ANowUtc) {
  return UpdateSyncState(AServerId, AServer, QStringLiteral("last_sync_utc = ?"), {ANowUtc});
}

std::optional<TWaiting> TRegister::Waiting(const QString& AServer) {
  Flush();
  if (!EnsureOpen()) return std::nullopt;
  // The newest server under this address is the one a sync would reach; before any, everything made
  // here waits.
  QSqlQuery Query(FDb);
  Query.prepare(QStringLiteral(
      "SELECT COUNT(*), MIN(time_utc) FROM records WHERE server_seq IS NULL AND seq > COALESCE("
      "(SELECT pushed_seq FROM sync_state WHERE server = ? ORDER BY rowid DESC LIMIT 1), 0)"));
  Query.addBindValue(AServer);
  if (!Query.exec() || !Query.next()) {
    Failed(QStringLiteral("The unit register %1 cannot be read: %2").arg(FPath, Why(Query.lastError())));
    return std::nullopt;
  }
  Worked();
  TWaiting Waiting;
  Waiting.Count = static_cast<std::size_t>(Query.value(0).toLongLong());
  if (Waiting.Count > 0) Waiting.OldestUtc = Bytes(Query.value(1));
  return Waiting;
}

std::string TRegister::LastSyncUtc(const QString& AServer) {
  if (!EnsureOpen()) return {};
  QSqlQuery Query(FDb);
  Query.prepare(QStringLiteral("SELECT MAX(last_sync_utc) FROM sync_state WHERE server = ?"));
  Query.addBindValue(AServer);
  if (!Query.exec() || !Query.next()) return {};
  return Bytes(Query.value(0));
}

QString TRegister::TakeError() {
  if (!FErrorToTell) return {};
  FErrorToTell = false;
  return FLastError;
}

QString TRegister::TakeNotice() {
  if (!FNoticeToTell) return {};
  FNoticeToTell = false;
  return FNotice;
}

void TRegister::Failed(const QString& AText) {
  FLastError = AText;
  if (!FFailing) FErrorToTell = true;
  FFailing = true;
}

void TRegister::Worked() {
  FFailing = false;
  FErrorToTell = false;
  FLastError.clear();
}

bool TRegister::EnsureOpen() {
  if (FOpen) return true;
  TOpenResult Result = OpenFile();
  if (Result == orDamaged) {
    if (!MoveAside()) return false;
    Result = OpenFile();
    if (Result == orDamaged) {
      FDb.close();
      Failed(QStringLiteral("The unit register %1 is damaged again after a new one was started").arg(FPath));
      return false;
    }
  }
  if (Result != orOpen) return false;
  if (!PrepareSchema()) {
    FDb.close();
    return false;
  }
  FOpen = true;
  return true;
}

TRegister::TOpenResult TRegister::OpenFile() {
  const QString Folder = QFileInfo(FPath).absolutePath();
  if (!QDir().mkpath(Folder)) {
    Failed(QStringLiteral("The unit register %1 cannot be opened: the folder %2 cannot be made")
               .arg(FPath, Folder));
    return orFailed;
  }
  if (!FDb.isValid()) {
    FDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
    if (!FDb.isValid()) {
      Failed(
          QStringLiteral("The unit register %1 cannot be opened: Qt's SQLite driver (QSQLITE, Debian package "
                         "libqt6sql6-sqlite) is missing")
              .arg(FPath));
      return orFailed;
    }
    FDb.setDatabaseName(FPath);
  }
  if (!FDb.open()) {
    const QSqlError Error = FDb.lastError();
    Failed(QStringLiteral("The unit register %1 cannot be opened: %2").arg(FPath, Why(Error)));
    return IsDamage(Error) ? orDamaged : orFailed;
  }

  // SQLite opens any file and says what it is only at the first statement; quick_check then reads every
  // page once, which is the price of noticing damage before a record is added to it. It is paid when
  // the file is not as this program left it, and once a day; the mark beside the file says which.
  QSqlQuery Query(FDb);
  FCheckedWholeFile = NeedsWholeCheck();
  if (!FCheckedWholeFile) {
    const std::optional<TCheckMark> Mark = ReadCheckMark(FPath);
    FLastWholeCheckMs = Mark ? Mark->CheckedMs : 0;
    // The schema is read at every opening all the same: a file that is not a database says so here.
    if (!Query.exec(QStringLiteral("SELECT count(*) FROM sqlite_schema"))) {
      const QSqlError Error = Query.lastError();
      Query = QSqlQuery();
      FDb.close();
      Failed(QStringLiteral("The unit register %1 cannot be opened: %2").arg(FPath, Why(Error)));
      return IsDamage(Error) ? orDamaged : orFailed;
    }
  } else if (!Query.exec(QStringLiteral("PRAGMA quick_check"))) {
    const QSqlError Error = Query.lastError();
    Query = QSqlQuery();
    FDb.close();
    Failed(QStringLiteral("The unit register %1 cannot be opened: %2").arg(FPath, Why(Error)));
    return IsDamage(Error) ? orDamaged : orFailed;
  }
  QStringList Problems;
  while (FCheckedWholeFile && Query.next()) Problems << Query.value(0).toString();
  if (FCheckedWholeFile && Problems != QStringList{QStringLiteral("ok")}) {
    Query = QSqlQuery();
    FDb.close();
    Failed(QStringLiteral("The unit register %1 is damaged: %2")
               .arg(FPath, Problems.join(QStringLiteral("; "))));
    return orDamaged;
  }
  if (FCheckedWholeFile) FLastWholeCheckMs = NowUtcMs();

  // A record reported as stored has reached the disk: the write-ahead log is synced at every commit.
  // A file system without shared memory for the log keeps the rollback journal, synced just the same.
  for (const char* Pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL"}) {
    if (!Query.exec(QLatin1String(Pragma))) {
      const QSqlError Error = Query.lastError();
      Query = QSqlQuery();
      FDb.close();
      Failed(QStringLiteral("The unit register %1 cannot be opened: %2").arg(FPath, Why(Error)));
      return IsDamage(Error) ? orDamaged : orFailed;
    }
  }
  // A record goes into six indexes, the identifier's among them, whose keys are random: with SQLite's
  // default 2 MiB of cache a pull of a team's history reads and writes the same index pages over and over
  // (it halves the time of a full pull). 32 MiB is a ceiling, not an allocation: a small register uses
  // what it has.
  QSqlQuery(FDb).exec(QStringLiteral("PRAGMA cache_size = -32768"));
  QSqlQuery(FDb).exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
  return orOpen;
}

bool TRegister::MoveAside() {
  // Windows refuses to rename a file that is open; the next open makes the connection afresh.
  CloseConnection();
  const QString Stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString Aside = FPath + QStringLiteral(".damaged-") + Stamp;
  for (int n = 2; QFileInfo::exists(Aside); ++n)
    Aside = FPath + QStringLiteral(".damaged-%1-%2").arg(Stamp).arg(n);
  if (!RenameFile(FPath, Aside)) {
    Failed(
        QStringLiteral("The unit register %1 is damaged and cannot be moved aside to %2").arg(FPath, Aside));
    return false;
  }
  // The log and its index belong to the damaged file: left here, SQLite would play the log into the
  // new one.
  for (const QString& Suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
    if (QFileInfo::exists(FPath + Suffix)) RenameFile(FPath + Suffix, Aside + Suffix);
  }
  QFile::remove(CheckMarkPath(FPath));
  FNotice =
      QStringLiteral("The unit register %1 was damaged; it was moved to %2 and a new register was started.")
          .arg(FPath, Aside);
  FNoticeToTell = true;
  return true;
}

bool TRegister::PrepareSchema() {
  QSqlQuery Query(FDb);
  const auto Version = [&]() -> int {
    return Query.exec(QStringLiteral("PRAGMA user_version")) && Query.next() ? Query.value(0).toInt() : -1;
  };
  const auto Fail = [&](const QString& AWhy) {
    Failed(QStringLiteral("The unit register %1 cannot be prepared: %2").arg(FPath, AWhy));
    QSqlQuery(FDb).exec(QStringLiteral("ROLLBACK"));
    return false;
  };

  // The usual case reads one number and the schema's list, and takes no lock.
  int Current = Version();
  if (Current == kSchemaVersion) return true;
  if (Current < 0) return Fail(Why(Query.lastError()));
  if (Current > kSchemaVersion) {
    return Fail(QStringLiteral("it was written by a newer Tidewren (layout %1; this one knows up to %2)")
                    .arg(Current)
                    .arg(kSchemaVersion));
  }
  // Another program may be preparing the same file; the lock makes one of them wait and find it done.
  if (!Query.exec(QStringLiteral("BEGIN IMMEDIATE"))) return Fail(Why(Query.lastError()));
  Current = Version();
  if (Current < 0) return Fail(Why(Query.lastError()));
  if (Current == kSchemaVersion) return Query.exec(QStringLiteral("COMMIT")) || Fail(Why(Query.lastError()));
  if (Current > kSchemaVersion) return Fail(QStringLiteral("it was written by a newer Tidewren"));

  if (!Query.exec(QStringLiteral("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'records'")))
    return Fail(Why(Query.lastError()));
  const bool Fresh = !Query.next();
  std::vector<const char*> Steps;
  if (Fresh) {
    Steps.push_back(kCreateRecords);
  } else {
    for (int v = Current; v < kSchemaVersion; ++v)
      Steps.insert(Steps.end(), kMigrations[static_cast<std::size_t>(v)].begin(),
                   kMigrations[static_cast<std::size_t>(v)].end());
  }
  Steps.insert(Steps.end(), std::begin(kEnsureIndexesAndGuards), std::end(kEnsureIndexesAndGuards));
  for (const TReadingIndex& Index : kReadingIndexes) Steps.push_back(Index.Create);
  for (const char* Step : Steps)
    if (!Query.exec(QLatin1String(Step))) return Fail(Why(Query.lastError()));
  if (!Query.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion)))
    return Fail(Why(Query.lastError()));
  if (!Query.exec(QStringLiteral("COMMIT"))) return Fail(Why(Query.lastError()));
  return true;
}

}  // namespace tidewren
