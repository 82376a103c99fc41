/*
 * Turns a unit record into the 36 values of a row and back. RecordValues sets the writing order,
 * and both BindRecord and RecordObject take their values from it; RecordAt reads the same row back
 * by position. No names are compared on the way, so a column that is added or moved in kColumns
 * has to move in RecordValues and in RecordAt's offsets too, or values land silently in the wrong
 * field. What an air check heard travels as JSON text inside one column.
 */
#include "register/uQB.RegisterColumns.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>

namespace tidewren::register_columns {

namespace {

// An absent value becomes a NULL that still carries its type, so the driver binds a NULL number
// rather than a variant of no type.
template <typename T>
QVariant Optional(const std::optional<T>& AValue) {
  return AValue ? QVariant::fromValue(*AValue) : QVariant(QMetaType::fromType<T>());
}

// Reads the nine columns of one configuration. The MMSI alone decides whether there is one: when
// it is NULL the other eight are not looked at, and when it is set, a NULL among them reads as 0
// or as an empty name.
std::optional<TStaticValues> StaticAt(const QSqlQuery& AQuery, int AFirst) {
  if (AQuery.value(AFirst).isNull()) return std::nullopt;
  TStaticValues Values;
  Values.MMSI = AQuery.value(AFirst).toInt();
  Values.Name = Bytes(AQuery.value(AFirst + 1));
  Values.Typ = AQuery.value(AFirst + 2).toInt();
  Values.UTC_Min_A = AQuery.value(AFirst + 3).toInt();
  Values.StartSlot_A = AQuery.value(AFirst + 4).toInt();
  Values.Interval_A = AQuery.value(AFirst + 5).toInt();
  Values.UTC_Min_B = AQuery.value(AFirst + 6).toInt();
  Values.StartSlot_B = AQuery.value(AFirst + 7).toInt();
  Values.Interval_B = AQuery.value(AFirst + 8).toInt();
  return Values;
}

}  // namespace

// The length is passed along, so a zero byte inside the string does not end it.
QString Text(const std::string& ABytes) {
  return QString::fromLatin1(ABytes.data(), static_cast<qsizetype>(ABytes.size()));
}

// Reverses Text only for characters up to U+00FF; Latin-1 has no byte for others. NULL comes back
// as an empty string.
std::string Bytes(const QVariant& AValue) {
  const QByteArray Latin1 = AValue.toString().toLatin1();
  return std::string(Latin1.constData(), static_cast<std::size_t>(Latin1.size()));
}

QString Utf8Text(const std::string& AUtf8) {
  return QString::fromUtf8(AUtf8.data(), static_cast<qsizetype>(AUtf8.size()));
}

std::string Utf8Bytes(const QVariant& AValue) {
  const QByteArray Utf8 = AValue.toString().toUtf8();
  return std::string(Utf8.constData(), static_cast<std::size_t>(Utf8.size()));
}

namespace {

constexpr const char* kLatitude = "latitude";
constexpr const char* kLongitude = "longitude";
constexpr const char* kTimeStamp = "time_stamp";
constexpr const char* kOffPosition = "off_position";
constexpr const char* kVirtual = "virtual";
constexpr const char* kStatus = "status";

template <typename T>
void Put(QJsonObject& AObject, const char* AKey, const std::optional<T>& AValue) {
  // An absent field leaves its key out, which Take reads back as absent.
  if (AValue) AObject[QLatin1String(AKey)] = *AValue;
}

// Whole numbers only, in the field's range: a value another program wrote otherwise is not taken.
template <typename T>
void Take(const QJsonObject& AObject, const char* AKey, std::optional<T>& AValue, qint64 AMin, qint64 AMax) {
  // A missing key gives an undefined value, which is no number either, so the field stays absent.
  const QJsonValue Value = AObject.value(QLatin1String(AKey));
  if (!Value.isDouble()) return;
  const double Number = Value.toDouble();
  if (Number != static_cast<double>(static_cast<qint64>(Number)) || Number < static_cast<double>(AMin) ||
      Number > static_cast<double>(AMax))
    return;
  AValue = static_cast<T>(Number);
}

// Takes true and false only; a number 1 is not read as true.
void Take(const QJsonObject& AObject, const char* AKey, std::optional<bool>& AValue) {
  const QJsonValue Value = AObject.value(QLatin1String(AKey));
  if (Value.isBool()) AValue = Value.toBool();
}

}  // namespace

// Heard but with no field set gives "{}", which differs from the empty text of nothing heard and
// reads back as a TAirHeard with every field absent.
QString AirHeardColumn(const std::optional<TAirHeard>& AAir) {
  if (!AAir) return QStringLiteral("");  // not NULL: the column holds text
  QJsonObject Object;
  Put(Object, kLatitude, AAir->Latitude);
  Put(Object, kLongitude, AAir->Longitude);
  Put(Object, kTimeStamp, AAir->TimeStamp);
  Put(Object, kOffPosition, AAir->OffPosition);
  Put(Object, kVirtual, AAir->Virtual);
  if (AAir->Status) Object[QLatin1String(kStatus)] = static_cast<int>(*AAir->Status);
  return QString::fromUtf8(QJsonDocument(Object).toJson(QJsonDocument::Compact));
}

// Text that is no JSON object counts as nothing heard, while one unusable field is left out alone
// and the others are kept.
std::optional<TAirHeard> AirHeardFromColumn(const QVariant& AValue) {
  const QByteArray Text = AValue.toString().toUtf8();
  if (Text.isEmpty()) return std::nullopt;
  const QJsonDocument Document = QJsonDocument::fromJson(Text);
  if (!Document.isObject()) return std::nullopt;
  const QJsonObject Object = Document.object();
  TAirHeard Air;
  // The limits are those of signed 27 and 28 bit fields, not of the globe: 91 degrees is
  // 54,600,000 here and passes, so a reader that needs a real place must check for itself.
  Take(Object, kLatitude, Air.Latitude, -(1 << 26), (1 << 26) - 1);
  Take(Object, kLongitude, Air.Longitude, -(1 << 27), (1 << 27) - 1);
  Take(Object, kTimeStamp, Air.TimeStamp, 0, 63);
  Take(Object, kOffPosition, Air.OffPosition);
  Take(Object, kVirtual, Air.Virtual);
  Take(Object, kStatus, Air.Status, 0, 255);
  return Air;
}

// The groups add up to the offsets RecordAt uses: 5 + 4 + 3 values put Before at 12, nine more put
// After at 21, nine more the battery at 30, and the last six make 36.
QVariantList RecordValues(const TUnitRecord& ARecord) {
  QVariantList Values;
  Values.reserve(kColumnCount);
  Values << Text(ARecord.Uuid) << Text(ARecord.TimeUtc) << Utf8Text(ARecord.Technician)
         << Utf8Text(ARecord.Host) << Utf8Text(ARecord.Port);
  for (const std::string* Field :
       {&ARecord.Serial, &ARecord.PartNo, &ARecord.HW_Version, &ARecord.SW_Version})
    Values << Text(*Field);
  Values << Utf8Text(std::string(RecordActionName(ARecord))) << (ARecord.Success ? 1 : 0)
         << Utf8Text(ARecord.Reason);
  for (const std::optional<TStaticValues>* Static : {&ARecord.Before, &ARecord.After}) {
    if (!*Static) {
      // Nine NULLs hold the place of an absent configuration; without them every later value would
      // move forward.
      for (int i = 0; i < 9; ++i) Values << QVariant(QMetaType::fromType<int>());
      continue;
    }
    const TStaticValues& V = **Static;
    Values << V.MMSI << Text(V.Name) << V.Typ << V.UTC_Min_A << V.StartSlot_A << V.Interval_A << V.UTC_Min_B
           << V.StartSlot_B << V.Interval_B;
  }
  Values << Optional(ARecord.AccuVoltage) << Optional(ARecord.AccuLevel) << Utf8Text(ARecord.UpdateFile)
         << Text(ARecord.UpdateVersion) << Text(ARecord.UpdateSha256) << AirHeardColumn(ARecord.AirHeard);
  return Values;
}

void BindRecord(QSqlQuery& AQuery, const TUnitRecord& ARecord) {
  // The values are appended to those already bound, so the statement needs its 36 placeholders
  // together, after any that were bound earlier.
  for (const QVariant& Value : RecordValues(ARecord)) AQuery.addBindValue(Value);
}

QJsonObject RecordObject(const TUnitRecord& ARecord) {
  // The split needs exactly a comma and one blank between names; any other spacing in kColumns
  // would spoil the pairing with the values.
  static const QStringList Names = QString::fromLatin1(kColumns).split(QStringLiteral(", "));
  const QVariantList Values = RecordValues(ARecord);
  QJsonObject Object;
  for (qsizetype i = 0; i < Names.size(); ++i)
    Object.insert(Names[i], Values[i].isNull() ? QJsonValue() : QJsonValue::fromVariant(Values[i]));
  return Object;
}

// The row's kColumns, whatever its action: a record of a newer program that is skipped here would never
// reach this computer, not even after an upgrade, since the pull moves past it.
std::optional<TUnitRecord> RecordAt(const QSqlQuery& AQuery, int AFirst) {
  TUnitRecord Record;
  Record.Uuid = Bytes(AQuery.value(AFirst));
  Record.TimeUtc = Bytes(AQuery.value(AFirst + 1));
  Record.Technician = Utf8Bytes(AQuery.value(AFirst + 2));
  Record.Host = Utf8Bytes(AQuery.value(AFirst + 3));
  Record.Port = Utf8Bytes(AQuery.value(AFirst + 4));
  std::string* Wire[] = {&Record.Serial, &Record.PartNo, &Record.HW_Version, &Record.SW_Version};
  for (int i = 0; i < 4; ++i) *Wire[i] = Bytes(AQuery.value(AFirst + 5 + i));
  const std::string Action = Utf8Bytes(AQuery.value(AFirst + 9));
  if (const std::optional<TUnitAction> Known = UnitActionFromName(Action)) {
    Record.Action = *Known;
  } else {
    // The unknown word is kept beside uaOther, so the record does not lose what it was.
    Record.Action = uaOther;
    Record.OtherAction = Action;
  }
  Record.Success = AQuery.value(AFirst + 10).toInt() != 0;
  Record.Reason = Utf8Bytes(AQuery.value(AFirst + 11));
  Record.Before = StaticAt(AQuery, AFirst + 12);
  Record.After = StaticAt(AQuery, AFirst + 21);
  if (!AQuery.value(AFirst + 30).isNull()) Record.AccuVoltage = AQuery.value(AFirst + 30).toDouble();
  if (!AQuery.value(AFirst + 31).isNull()) Record.AccuLevel = AQuery.value(AFirst + 31).toInt();
  Record.UpdateFile = Utf8Bytes(AQuery.value(AFirst + 32));
  Record.UpdateVersion = Bytes(AQuery.value(AFirst + 33));
  Record.UpdateSha256 = Bytes(AQuery.value(AFirst + 34));
  Record.AirHeard = AirHeardFromColumn(AQuery.value(AFirst + 35));
  return Record;
}

}  // namespace tidewren::register_columns
