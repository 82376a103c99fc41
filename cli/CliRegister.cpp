#include "cli/CliRegister.h"

#include <QStringList>
#include <cstdio>

#include "cli/CliSession.h"
#include "link/uQB.RecordFormat.h"
#include "link/uQB.RecordStamp.h"
#include "link/uQB.Settings.h"
#include "link/uQB.WireText.h"

namespace tidewren {

namespace {

QString Text(const std::string& ABytes) {
  return FromDeviceText(ABytes);
}

}  // namespace

TCliRegister::TCliRegister() : FRegister(RegisterPath()) {}

void TCliRegister::Report() {
  const QString Notice = FRegister.TakeNotice();
  if (!Notice.isEmpty()) PrintErr(QStringLiteral("Register: %1").arg(Notice));
  const QString Error = FRegister.TakeError();
  if (!Error.isEmpty())
    PrintErr(QStringLiteral("Register: %1; the record waits and the work goes on.").arg(Error));
}

void TCliRegister::Add(const TUnitRecord& ARecord) {
  FRegister.Add(ARecord);
  Report();
}

std::optional<TUnitRecord> TCliRegister::OtherHolderOf(std::int32_t AMMSI, const std::string& ASerial,
                                                       bool& AChecked) {
  std::optional<TUnitRecord> Holder = FRegister.CurrentHolderOf(AMMSI);
  AChecked = FRegister.LastError().isEmpty();
  Report();
  if (!AChecked || !Holder) return std::nullopt;
  // The unit being written may hold it already: rewriting its own MMSI is no duplicate.
  if (!ASerial.empty() && Holder->Serial == ASerial) return std::nullopt;
  return Holder;
}

int RunHistory(const THistoryArgs& AArgs) {
  TCliRegister Register;
  THistoryFilter Filter;
  Filter.Serial = AArgs.Serial;
  Filter.MMSI = AArgs.MMSI;
  Filter.SinceUtc = AArgs.Since;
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
  if (Records.empty()) PrintErr(QStringLiteral("No records."));
  for (const TUnitRecord& R : Records) {
    const std::optional<TStaticValues>& Config = R.After ? R.After : R.Before;
    QString Line =
        QStringLiteral("%1  %2  %3  %4  %5  %6")
            .arg(Text(R.TimeUtc), Text(std::string(UnitActionName(R.Action))).leftJustified(15),
                 (R.Success ? QStringLiteral("ok") : QStringLiteral("FAILED")).leftJustified(6),
                 Text(R.Serial).leftJustified(10),
                 (Config ? QString::number(Config->MMSI) : QString()).leftJustified(9), Text(R.Technician));
    const QString Changed = UnitRecordChanges(R).join(QStringLiteral("; "));
    if (!Changed.isEmpty()) Line += QStringLiteral("  ") + Changed;
    if (!R.Success && !R.Reason.empty()) Line += QStringLiteral("  (") + Text(R.Reason) + QLatin1Char(')');
    PrintOut(Line);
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

}  // namespace tidewren
