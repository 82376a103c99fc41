#include "cli/CliRegister.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdio>

#include "cli/CliSession.h"
#include "link/uQB.RecordStamp.h"
#include "link/uQB.Settings.h"
#include "link/uQB.WireText.h"

namespace tidewren {

namespace {

QString Text(const std::string& ABytes) {
  return FromDeviceText(ABytes);
}

QJsonObject ValuesJson(const TStaticValues& AValues) {
  return QJsonObject{{"mmsi", AValues.MMSI},
                     {"name", Text(std::string(SignificantAtoNName(AValues.Name)))},
                     {"type", AValues.Typ},
                     {"utc_min_a", AValues.UTC_Min_A},
                     {"slot_a", AValues.StartSlot_A},
                     {"interval_a", AValues.Interval_A},
                     {"utc_min_b", AValues.UTC_Min_B},
                     {"slot_b", AValues.StartSlot_B},
                     {"interval_b", AValues.Interval_B}};
}

QJsonObject RecordJson(const TUnitRecord& R) {
  QJsonObject Object{{"uuid", Text(R.Uuid)},
                     {"time", Text(R.TimeUtc)},
                     {"technician", Text(R.Technician)},
                     {"host", Text(R.Host)},
                     {"port", Text(R.Port)},
                     {"serial", Text(R.Serial)},
                     {"part", Text(R.PartNo)},
                     {"hw_version", Text(R.HW_Version)},
                     {"sw_version", Text(R.SW_Version)},
                     {"action", Text(std::string(UnitActionName(R.Action)))},
                     {"success", R.Success},
                     {"reason", Text(R.Reason)}};
  Object["before"] = R.Before ? QJsonValue(ValuesJson(*R.Before)) : QJsonValue();
  Object["after"] = R.After ? QJsonValue(ValuesJson(*R.After)) : QJsonValue();
  Object["battery_voltage"] = R.AccuVoltage ? QJsonValue(*R.AccuVoltage) : QJsonValue();
  Object["battery_level"] = R.AccuLevel ? QJsonValue(*R.AccuLevel) : QJsonValue();
  if (R.Action == uaFirmwareUpdate) {
    Object["update_file"] = Text(R.UpdateFile);
    Object["update_version"] = Text(R.UpdateVersion);
    Object["update_sha256"] = Text(R.UpdateSha256);
  }
  return Object;
}

// What changed, in the panel's words: "MMSI: 992111111 → 992111222; Name: ..."
QString Changes(const TUnitRecord& R) {
  if (!R.Before || !R.After) return {};
  QStringList Parts;
  for (const TStaticDiff& Diff : ConfigurationChanges(*R.Before, *R.After))
    Parts << QStringLiteral("%1: %2 → %3").arg(Text(Diff.Field), Text(Diff.Written), Text(Diff.Held));
  return Parts.join(QStringLiteral("; "));
}

QString CsvField(QString AText) {
  if (AText.contains(QLatin1Char(',')) || AText.contains(QLatin1Char('"')) ||
      AText.contains(QLatin1Char('\n'))) {
    AText.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + AText + QLatin1Char('"');
  }
  return AText;
}

QString Optional(const std::optional<std::int32_t>& AValue) {
  return AValue ? QString::number(*AValue) : QString();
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

TUnitRecord CliUnitRecord(TUnitAction AAction, const QString& APort, const TAtoN& AtoN) {
  TUnitRecord Record = StampedUnitRecord(AAction, APort);
  Record.Serial = AtoN.SNO();
  Record.PartNo = AtoN.PartNo();
  Record.HW_Version = AtoN.HW_version();
  Record.SW_Version = AtoN.FW_Version();
  return Record;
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
    QJsonArray List;
    for (const TUnitRecord& R : Records) List.append(RecordJson(R));
    std::fputs(QJsonDocument(List).toJson(QJsonDocument::Indented).constData(), stdout);
    std::fflush(stdout);
    return exOK;
  }
  if (AArgs.Csv) {
    PrintOut(
        QStringLiteral("time,action,success,serial,mmsi_before,mmsi_after,name_after,technician,host,port,"
                       "sw_version,battery_voltage,battery_level,reason,changes,uuid"));
    for (const TUnitRecord& R : Records) {
      const QStringList Row = {Text(R.TimeUtc),
                               Text(std::string(UnitActionName(R.Action))),
                               R.Success ? QStringLiteral("yes") : QStringLiteral("no"),
                               Text(R.Serial),
                               R.Before ? QString::number(R.Before->MMSI) : QString(),
                               R.After ? QString::number(R.After->MMSI) : QString(),
                               R.After ? Text(std::string(SignificantAtoNName(R.After->Name))) : QString(),
                               Text(R.Technician),
                               Text(R.Host),
                               Text(R.Port),
                               Text(R.SW_Version),
                               R.AccuVoltage ? QString::number(*R.AccuVoltage, 'f', 2) : QString(),
                               Optional(R.AccuLevel),
                               Text(R.Reason),
                               Changes(R),
                               Text(R.Uuid)};
      QStringList Fields;
      for (const QString& Field : Row) Fields << CsvField(Field);
      PrintOut(Fields.join(QLatin1Char(',')));
    }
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
    const QString Changed = Changes(R);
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
