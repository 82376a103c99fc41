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
#include "device/uQB.AirCheck.h"
#include "device/uQB.AtoN.h"
#include "device/uQB.AtoN_WriteCheck.h"

namespace tidewren {

enum TUnitAction : std::uint8_t {
  uaRead,
  uaWrite,
  uaFirmwareUpdate,
  uaIdentityWrite,
  uaFactoryReset,
  uaAirCheck,
  // An action a newer Tidewren recorded: the record keeps its word (TUnitRecord::OtherAction) and every
  // column this version knows, and shows it, but counts for no configuration and no battery reading.
  uaOther,
};

// "read", "write", "firmware-update", "identity-write", "factory-reset", "air-check": the words the
// register stores and the command line prints. uaOther has no word of its own and is never found by one.
std::string_view UnitActionName(TUnitAction AAction);
std::optional<TUnitAction> UnitActionFromName(std::string_view AName);

// What an air check heard beyond MMSI, name and type (those are the record's After), as the message carried
// it: a field the message ended before stays empty.
struct TAirHeard {
  std::optional<std::int32_t> Latitude;   // 1/10,000 minute, north positive; AIS_LAT_NA when unknown
  std::optional<std::int32_t> Longitude;  // 1/10,000 minute, east positive; AIS_LON_NA when unknown
  std::optional<std::int32_t> TimeStamp;  // 0..63
  std::optional<bool> OffPosition;
  std::optional<bool> Virtual;
  std::optional<std::uint8_t> Status;  // the AtoN status bits; page 7 carries light, RACON and health

  bool operator==(const TAirHeard&) const = default;
};

// Two kinds of text. What people or the operating system named (technician, host, port, reason, update
// file, an unknown action's word) is UTF-8: a colleague's name in any script comes back as it was
// typed. What the device or an update file said (serial, part, versions, the AtoN's name) is wire text,
// one byte per character, as everywhere in the core. A record that came from another program may hold
// anything: a time that is no time, an MMSI out of range, a voltage that is not a number; it is kept as
// it came and only shown as such.
struct TUnitRecord {
  std::string Uuid;        // RFC 4122 text form, lower case; the key a shared server dedups on
  std::string TimeUtc;     // ISO 8601 with "Z", milliseconds: "2026-12-15T08:54:33.120Z"
  std::string Technician;  // UTF-8
  std::string Host;        // UTF-8
  std::string Port;        // UTF-8

  // The unit, from the version reply of a read or the bootloader's device report: wire text.
  std::string Serial;
  std::string PartNo;
  std::string HW_Version;
  std::string SW_Version;

  TUnitAction Action = uaRead;
  std::string OtherAction;  // uaOther's word as stored (UTF-8); empty for every action this version knows
  bool Success = false;     // done and, for a write, verified
  std::string Reason;       // why it failed, UTF-8; empty on success

  std::optional<TStaticValues> Before;
  std::optional<TStaticValues> After;
  std::optional<double> AccuVoltage;
  std::optional<std::int32_t> AccuLevel;

  // A firmware update's file: its name UTF-8, its version as the file's header says it (wire text).
  std::string UpdateFile;
  std::string UpdateVersion;
  std::string UpdateSha256;

  // An air check that heard the unit.
  std::optional<TAirHeard> AirHeard;

  bool operator==(const TUnitRecord&) const = default;
};

// The record's action as stored: UnitActionName, or an unknown action's own word.
std::string_view RecordActionName(const TUnitRecord& ARecord);

// The unit's configuration as the record shows it: the values after the operation, else those found
// before it. An air check's After is what was on the air, so it shows what the unit stores, as a read does.
const std::optional<TStaticValues>& ShownConfiguration(const TUnitRecord& ARecord);

// The unit as the model holds it from the version reply of a read.
void SetUnitIdentity(TUnitRecord& ARecord, const TAtoN& AtoN);
// The unit as its bootloader announced itself on a restart.
void SetUnitIdentity(TUnitRecord& ARecord, const TNMEA_BOOTL& AInfo);

// Makes ARecord an air check's: Success when the unit's message 21 agreed with what it stores, Reason the
// differences ("; " between them) or "not heard within N s" (ATimeoutMs rounded up), Before what the unit
// stores, After the MMSI, name and type on the air and AirHeard the rest. The caller stamps the record and
// sets the unit's identity, as for every other record. A wait still running or cancelled records as not
// heard.
void AirCheckRecord(TUnitRecord& ARecord, const TAirCheckWait& AWait, std::int64_t ATimeoutMs);

// What the record says was on the air, in the terminal's words: "992111111 "NORTH PIER", 5: Light with
// sectors, 54°30.1234'N 010°12.3456'E, light on, RACON none, health good". Empty for a record that heard
// nothing.
std::string AirHeardText(const TUnitRecord& ARecord);

// What changed between two configurations, field by field in the panel's words, for the history:
// "Name: OLD BUOY → NEW BUOY".
std::vector<TStaticDiff> ConfigurationChanges(const TStaticValues& ABefore, const TStaticValues& AAfter);

}  // namespace tidewren
