// One entry of the unit register: what was done to which unit, by whom, and what it held before and
// after. Plain values, free of Qt and of any clock: the caller stamps the time and the identifier, the
// register stores the record as it is and never changes it afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "device/uQB.AtoN.h"
#include "device/uQB.AtoN_WriteCheck.h"

namespace tidewren {

enum TUnitAction : std::uint8_t {
  uaRead,
  uaWrite,
  uaFirmwareUpdate,
  uaIdentityWrite,
  uaFactoryReset,
};

// "read", "write", "firmware-update", "identity-write", "factory-reset": the words the register stores
// and the command line prints.
std::string_view UnitActionName(TUnitAction AAction);
std::optional<TUnitAction> UnitActionFromName(std::string_view AName);

struct TUnitRecord {
  std::string Uuid;     // RFC 4122 text form, lower case; the key a shared server dedups on
  std::string TimeUtc;  // ISO 8601 with "Z", milliseconds: "2026-12-15T08:54:33.120Z"
  std::string Technician;
  std::string Host;
  std::string Port;

  // The unit, from the version reply of a read or the bootloader's device report.
  std::string Serial;
  std::string PartNo;
  std::string HW_Version;
  std::string SW_Version;

  TUnitAction Action = uaRead;
  bool Success = false;  // done and, for a write, verified
  std::string Reason;    // why it failed; empty on success

  std::optional<TStaticValues> Before;
  std::optional<TStaticValues> After;
  std::optional<double> AccuVoltage;
  std::optional<std::int32_t> AccuLevel;

  // A firmware update's file.
  std::string UpdateFile;
  std::string UpdateVersion;
  std::string UpdateSha256;

  bool operator==(const TUnitRecord&) const = default;
};

// The unit as the model holds it from the version reply of a read.
void SetUnitIdentity(TUnitRecord& ARecord, const TAtoN& AtoN);
// The unit as its bootloader announced itself on a restart.
void SetUnitIdentity(TUnitRecord& ARecord, const TNMEA_BOOTL& AInfo);

// What changed between two configurations, field by field in the panel's words, for the history:
// "Name: OLD BUOY → NEW BUOY".
std::vector<TStaticDiff> ConfigurationChanges(const TStaticValues& ABefore, const TStaticValues& AAfter);

}  // namespace tidewren
