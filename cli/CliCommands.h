// The commands of tidewren-cli. Each runs the window's own objects (the parameter engine, the bootloader
// exchange, the static-data rules) on the serial link and returns the process's exit code (TCliExit).
#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "device/uQB.StaticData.h"
#include "firmware/uQB.BootL_Config.h"
#include "platform/uQB.ConsoleSignals.h"
#include "records/uQB.ConfigFile.h"

namespace tidewren {

struct TCliCommon {
  QString Port;
  bool Json = false;
  bool Verbose = false;
};

// The option of the field at which the panel's validation stops, or empty when every field passes.
QString RefusedField(const TStaticDataGUI& AGUI, const TAtoN& AtoN);

enum class TConfigAction : std::uint8_t { Read, Write, FactoryReset };

int RunPorts(bool AJson);
int RunRead(TConsoleSignals& ASignals, const TCliCommon& ACommon);
// Reads the unit as RunRead does, then waits ATimeout seconds (absent: AirWaitMs of what was read; 0: for
// ever) for its own message 21 and compares it with what it stores; exOK only when they agree.
int RunAirCheck(TConsoleSignals& ASignals, const TCliCommon& ACommon, std::optional<std::int32_t> ATimeout);
// AForce writes an MMSI that the register shows on another unit.
int RunWrite(TConsoleSignals& ASignals, const TCliCommon& ACommon, const TStaticDataGUI& AGUI,
             std::optional<std::int32_t> ADeleteMMSI, bool AForce);
int RunUpdate(TConsoleSignals& ASignals, const TCliCommon& ACommon, const QString& AFile,
              std::int32_t ATimeout);
int RunConfig(TConsoleSignals& ASignals, const TCliCommon& ACommon, TConfigAction AAction,
              const TConfigRows& ARows, std::int32_t ATimeout);

}  // namespace tidewren
