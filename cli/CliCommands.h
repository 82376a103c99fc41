// The commands of tidewren-cli. Each runs the window's own objects (the parameter engine, the bootloader
// exchange, the static-data rules) on the serial link and returns the process's exit code (TCliExit).
#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "cli/CliSignals.h"
#include "device/uQB.StaticData.h"
#include "firmware/uQB.BootL_Config.h"

namespace tidewren {

struct TCliCommon {
  QString Port;
  bool Json = false;
  bool Verbose = false;
};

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

// The option of the field at which the panel's validation stops, or empty when every field passes.
QString RefusedField(const TStaticDataGUI& AGUI, const TAtoN& AtoN);

enum class TConfigAction : std::uint8_t { Read, Write, FactoryReset };

int RunPorts(bool AJson);
int RunRead(TCliSignals& ASignals, const TCliCommon& ACommon);
int RunWrite(TCliSignals& ASignals, const TCliCommon& ACommon, const TStaticDataGUI& AGUI,
             std::optional<std::int32_t> ADeleteMMSI);
int RunUpdate(TCliSignals& ASignals, const TCliCommon& ACommon, const QString& AFile, std::int32_t ATimeout);
int RunConfig(TCliSignals& ASignals, const TCliCommon& ACommon, TConfigAction AAction,
              const TConfigRows& ARows, std::int32_t ATimeout);

}  // namespace tidewren
