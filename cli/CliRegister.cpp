/*
 * Runs the commands that read or set up the unit register, and gives other commands the
 * TCliRegister they record through. Its constructor opens the local register and adds a sync
 * object only when an address is known, so Sync returns a report only in that case. Register and
 * server errors are collected and printed by Report, which Sync calls at its end. The Run
 * functions print their results and return the exit code.
 */
#include "cli/CliRegister.h"

#include <QDateTime>
#include <QStringList>
#include <cstdio>

#include "cli/CliSession.h"
#include "link/uQB.WireText.h"
#include "records/uQB.RecordFormat.h"
#include "records/uQB.RecordStamp.h"
#include "settings/uQB.Settings.h"

namespace tidewren {

namespace {

QString Text(const std::string& ABytes) {
  return FromDeviceText(ABytes);
}

// Absent and empty differ: absent falls back to the stored setting, while an empty value switches
// the server off for this run, whatever the setting says.
std::optional<QString> g_ServerOption;

QString Waiting(const TWaiting& AWaiting) {
  if (AWaiting.Count == 0) return QStringLiteral("none");
  return QStringLiteral("%1 record%2 since %3")
      .arg(AWaiting.Count)
      .arg(AWaiting.Count == 1 ? "" : "s")
      .arg(Text(AWaiting.OldestUtc));
}

// A new laptop's first sync fetches the whole team's history, which takes minutes: say what is going on
// rather than sit silent before the work the user asked for.
TSyncStep Progress() {
  // The closure carries its own clock in Last, which is why it is mutable. It starts at the time
  // of the call, so a sync shorter than five seconds prints no progress at all.
  return [Last = QDateTime::currentDateTimeUtc()](std::string_view AStep, const TSyncReport& ASoFar) mutable {
    const QDateTime Now = QDateTime::currentDateTimeUtc();
    if (Last.msecsTo(Now) < 5000) return;
    Last = Now;
    if (AStep == "pulled")
      PrintErr(QStringLiteral("Register server: %1 records received so far…").arg(ASoFar.Pulled));
    else if (AStep == "marked")
      PrintErr(QStringLiteral("Register server: %1 records sent so far…").arg(ASoFar.Pushed));
  };
}

}  // namespace

void SetRegisterServerOption(const QString& AUri) {
  g_ServerOption = AUri.trimmed();
}

QString RegisterServerForRun() {
  return g_ServerOption ? *g_ServerOption : RegisterServer();
}

TCliRegister::TCliRegister() : FRegister(RegisterPath()) {
  const QString Server = RegisterServerForRun();
  // Needs FRegister, which the initializer list has opened by now. FSync stays null without a
  // server, and the other methods test for that.
  if (!Server.isEmpty()) FSync = std::make_unique<TRegisterSync>(FRegister, Server);
}

TCliRegister::~TCliRegister() = default;

void TCliRegister::Report() {
  const QString Notice = FRegister.TakeNotice();
  if (!Notice.isEmpty()) PrintErr(QStringLiteral("Register: %1").arg(Notice));
  const QString Error = FRegister.TakeError();
  if (!Error.isEmpty())
    PrintErr(QStringLiteral("Register: %1; the record waits and the work goes on.").arg(Error));
  const QString ServerError = FSync ? FSync->TakeError() : QString();
  if (!ServerError.isEmpty()) PrintErr(QStringLiteral("Register server: %1").arg(ServerError));
}

std::optional<TSyncReport> TCliRegister::Sync() {
  std::optional<TSyncReport> Synced;
  if (FSync) {
    Synced = FSync->Sync(Progress());
    if (!Synced->Notice.isEmpty()) PrintErr(QStringLiteral("Register server: %1").arg(Synced->Notice));
  }
  Report();
  return Synced;
}

// A failed store is reported before the sync starts, so its message comes ahead of anything the
// server causes. The sync runs whether or not the store succeeded.
void TCliRegister::Add(const TUnitRecord& ARecord) {
  FRegister.Add(ARecord);
  Report();
  Sync();
}

std::optional<TUnitRecord> TCliRegister::OtherHolderOf(std::int32_t AMMSI, const std::string& ASerial,
                                                       bool& AChecked) {
  // A colleague may have given this MMSI to a unit since the last sync.
  if (const std::optional<TSyncReport> Synced = Sync(); Synced && !Synced->Completed) {
    QString Said = LocalOnlyCheckText(Text(Synced->LastSyncUtc));
    Said[0] = Said[0].toUpper();
    PrintErr(Said);
  }
  std::optional<TUnitRecord> Holder = FRegister.CurrentHolderOf(AMMSI);
  // Asked straight after the query and before Report calls TakeError, so it tells how this query
  // went.
  AChecked = FRegister.LastError().isEmpty();
  Report();
  // An empty result has two meanings: with AChecked true no other unit holds the MMSI, with
  // AChecked false nobody knows.
  if (!AChecked || !Holder) return std::nullopt;
  // The unit being written may hold it already: rewriting its own MMSI is no duplicate.
  if (!ASerial.empty() && Holder->Serial == ASerial) return std::nullopt;
  return Holder;
}

int RunHistory(const THistoryArgs& AArgs) {
  TCliRegister Register;
  Register.Sync();
  THistoryFilter Filter;
  Filter.Serial = AArgs.Serial;
  Filter.MMSI = AArgs.MMSI;
  Filter.SinceUtc = AArgs.Since;
  // The sync comes first, so the team's new records are in the answer. A failed sync does not stop
  // the command; only an error of the local register does.
  const std::vector<TUnitRecord> Records = Register.Register().History(Filter);
  if (!Register.Register().LastError().isEmpty()) {
    PrintErr(QStringLiteral("Register: %1").arg(Register.Register().LastError()));
    return exDevice;
  }
  if (AArgs.Json) {
    std::fputs(UnitRecordsJson(Records).constData(), stdout);
    std::fflush(stdout);
    return exOK;
  }
  if (AArgs.Csv) {
    PrintOut(UnitRecordCsvHeader());
    for (const TUnitRecord& R : Records) PrintOut(UnitRecordCsvRow(R));
    return exOK;
  }
  // Goes to standard error, so a script that reads standard output gets nothing rather than a
  // sentence.
  if (Records.empty()) PrintErr(QStringLiteral("No records."));
  for (const TUnitRecord& R : Records) {
    const std::optional<TStaticValues>& Config = ShownConfiguration(R);
    // All six values are filled in by one call, so a percent sign inside a serial or a name is not
    // taken for a placeholder. The MMSI column is 9 wide, enough for 999999999.
    QString Line =
        QStringLiteral("%1  %2  %3  %4  %5  %6")
            .arg(Text(R.TimeUtc), FromRecordText(std::string(RecordActionName(R))).leftJustified(15),
                 (R.Success ? QStringLiteral("ok") : QStringLiteral("FAILED")).leftJustified(6),
                 Text(R.Serial).leftJustified(10),
                 (Config ? QString::number(Config->MMSI) : QString()).leftJustified(9),
                 FromRecordText(R.Technician));
    const QString Changed = UnitRecordChanges(R).join(QStringLiteral("; "));
    if (!Changed.isEmpty()) Line += QStringLiteral("  ") + Changed;
    if (!R.Success && !R.Reason.empty())
      Line += QStringLiteral("  (") + FromRecordText(R.Reason) + QLatin1Char(')');
    const QStringList OutOfRange = UnitRecordOutOfRange(R);
    if (!OutOfRange.isEmpty())
      Line += QStringLiteral("  [out of range: %1]").arg(OutOfRange.join(QStringLiteral(", ")));
    // Whatever another program put in a record reaches the terminal as text, never as its commands.
    PrintOut(PrintableText(Line));
  }
  return exOK;
}

int RunSetTechnician(const QString& AName) {
  if (AName.trimmed().isEmpty()) {
    PrintErr(QStringLiteral("tidewren-cli: the technician needs a name"));
    return exUsage;
  }
  if (!SetTechnician(AName)) {
    PrintErr(QStringLiteral("The setting could not be stored."));
    return exDevice;
  }
  PrintErr(QStringLiteral("Technician: %1").arg(Technician()));
  return exOK;
}

int RunSetRegisterServer(const QString& AUri) {
  // Only an address with content is checked; an empty one is the way to remove the server and goes
  // straight to the setting.
  if (!AUri.trimmed().isEmpty()) {
    const TServerAddress Address = ParseServerAddress(AUri);
    if (!Address.Error.isEmpty()) {
      PrintErr(Address.Error);
      return exUsage;
    }
  }
  if (!SetRegisterServer(AUri)) {
    PrintErr(QStringLiteral("The setting could not be stored."));
    return exDevice;
  }
  // Reads the setting back, so the message shows what is in force and not what was typed.
  const QString Server = RegisterServer();
  PrintErr(Server.isEmpty() ? QStringLiteral("Register server: none; the register stays on this computer.")
                            : QStringLiteral("Register server: %1").arg(Server));
  return exOK;
}

int RunRegisterStatus() {
  TCliRegister Register;
  TRegisterSync* Sync = Register.Server();
  if (Sync == nullptr) {
    PrintOut(QStringLiteral("Register server: none (set RegisterServer, or give --register-server URI)"));
    return exOK;
  }
  // Status is asked without a sync before it, so the count of waiting records is not changed by
  // the question itself.
  const TSyncReport Status = Sync->Status(true);
  PrintOut(QStringLiteral("Register server: %1").arg(Sync->Server()));
  PrintOut(
      QStringLiteral("Reachable: %1").arg(Status.Reached ? QStringLiteral("yes") : QStringLiteral("no")));
  if (!Status.Reached) PrintOut(QStringLiteral("Why: %1").arg(Status.Error));
  PrintOut(QStringLiteral("Waiting: %1").arg(Waiting(Status.Waiting)));
  PrintOut(QStringLiteral("Last sync: %1")
               .arg(Status.LastSyncUtc.empty() ? QStringLiteral("never") : Text(Status.LastSyncUtc)));
  return Status.Reached ? exOK : exDevice;
}

int RunRegisterSync() {
  TCliRegister Register;
  // Has to come before the sync below, whose result is dereferenced without a test: Sync returns a
  // value only when there is a server.
  if (Register.Server() == nullptr) {
    PrintErr(
        QStringLiteral("tidewren-cli: no register server is set (set RegisterServer, or give "
                       "--register-server URI)"));
    return exUsage;
  }
  // The failure, if any, is told on the way as in every other command.
  const TSyncReport Report = *Register.Sync();
  PrintOut(QStringLiteral("Sent %1, received %2; waiting: %3")
               .arg(Report.Pushed)
               .arg(Report.Pulled)
               .arg(Waiting(Report.Waiting)));
  return Report.Completed ? exOK : exDevice;
}

}  // namespace tidewren
