// The static data as a JSON file: the format "tidewren-cli read --json" prints and "write --from" reads,
// and the window's Save and Open configuration, so a configuration moves between window, command line
// and register. Reading it never sends anything; the panel's own rules judge what it holds.
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "device/uQB.StaticData.h"

namespace tidewren {

// The fields of a write as the user gave them, each as text; absent when not given.
struct TWriteFields {
  std::optional<QString> MMSI;
  std::optional<QString> Name;
  std::optional<QString> Type;
  std::optional<QString> Interval;  // minutes: 1, 2 or 3
  std::optional<QString> UTC_Minute;
  std::optional<QString> Slot;
  std::optional<QString> DeleteMMSI;
};

// Fills the fields from a JSON object (keys mmsi, name, type, interval, utc_minute, slot, delete_mmsi;
// the other keys that "read --json" prints are passed over). False, with AError, for an unknown key or
// a value that is neither a number nor a text.
bool WriteFieldsFromJson(const QJsonObject& AObject, TWriteFields& AFields, QString& AError);

// What the panel would show for these fields: list positions for type, interval and minute. A value
// that names no entry becomes a position the validation refuses.
TStaticDataGUI WriteFieldsToGUI(const TWriteFields& AFields);

// The panel's values as the file holds them: mmsi, name, type with type_text, interval in minutes,
// utc_minute and slot. Positions that name no entry are left out.
QJsonObject StaticDataToJson(const TStaticDataGUI& AShown);

}  // namespace tidewren
