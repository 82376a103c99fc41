/*
 * Turns static data between three forms: the JSON object of a configuration file, the user's
 * fields as text, and the values the panel shows. Reading goes from WriteFieldsFromJson to
 * WriteFieldsToGUI, writing goes straight through StaticDataToJson. The reading side refuses only
 * unknown keys and values of the wrong kind; a bad number is carried on as a position that names
 * no entry, for the validation to refuse.
 */
#include "records/uQB.ConfigFile.h"

#include <QJsonValue>
#include <QStringList>
#include <cmath>

#include "link/uQB.WireText.h"

namespace tidewren {

namespace {

// Absent text and text that is no whole decimal number both give AInvalid, so each caller picks a
// value that its field cannot hold. Spaces around the number do not matter: " 12 " gives 12, while
// "1.5" gives AInvalid.
std::int32_t ToPosition(const std::optional<QString>& AText, std::int32_t AInvalid) {
  if (!AText) return AInvalid;
  bool Ok = false;
  const int Value = AText->trimmed().toInt(&Ok, 10);
  return Ok ? Value : AInvalid;
}

}  // namespace

// Stops at the first bad key, so after a false return AFields may already hold the keys that came
// before it. A JSON null is refused like a list or an object, since it is neither a number nor a
// text.
bool WriteFieldsFromJson(const QJsonObject& AObject, TWriteFields& AFields, QString& AError) {
  const struct {
    const char* Key;
    std::optional<QString> TWriteFields::*Field;
  } Keys[] = {{"mmsi", &TWriteFields::MMSI},
              {"name", &TWriteFields::Name},
              {"type", &TWriteFields::Type},
              {"interval", &TWriteFields::Interval},
              {"utc_minute", &TWriteFields::UTC_Minute},
              {"slot", &TWriteFields::Slot},
              {"delete_mmsi", &TWriteFields::DeleteMMSI}};
  // What "read --json" prints besides the fields a write takes.
  const QStringList ReadOnly = {"type_text",  "battery",   "part",  "hw_version",
                                "sw_version", "prod_date", "serial"};
  for (auto It = AObject.begin(); It != AObject.end(); ++It) {
    if (ReadOnly.contains(It.key())) continue;
    bool Known = false;
    for (const auto& K : Keys) {
      if (It.key() != QLatin1String(K.Key)) continue;
      Known = true;
      const QJsonValue Value = It.value();
      if (Value.isString()) {
        AFields.*K.Field = Value.toString();
      } else if (Value.isDouble()) {
        // 2.0 becomes "2", while 2.5 stays "2.5", which ToPosition later rejects. The bound of
        // 1e15 keeps the cast to qint64 in range and the number exact.
        const double D = Value.toDouble();
        // Whole numbers as the panel's text; anything else keeps a form the validation refuses.
        AFields.*K.Field = D == std::floor(D) && std::fabs(D) < 1e15 ? QString::number(static_cast<qint64>(D))
                                                                     : QString::number(D, 'g', 17);
      } else {
        AError = QStringLiteral("\"%1\" must be a number or a text").arg(It.key());
        return false;
      }
    }
    // A misspelt key would otherwise be dropped without a word.
    if (!Known) {
      AError = QStringLiteral("unknown key \"%1\"").arg(It.key());
      return false;
    }
  }
  return true;
}

// Absent texts keep the defaults of TStaticDataGUI. DeleteMMSI has no place in the panel's values
// and is not carried over.
TStaticDataGUI WriteFieldsToGUI(const TWriteFields& AFields) {
  TStaticDataGUI GUI;
  if (AFields.MMSI) GUI.MMSI = ToDeviceText(*AFields.MMSI);
  if (AFields.Name) GUI.Name = ToDeviceText(*AFields.Name);
  GUI.Type = ToPosition(AFields.Type, -1);
  // Minutes to list positions. "No selection" (-1) would pass as 3 min, so a value that names no entry
  // becomes the position after the list.
  const std::int32_t Position = IntervalPosition(ToPosition(AFields.Interval, 0));
  GUI.Interval = Position >= 0 ? Position : static_cast<std::int32_t>(REPORTING_INTERVAL_MINUTES.size());
  GUI.UTC_Minute = ToPosition(AFields.UTC_Minute, -1);
  if (AFields.Slot) GUI.FATDMA_Slot = ToDeviceText(*AFields.Slot);
  return GUI;
}

QJsonObject StaticDataToJson(const TStaticDataGUI& AShown) {
  QJsonObject Object;
  bool Ok = false;
  const int MMSI = FromDeviceText(AShown.MMSI).trimmed().toInt(&Ok, 10);
  // Text that is no number is kept as text, so the file still shows what the panel held.
  Object["mmsi"] = Ok ? QJsonValue(MMSI) : QJsonValue(FromDeviceText(AShown.MMSI));
  Object["name"] = FromDeviceText(AShown.Name);
  if (AShown.Type >= 0 && AShown.Type < ATON_TYPE_COUNT) {
    Object["type"] = AShown.Type;
    const std::string_view Text = ATON_TYPE_NAMES[static_cast<std::size_t>(AShown.Type)];
    Object["type_text"] = QString::fromLatin1(Text.data(), static_cast<qsizetype>(Text.size()));
  }
  // The file holds the minutes themselves, not the list position, which matches what
  // WriteFieldsToGUI expects when it reads them back.
  if (AShown.Interval >= 0 && AShown.Interval < static_cast<std::int32_t>(REPORTING_INTERVAL_MINUTES.size()))
    Object["interval"] = REPORTING_INTERVAL_MINUTES[static_cast<std::size_t>(AShown.Interval)];
  if (AShown.UTC_Minute >= 0 && AShown.UTC_Minute < static_cast<std::int32_t>(UTC_START_MINUTES.size()))
    Object["utc_minute"] = UTC_START_MINUTES[static_cast<std::size_t>(AShown.UTC_Minute)];
  const int Slot = FromDeviceText(AShown.FATDMA_Slot).trimmed().toInt(&Ok, 10);
  Object["slot"] = Ok ? QJsonValue(Slot) : QJsonValue(FromDeviceText(AShown.FATDMA_Slot));
  return Object;
}

}  // namespace tidewren
