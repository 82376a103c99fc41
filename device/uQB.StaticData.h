// The rules of the static-data panel, free of any window: what the panel's texts and selections mean for
// the device model, and how the device's replies are shown. The window and the command-line tool both
// call these, so a rule is written once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/uQB.AtoN.h"

namespace tidewren {

// AIS slots per minute: turns a reporting interval in minutes into slots (and back), and bounds the
// FATDMA slot.
inline constexpr std::int32_t SLOTS_PER_MIN = 2250;

// The panel's two list boxes, entry by entry: the reporting interval in minutes, and the UTC start minute
// of channel A. The window fills its boxes from these, and the command line takes minutes through them.
inline constexpr std::array<std::int32_t, 3> REPORTING_INTERVAL_MINUTES = {3, 2, 1};
inline constexpr std::array<std::int32_t, 3> UTC_START_MINUTES = {0, 1, 2};
// An interval of n minutes is stored and sent as n x 2250 x 2 slots.
inline constexpr std::int32_t IntervalSlots(std::int32_t AMinutes) {
  return AMinutes * SLOTS_PER_MIN * 2;
}
// The list position of an interval or start minute, or -1 when the list has no such entry.
std::int32_t IntervalPosition(std::int32_t AMinutes);
std::int32_t UTC_MinutePosition(std::int32_t AMinute);

inline constexpr std::size_t ATON_NAME_MAX = 34;
inline constexpr std::int32_t ATON_TYPE_COUNT = 32;

// What the panel shows. Texts are 8-bit, one char per character; positions are the selected entries
// of the list boxes, -1 when none is selected.
struct TStaticDataGUI {
  std::string MMSI;
  std::string Name;
  std::int32_t Type = -1;
  std::int32_t Interval = -1;    // 0 "3 min", 1 "2 min", 2 "1 min"
  std::int32_t UTC_Minute = -1;  // 0 "0", 1 "1", 2 "2"
  std::string FATDMA_Slot;
};

enum TStaticDataUse : std::uint8_t {
  // After a complete read: the read MMSI becomes the model's whatever fails later, because the device
  // holds it now.
  sdAfterRead,
  // Before a write: a failed check leaves the model's MMSI and MMSI_Delete as they were, so a corrected
  // Save still deletes the MMSI the device holds and not the one typed in the failed attempt.
  sdSave,
};

// The panel's fields in the order they are checked.
enum TStaticDataField : std::uint8_t {
  sfNone,
  sfMMSI,
  sfName,
  sfType,
  sfInterval,
  sfUTC_Minute,
  sfFATDMA_Slot
};

// Checks the panel in the fixed order MMSI, name, type, interval, start minute, slot and stores each
// value in the model as it passes; stops at the first failure. True when everything passed; otherwise
// AFailed, when given, names the field that stopped it.
bool SetGUItoAtoN(const TStaticDataGUI& AGUI, TAtoN& AtoN, TStaticDataUse AUse,
                  TStaticDataField* AFailed = nullptr);

// The AtoN types, position = type code.
extern const std::array<std::string_view, 32> ATON_TYPE_NAMES;

// A name the device can broadcast and the ACG sentence can carry: six-bit AIS characters only
// (blank to "_") and none of the characters NMEA reserves.
bool IsValidAtoNName(std::string_view AName);

// The name as it is stored: its first 34 characters, upper-cased. Only ASCII letters change: every
// other character either stays or is refused by IsValidAtoNName.
std::string AtoNNameForDevice(std::string_view AName);

// List position for an ACF reply's type code: codes outside the list show as "0: not specified".
std::int32_t TypeToGUI(std::int32_t AtoN_Type);

// What a CBR reply shows for channel A.
struct TCBRDisplay {
  std::int32_t Interval;
  std::int32_t UTC_Minute;
  std::string FATDMA_Slot;
};
TCBRDisplay CBRToGUI(std::int32_t AMin, std::int32_t ASlot, std::int32_t AInt);

// What a battery reply shows: the label text and which of the five pictures, 0 (empty) to 4 (full).
struct TAccuDisplay {
  std::string Text;
  std::int32_t Picture;
};
TAccuDisplay AccuToGUI(long double AAccuVolt, std::int32_t AAccuLevel);
// The voltage as the battery text writes it: rounded to three significant digits, then written with two
// decimals, "12.30" for 12.34 V.
std::string AccuVoltageText(long double AAccuVolt);
// The reading a voltage kept as a double stands for (a record of the unit register, the fleet's last
// reading), for the office to show the figure the panel showed. A unit reports whole hundredths and the
// panel rounds the long double made of them; a double of the same reading can fall on the other side of
// a half (12.35 V: the panel says 12.40, the double would say 12.30), so a reading of whole hundredths is
// made again as the panel had it. A value between hundredths stays as it is.
long double ReportedAccuVoltage(double AVolts);

// The five lines of the device information box, joined by CR LF.
std::string DeviceInfoText(const TAtoN& AtoN);

}  // namespace tidewren
