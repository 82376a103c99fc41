// The service configuration: the identity grid (hardware revision, serial, model, production date) and the
// 28-byte block it becomes, protected by the standard CRC-32.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/uQB.NMEA_Codec_AtoN.h"

namespace tidewren {

inline constexpr std::size_t ConfigBlockSize = 28;
using TConfigBuffer = std::array<std::uint8_t, ConfigBlockSize>;

// Column 1 of the configuration grid, rows 0 to 5.
enum TConfigRow : std::uint8_t { cfgHW_Rev, cfgSNR, cfgPartNo, cfgDate, cfgBL_Ver, cfgSW_Ver };
using TConfigRows = std::array<std::string, 6>;
// Column 0.
extern const std::array<std::string_view, 6> ConfigRowLabels;

// The date as the device stores it: day, month, two-digit year.
std::string DateDDMMYY(int AYear, unsigned AMonth, unsigned ADay);

// What the grid shows each time the window is opened: rows read from a device before are cleared.
void PrepareConfigGrid(TConfigRows& Rows, std::string_view AToday);

// The device-information fields in the record's own order.
void UpdateBootLoaderInfo(TConfigRows& Rows, const std::string& APartNo, const std::string& AHW_Rev,
                          const std::string& ABL_Ver, const std::string& ASW_Ver, const std::string& ADate,
                          const std::string& ASNR);

// Builds the block from the grid and writes its CRC into the firmware-version row. Nothing, and the rows
// untouched, when the hardware revision is not a whole number; AError then holds the message.
std::optional<TConfigBuffer> BuildConfigBlock(TConfigRows& Rows, std::string& AError);

// One identity field the device reports otherwise than the block carried it.
struct TConfigDiff {
  std::string Field;
  std::string Written;
  std::string Reported;

  bool operator==(const TConfigDiff&) const = default;
};

// What the block built from ARows (after BuildConfigBlock) carried, as the device reports it in its device
// information, compared field by field: the revision's low byte, and the texts cut to their fields.
std::vector<TConfigDiff> CompareConfig(const TConfigRows& ARows, const TNMEA_BOOTL& AReported);
// "Serial-Number: written SN000124, device reports SN000123"
std::string ConfigDiffLine(const TConfigDiff& ADiff);

// Two upper-case hexadecimal digits per byte, byte 0 first.
std::string HexBytes(const std::uint8_t* AData, std::size_t ACount);

}  // namespace tidewren
