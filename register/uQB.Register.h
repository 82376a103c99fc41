// The unit register: every completed operation leaves one record in an SQLite file that only grows. The
// register never holds up the work it records: a file that cannot be opened or written is reported once
// and the operation goes on, and a record that could not be stored waits in memory for the next chance.
//
// Wire text (serial, part, versions, the AtoN's name) is bytes, as everywhere in the core, and crosses
// into Qt as Latin-1 (like link/'s wire text): every byte string comes back exactly as it was added. What
// people and the system named (technician, host, port, reason, update file) is UTF-8 and goes into the
// file as Unicode text (register_columns). Every record is kept as it came, one of an action this
// version does not know included; such a record and values out of range count for no unit's
// configuration or battery.
//
// One TRegister per thread that uses it: Qt's database connections belong to the thread that opened them.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/uQB.UnitRecord.h"

namespace tidewren {

// Every condition set narrows the history; the default is the whole register. Set the fields by name:
// GCC 12 warns about designated initializers that leave some out, and warnings are errors here.
struct THistoryFilter {
  std::string Serial;                // empty: every unit
  std::optional<std::int32_t> MMSI;  // held before or after the operation
  std::string SinceUtc;   // records at or after this ISO 8601 time; a date alone ("2026-12-01") works
  std::size_t Limit = 0;  // the newest this many; 0 for all
};

// One unit as the register knows it now, from its newest records.
struct TUnitSummary {
  std::string Serial;
  std::string PartNo;
  std::string HW_Version;
  // The firmware it runs: the newer of the last version it reported and the last update that succeeded.
  std::string SW_Version;
  // From the newest record that shows its configuration: the one after an operation, or the one a read
  // found. Absent when no record shows one.
  std::optional<std::int32_t> MMSI;
  std::string Name;
  std::string LastTimeUtc;  // its newest record of any kind
  std::string LastTechnician;
  TUnitAction LastAction = uaRead;
  bool LastSuccess = false;
  // From the newest record that has either.
  std::optional<double> AccuVoltage;
  std::optional<std::int32_t> AccuLevel;

  bool operator==(const TUnitSummary&) const = default;
};

// Whether the unit's serial number, name or MMSI contains the filter text, ignoring case and the blanks
// around it; every unit matches an empty one.
bool UnitMatches(const TUnitSummary& AUnit, const QString& AFilterText);

// A record as one side of a sync numbers it: the local file's sequence when it is pushed, the server's
// when it is pulled.
struct TNumberedRecord {
  std::int64_t Seq = 0;
  TUnitRecord Record;
};

// One fetch of the server's records, as the server's driver read them and the file takes them in: for each
// row in the server's order its number and then the values of register_columns::kColumns, nothing
// converted on the way (text stays Unicode, and a value this program would not show, such as a voltage
// that is not a number, arrives as it is).
struct TPulledBatch {
  static constexpr std::size_t kWidth = 37;  // the server's number and the 36 columns
  std::vector<QVariant> Values;              // Count * kWidth
  std::size_t Count = 0;
  std::int64_t LastSeq = 0;  // the server's number of the last row
  std::string LastUuid;      // and its identifier
};

// How far this file has got with one server.
struct TSyncMarks {
  std::int64_t PushedSeq = 0;  // every record made here up to this local number is on the server
  std::int64_t PulledSeq = 0;  // every server record up to this server number is here
  std::string PulledUuid;      // the server's record at PulledSeq, to notice a server that was rolled back
  std::string LastSyncUtc;     // the last sync that completed; empty before the first
};

// The records made here that a server has not confirmed yet.
struct TWaiting {
  std::size_t Count = 0;
  std::string OldestUtc;  // empty when none wait
};

class TRegister {
 public:
  static constexpr int kSchemaVersion = 3;

  // APath empty: register.sqlite at the application's data location, which depends on the application
  // and organisation names; set them before. Nothing is opened until the first use.
  explicit TRegister(QString APath = {});
  virtual ~TRegister();
  TRegister(const TRegister&) = delete;
  TRegister& operator=(const TRegister&) = delete;

  static QString DefaultPath();
  const QString& Path() const { return FPath; }

  // True when the record is on disk (committed with a full sync) by the time this returns. Otherwise it
  // waits in memory and is stored before the next one, or by Flush(); a record the file refuses for good
  // (an identifier that already names another record) is dropped and reported.
  bool Add(const TUnitRecord& ARecord);
  // Stores the records in one transaction, after whatever is pending; true when all of them are on disk.
  bool AddAll(const std::vector<TUnitRecord>& ARecords);
  // True when nothing is left waiting.
  bool Flush();
  std::size_t Pending() const { return FPending.size(); }

  // Newest first. The queries store what is pending first; on failure they return nothing and report.
  std::vector<TUnitRecord> History(const THistoryFilter& AFilter = {});
  // Every unit with a serial number, the most recently serviced first. A filter text keeps the units
  // whose serial number, name or MMSI contains it, ignoring case.
  std::vector<TUnitSummary> Units(const QString& AFilterText = {});
  // Which unit holds this MMSI now, as its newest record that shows a configuration: among the units
  // whose newest configuration shows the MMSI, the one that got it last. A unit that has since been
  // given another MMSI holds it no more. Absent when no unit does.
  std::optional<TUnitRecord> CurrentHolderOf(std::int32_t AMMSI);
  // What the slot plan needs of each unit and no more: its newest record that shows its configuration,
  // and its newest air check that heard it at a place on the globe; newest first. Save asks this before
  // every write, so it costs the units, not their years of records.
  std::vector<TUnitRecord> SlotPlanRecords();

  // For the sync with a team's server (TRegisterSync). AServerId is the server's own identity, AServer
  // the address it was reached at, shown in the status. Each returns absent, or false, on failure and
  // reports it as every other use does.
  std::optional<TSyncMarks> SyncMarks(const QString& AServerId);
  // The records made here after local number AAfter, oldest first, at most ALimit; records that came
  // from a server are never sent back. ALastSeen is the last local number read.
  std::optional<std::vector<TNumberedRecord>> Unsent(std::int64_t AAfter, std::size_t ALimit,
                                                     std::int64_t& ALastSeen);
  // The server has committed the records made here up to local number ASeq.
  bool MarkPushed(const QString& AServerId, const QString& AServer, std::int64_t ASeq);
  // Stores the server's records this file lacks (by identifier) and moves the pull mark to the batch's
  // last number in the same transaction, so that a pull cut off at any point repeats only what was
  // not yet stored. Returns how many were new here.
  //
  // The transaction stays open for the next batch unless ACommit: each commit writes every index page
  // the batch touched, and the identifier's keys are random, so small commits would write the whole index
  // again and again. Whatever is still open is committed by CommitPulled, by any other write, and when
  // the register closes; a failure rolls back to the last commit, records and mark alike.
  std::optional<std::size_t> StorePulled(const QString& AServerId, const QString& AServer,
                                         const TPulledBatch& ABatch, bool ACommit = true);
  bool CommitPulled();
  // Ends a pull: commits what is open and builds the reading indexes a first pull went without.
  bool FinishPull();
  // Starts the sync with this server over: everything made here is sent again (the server keeps each
  // record once) and everything on the server is fetched again (this file keeps each record once).
  bool ResetSyncMarks(const QString& AServerId, const QString& AServer);
  bool MarkSynced(const QString& AServerId, const QString& AServer, const QString& ANowUtc);
  // What waits for the server at this address, and when it was last synced (empty: never).
  std::optional<TWaiting> Waiting(const QString& AServer);
  std::string LastSyncUtc(const QString& AServer);

  // Why the register last failed; empty while it works.
  const QString& LastError() const { return FLastError; }
  // The failure to tell the user, once: after it has been taken, a register that keeps failing stays
  // quiet until it has worked again. Empty when there is nothing new to tell.
  QString TakeError();
  // What happened to a damaged file, to tell the user once: where it went and that a new register began.
  const QString& Notice() const { return FNotice; }
  QString TakeNotice();

  // Whether the last opening read the whole file for damage (see OpenFile).
  bool CheckedWholeFile() const { return FCheckedWholeFile; }
  // Beside the file: what it was when this program last closed it, and when it was last read whole.
  static QString CheckMarkPath(const QString& APath) { return APath + QStringLiteral("-checked"); }

 protected:
  // Moves a file of the register; a test sees here what is still open at that moment.
  virtual bool RenameFile(const QString& AFrom, const QString& ATo);
  // The time, UTC milliseconds; a test moves it on by days.
  virtual qint64 NowUtcMs() const;

 private:
  enum TOpenResult : std::uint8_t { orOpen, orDamaged, orFailed };

  bool EnsureOpen();
  TOpenResult OpenFile();
  // Closes the file and drops Qt's connection to it, so that nothing in this process holds it.
  void CloseConnection();
  bool MoveAside();
  bool PrepareSchema();
  // A check of every page costs a second per million records, so it is made only when the file is not
  // as this program left it (its size or modification time changed since the last clean close: another
  // program, a crash, or damage on disk), or when a day has passed since the last one.
  bool NeedsWholeCheck() const;
  void WriteCheckMark() const;
  // Stores FPending in one transaction and says of each whether it is on disk now; those on disk and
  // those refused for good leave FPending.
  std::vector<bool> StorePending();
  // The records ASql selects (kColumns, with AValues bound), or none with the reason kept.
  std::vector<TUnitRecord> RecordsFrom(const QString& ASql, const QVariantList& AValues);
  // Flushes and opens the file, with the indexes reading needs built if a pull left them out.
  bool OpenForReading();
  // How many of the indexes that only reading needs the file lacks (see StorePulled), and building them;
  // the reason when that failed.
  int MissingReadingIndexes();
  std::optional<QString> BuildReadingIndexes();
  bool EnsureSyncState(QSqlQuery& AQuery, const QString& AServerId, const QString& AServer);
  // One change of a server's sync state ("column = ?, ..." with its values), in a transaction of its own.
  bool UpdateSyncState(const QString& AServerId, const QString& AServer, const QString& ASet,
                       const QVariantList& AValues);
  void Failed(const QString& AText);
  void Worked();

  QString FPath;
  QString FConnection;
  QSqlDatabase FDb;
  bool FOpen = false;
  bool FCheckedWholeFile = false;
  qint64 FLastWholeCheckMs = 0;  // when the file was last read whole, by this program or an earlier run
  std::vector<TUnitRecord> FPending;
  QString FLastError;
  bool FFailing = false;
  bool FErrorToTell = false;
  QString FNotice;
  bool FNoticeToTell = false;
  bool FPullOpen = false;  // a pull's transaction is open (see StorePulled)
};

}  // namespace tidewren
