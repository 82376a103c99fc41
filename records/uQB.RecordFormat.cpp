/*
 * Turns service records into what people and scripts read: JSON objects, CSV rows, lines
 * describing changes, and times and voltages for display. It also decides which values count as
 * out of range. Record strings first pass through one of two decoders, Text for wire bytes or
 * Named for UTF-8. JSON nests: UnitRecordsJson collects UnitRecordJson objects, which embed
 * StaticValuesJson and AirHeardJson. A CSV row takes its changes column from UnitRecordChanges and
 * sends its texts through CsvText before CsvField. No state is kept between calls.
 */
#include "records/uQB.RecordFormat.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>
#include <optional>

#include "codec/uQB.HiddenText.h"
#include "device/uQB.StaticData.h"
#include "link/uQB.WireText.h"

namespace tidewren {

namespace {

// For wire text, where each byte is one Latin-1 character. UTF-8 sent through here would come
// apart: "é", stored as C3 A9, would show as two characters.
QString Text(std::string_view ABytes) {
  return FromDeviceText(ABytes);
}

// What people and programs other than this one named.
QString Named(const std::string& AUtf8) {
  return FromRecordText(AUtf8);
}

// An action outside the known set keeps the word it arrived with, which is UTF-8 and so needs the
// other decoder.
QString ActionText(const TUnitRecord& R) {
  return R.Action == uaOther ? Named(R.OtherAction) : Text(UnitActionName(R.Action));
}

// Tests presence, not value: a level of 0 gives "0", and only an absent one gives an empty cell.
QString Optional(const std::optional<std::int32_t>& AValue) {
  return AValue ? QString::number(*AValue) : QString();
}

// Degrees from the message's 1/10,000 minute; null where the message said "not available".
QJsonValue Degrees(const std::optional<std::int32_t>& AValue, std::int32_t ANotAvailable) {
  if (!AValue || *AValue == ANotAvailable) return QJsonValue();
  // One degree is 60 minutes of 10,000 parts, so 54°19.3200' is stored as 32593200 and comes out
  // as 54.322.
  return static_cast<double>(*AValue) / 600000.0;
}

// A value that is present but false or 0 stays false or 0 in the JSON; null is kept for "not
// carried".
template <typename T>
QJsonValue OrNull(const std::optional<T>& AValue) {
  return AValue ? QJsonValue(*AValue) : QJsonValue();
}

// Nine decimal digits at most.
constexpr std::int32_t kMaxMMSI = 999999999;
constexpr std::size_t kMaxAtoNName = 34;
// Far beyond any name, host or reason this program writes, and short enough for a grid's cell.
constexpr qsizetype kMaxNamedText = 256;

// Both ends are included, so 0.0 and 100.0 pass; NaN and the infinities do not. The out-of-range
// list and the battery chart share this test and therefore agree.
bool VoltageInRange(double AVoltage) {
  return std::isfinite(AVoltage) && AVoltage >= 0.0 && AVoltage <= 100.0;
}

}  // namespace

// The size is passed along so that a NUL inside the text does not cut it short.
std::string ToRecordText(const QString& AText) {
  const QByteArray Utf8 = AText.toUtf8();
  return std::string(Utf8.constData(), static_cast<std::size_t>(Utf8.size()));
}

// Bytes that are not valid UTF-8 become replacement characters instead of failing, so a damaged
// record can still be shown and exported.
QString FromRecordText(const std::string& AUtf8) {
  return QString::fromUtf8(AUtf8.data(), static_cast<qsizetype>(AUtf8.size()));
}

QString PrintableText(const QString& AText) {
  QString Shown;
  Shown.reserve(AText.size());
  for (qsizetype i = 0; i < AText.size(); ++i) {
    char32_t Code = AText[i].unicode();
    // A character beyond U+FFFF takes two QChars (U+1F600 is D83D DE00) and must be judged as one
    // code. The bound check keeps a high surrogate at the very end from reading past the text; a
    // lone surrogate is judged by its own value.
    const bool Pair = QChar::isHighSurrogate(Code) && i + 1 < AText.size() && AText[i + 1].isLowSurrogate();
    if (Pair) Code = QChar::surrogateToUcs4(AText[i], AText[i + 1]);
    if (HiddenCharacter(Code)) {
      Shown += QString::fromStdString(HiddenCharacterText(Code));
    } else {
      Shown += AText[i];
      if (Pair) Shown += AText[i + 1];
    }
    // The low half was already handled with its partner; without this step it would be judged
    // again as a lone surrogate.
    if (Pair) ++i;
  }
  return Shown;
}

QString ShownVolts(double AVolts) {
  return Text(AccuVoltageText(ReportedAccuVoltage(AVolts))) + QStringLiteral(" V");
}

QStringList UnitRecordOutOfRange(const TUnitRecord& R) {
  QStringList Fields;
  // An empty time does not parse either, so it is reported too.
  if (!QDateTime::fromString(Text(R.TimeUtc), Qt::ISODateWithMs).isValid()) Fields << QStringLiteral("time");
  // Before and after are both checked but reported as one field; an absent configuration is not
  // out of range.
  const auto MMSIOut = [](const std::optional<TStaticValues>& AValues) {
    return AValues && (AValues->MMSI < 0 || AValues->MMSI > kMaxMMSI);
  };
  if (MMSIOut(R.Before) || MMSIOut(R.After)) Fields << QStringLiteral("MMSI");
  const auto NameOut = [](const std::optional<TStaticValues>& AValues) {
    return AValues && AValues->Name.size() > kMaxAtoNName;
  };
  if (NameOut(R.Before) || NameOut(R.After)) Fields << QStringLiteral("name");
  if (R.AccuVoltage && !VoltageInRange(*R.AccuVoltage)) Fields << QStringLiteral("battery voltage");
  if (R.AccuLevel && (*R.AccuLevel < 0 || *R.AccuLevel > 100)) Fields << QStringLiteral("battery level");
  // This array hides the helper Named inside the function, so the loop calls FromRecordText
  // directly.
  const std::pair<const char*, const std::string*> Named[] = {
      {"technician", &R.Technician},  {"host", &R.Host},         {"port", &R.Port}, {"reason", &R.Reason},
      {"update file", &R.UpdateFile}, {"action", &R.OtherAction}};
  // Length is counted after decoding, in UTF-16 units rather than bytes: 256 times "é" passes
  // although it takes 512 bytes, and 257 is reported.
  for (const auto& [Field, Value] : Named)
    if (FromRecordText(*Value).size() > kMaxNamedText) Fields << QLatin1String(Field);
  return Fields;
}

std::optional<std::pair<QDateTime, double>> BatteryPoint(const TUnitRecord& R) {
  // Presence is tested first, since the range test reads the value.
  if (!R.AccuVoltage || R.Action == uaOther || !VoltageInRange(*R.AccuVoltage)) return std::nullopt;
  const QDateTime Time = QDateTime::fromString(Text(R.TimeUtc), Qt::ISODateWithMs);
  if (!Time.isValid()) return std::nullopt;
  return std::make_pair(Time.toUTC(), *R.AccuVoltage);
}

QJsonObject AirHeardJson(const TAirHeard& AAir) {
  QJsonObject Object{{"latitude", Degrees(AAir.Latitude, AIS_LAT_NA)},
                     {"longitude", Degrees(AAir.Longitude, AIS_LON_NA)},
                     {"time_stamp", OrNull(AAir.TimeStamp)},
                     {"off_position", OrNull(AAir.OffPosition)},
                     {"virtual", OrNull(AAir.Virtual)},
                     {"status", AAir.Status ? QJsonValue(static_cast<int>(*AAir.Status)) : QJsonValue()}};
  // Outside page 7 the keys light, racon and alarm are left out altogether, unlike the fields
  // above, which are then null.
  if (AAir.Status && TAIS_AtoNStatus{*AAir.Status}.Page7()) {
    const TAIS_AtoNStatus Status{*AAir.Status};
    Object["light"] = Text(AIS_LightText(Status.Light()));
    Object["racon"] = Text(AIS_RaconText(Status.Racon()));
    Object["alarm"] = Status.Alarm();
  }
  return Object;
}

// Each flag stands for one group of values, and a cleared flag omits its keys rather than writing
// null, so a reader can tell "not read" from a value.
QJsonObject StaticValuesJson(const TStaticValues& AValues, bool AID, bool ACF, bool ACG, bool CBR) {
  QJsonObject Object;
  if (AID) Object["mmsi"] = AValues.MMSI;
  if (ACG) Object["name"] = Text(SignificantAtoNName(AValues.Name));
  if (ACF) Object["type"] = AValues.Typ;
  if (CBR) {
    Object["utc_min_a"] = AValues.UTC_Min_A;
    Object["slot_a"] = AValues.StartSlot_A;
    Object["interval_a"] = AValues.Interval_A;
    Object["utc_min_b"] = AValues.UTC_Min_B;
    Object["slot_b"] = AValues.StartSlot_B;
    Object["interval_b"] = AValues.Interval_B;
  }
  return Object;
}

// QJsonObject keeps its keys sorted, so the order of insertion here does not set the order in the
// output.
QJsonObject UnitRecordJson(const TUnitRecord& R) {
  QJsonObject Object{{"uuid", Text(R.Uuid)},
                     {"time", Text(R.TimeUtc)},
                     {"technician", Named(R.Technician)},
                     {"host", Named(R.Host)},
                     {"port", Named(R.Port)},
                     {"serial", Text(R.Serial)},
                     {"part", Text(R.PartNo)},
                     {"hw_version", Text(R.HW_Version)},
                     {"sw_version", Text(R.SW_Version)},
                     {"action", ActionText(R)},
                     {"success", R.Success},
                     {"reason", Named(R.Reason)}};
  Object["before"] = R.Before ? QJsonValue(StaticValuesJson(*R.Before)) : QJsonValue();
  // What an air check heard has no schedule: the broadcast does not carry it.
  const bool Schedule = R.Action != uaAirCheck;
  Object["after"] =
      R.After ? QJsonValue(StaticValuesJson(*R.After, true, true, true, Schedule)) : QJsonValue();
  Object["battery_voltage"] = R.AccuVoltage ? QJsonValue(*R.AccuVoltage) : QJsonValue();
  Object["battery_level"] = R.AccuLevel ? QJsonValue(*R.AccuLevel) : QJsonValue();
  // Records of other actions lack these keys entirely, so a script must test for the key and not
  // only for null.
  if (R.Action == uaFirmwareUpdate) {
    Object["update_file"] = Named(R.UpdateFile);
    Object["update_version"] = Text(R.UpdateVersion);
    Object["update_sha256"] = Text(R.UpdateSha256);
  }
  if (R.Action == uaAirCheck)
    Object["air_heard"] = R.AirHeard ? QJsonValue(AirHeardJson(*R.AirHeard)) : QJsonValue();
  return Object;
}

// The order given is kept, and no records give an empty array.
QByteArray UnitRecordsJson(const std::vector<TUnitRecord>& ARecords) {
  QJsonArray List;
  for (const TUnitRecord& R : ARecords) List.append(UnitRecordJson(R));
  return QJsonDocument(List).toJson(QJsonDocument::Indented);
}

QStringList UnitRecordChanges(const TUnitRecord& R) {
  QStringList Lines;
  // An air check returns here even when it heard nothing, so its before and after are never
  // compared as if something had been written.
  if (R.Action == uaAirCheck) {
    const std::string Heard = AirHeardText(R);
    if (!Heard.empty()) Lines << QStringLiteral("On the air: %1").arg(Text(Heard));
    return Lines;
  }
  if (!R.Before || !R.After) return Lines;
  // The arg call with three values fills all places in one pass, so a name that itself contains
  // "%2" is not taken for a place to fill.
  for (const TStaticDiff& Diff : ConfigurationChanges(*R.Before, *R.After))
    Lines << QStringLiteral("%1: %2 → %3").arg(Text(Diff.Field), Text(Diff.Written), Text(Diff.Held));
  return Lines;
}

// A spreadsheet runs a cell that begins with one of these as a formula.
QString CsvText(QString AText) {
  if (!AText.isEmpty() && QStringLiteral("=+-@").contains(AText[0])) AText.prepend(QLatin1Char('\''));
  return AText;
}

// Inner quotes are doubled before the outer pair is added, or the outer ones would be doubled too:
// 5" mast, new becomes "5"" mast, new".
QString CsvField(QString AText) {
  if (AText.contains(QLatin1Char(',')) || AText.contains(QLatin1Char('"')) ||
      AText.contains(QLatin1Char('\n')) || AText.contains(QLatin1Char('\r'))) {
    AText.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + AText + QLatin1Char('"');
  }
  return AText;
}

// The names must stay in step with the list in UnitRecordCsvRow, position by position; nothing
// checks this.
QString UnitRecordCsvHeader() {
  return QStringLiteral(
      "time,action,success,serial,mmsi_before,mmsi_after,name_after,technician,host,port,"
      "sw_version,battery_voltage,battery_level,reason,changes,uuid");
}

QString UnitRecordCsvRow(const TUnitRecord& R) {
  const QString None;
  // Numbers skip CsvText, so a negative one gets no apostrophe and stays a number.
  const QStringList Row = {CsvText(Text(R.TimeUtc)),
                           CsvText(ActionText(R)),
                           R.Success ? QStringLiteral("yes") : QStringLiteral("no"),
                           CsvText(Text(R.Serial)),
                           R.Before ? QString::number(R.Before->MMSI) : None,
                           R.After ? QString::number(R.After->MMSI) : None,
                           R.After ? CsvText(Text(SignificantAtoNName(R.After->Name))) : None,
                           CsvText(Named(R.Technician)),
                           CsvText(Named(R.Host)),
                           CsvText(Named(R.Port)),
                           CsvText(Text(R.SW_Version)),
                           R.AccuVoltage ? QString::number(*R.AccuVoltage, 'f', 2) : None,
                           Optional(R.AccuLevel),
                           CsvText(Named(R.Reason)),
                           CsvText(UnitRecordChanges(R).join(QStringLiteral("; "))),
                           CsvText(Text(R.Uuid))};
  QStringList Fields;
  // Quoting comes last so that the apostrophe from CsvText lands inside the quotes: =1,2 becomes
  // "'=1,2".
  for (const QString& Field : Row) Fields << CsvField(Field);
  return Fields.join(QLatin1Char(','));
}

// A time with an offset is converted before it is shown: 2026-12-15T10:54:33+02:00 reads
// 2026-12-15 08:54:33. Milliseconds are dropped, not rounded.
QString ShownUtcTime(const std::string& ATimeUtc, bool ASeconds) {
  const QDateTime Time = QDateTime::fromString(Text(ATimeUtc), Qt::ISODateWithMs);
  if (!Time.isValid()) return Text(ATimeUtc);
  return Time.toUTC().toString(ASeconds ? QStringLiteral("yyyy-MM-dd HH:mm:ss")
                                        : QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace tidewren
