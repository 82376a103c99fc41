// The unit's broadcast as the command line hears it: "listen" prints every AIS message the port reports,
// and "air-check" (in CliCommands) compares the unit's own message 21 with what it stores. Both send the
// device nothing of their own.
#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdint>

#include "cli/CliCommands.h"
#include "codec/uQB.AIS_Codec.h"
#include "platform/uQB.ConsoleSignals.h"

namespace tidewren {

// A decoded message for --json, as AIS_Json writes it: own, channel, id, mmsi, text (the terminal's line),
// and the fields it carried.
QJsonObject AisMessageJson(const TAIS_Message& AMessage);

// Prints each message heard, each sentence refused and each message left incomplete, each stamped with
// the UTC time ("2026-12-15T08:54:33.120Z"), until ASeconds have passed (0: until Ctrl-C, which ends it
// with exit code 0). ABaudRate: 19200 for the transponder, 38400 for an AIS receiver.
int RunListen(TConsoleSignals& ASignals, const TCliCommon& ACommon, std::int32_t ASeconds,
              std::int32_t ABaudRate);

}  // namespace tidewren
