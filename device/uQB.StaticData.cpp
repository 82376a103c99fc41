#include "device/uQB.StaticData.h"

#include "codec/uQB.NMEA_Codec_AtoN.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace tidewren {

namespace {

constexpr std::int32_t MMSI_MAX = 999999999;

// A whole number the way the panel's fields are read: leading blanks and a "+" are allowed, as a
// technician may type them; the rest is the strict conversion every field goes through.
bool TextToInt(std::string_view text, std::int32_t& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  return NMEA_ToInt32(text, value);
}

TStaticDataField CheckPanel(const TStaticDataGUI& AGUI, TAtoN& AtoN) {
  std::int32_t mmsi = 0;
  if (!TextToInt(AGUI.MMSI, mmsi) || mmsi < 1 || mmsi > MMSI_MAX) return sfMMSI;
  AtoN.SetMMSI(mmsi);

  const std::string name = AtoNNameForDevice(AGUI.Name);
  if (!IsValidAtoNName(name)) return sfName;
  AtoN.SetName(name);

  // A missing type would go out as -1 in the ACF sentence; no device type has that code.
  if (AGUI.Type < 0 || AGUI.Type >= ATON_TYPE_COUNT) return sfType;
  AtoN.SetTyp(AGUI.Type);

  // No selection is the first entry, as the device's default schedule has it.
  const std::int32_t position = AGUI.Interval == -1 ? 0 : AGUI.Interval;
  if (position < 0 || position >= static_cast<std::int32_t>(REPORTING_INTERVAL_MINUTES.size()))
    return sfInterval;
  const std::int32_t minutes = REPORTING_INTERVAL_MINUTES[static_cast<std::size_t>(position)];
  AtoN.SetInterval_A(IntervalSlots(minutes));
  AtoN.SetInterval_B(AtoN.Interval_A());

  // Likewise a missing start minute would be sent as -1.
  if (AGUI.UTC_Minute < 0 || AGUI.UTC_Minute >= static_cast<std::int32_t>(UTC_START_MINUTES.size()))
    return sfUTC_Minute;
  AtoN.SetUTC_Min_A(UTC_START_MINUTES[static_cast<std::size_t>(AGUI.UTC_Minute)]);
  AtoN.SetUTC_Min_B(AtoN.UTC_Min_A() + minutes);

  std::int32_t slot = 0;
  if (!TextToInt(AGUI.FATDMA_Slot, slot) || slot < 0 || slot > SLOTS_PER_MIN - 1) return sfFATDMA_Slot;
  AtoN.SetStartSlot_A(slot);
  AtoN.SetStartSlot_B(slot);
  return sfNone;
}

}  // namespace

const std::array<std::string_view, 32> ATON_TYPE_NAMES = {
    "0: not specified",
    "1: Reference point",
    "2: RACON",
    "3: Fixed offshore",
    "4: Wreck",
    "5: Light, without sectors",
    "6: Light, with sectors",
    "7: Leading Light Front",
    "8: Leading Light Rear",
    "9: Beacon Cardinal N",
    "10: Beacon Cardinal E",
    "11: Beacon Cardinal S",
    "12: Beacon Cardinal W",
    "13: Beacon Port hand",
    "14: Beacon Starboard hand",
    "15: Beacon Preferred Channel port hand",
    "16: Beacon Preferred Channel starboard hand",
    "17: Beacon Isolated danger",
    "18: Beacon Safe water",
    "19: Beacon Special mark",
    "20: Floating Cardinal N",
    "21: Floating Cardinal E",
    "22: Floating Cardinal S",
    "23: Floating Cardinal W",
    "24: Floating Port hand",
    "25: Floating Starboard hand",
    "26: Floating Preferred Channel port hand",
    "27: Floating Preferred Channel starboard hand",
    "28: Floating Isolated danger",
    "29: Floating Safe water",
    "30: Floating Special mark",
    "31: Light Vessel/LANBY/Rigs",
};

bool SetGUItoAtoN(const TStaticDataGUI& AGUI, TAtoN& AtoN, TStaticDataUse AUse, TStaticDataField* AFailed) {
  const std::int32_t previous_mmsi = AtoN.MMSI();
  const std::int32_t previous_delete = AtoN.MMSI_Delete();
  AtoN.SetMMSI_Delete(AtoN.MMSI());
  const TStaticDataField failed = CheckPanel(AGUI, AtoN);
  if (AFailed) *AFailed = failed;
  const bool ok = failed == sfNone;
  if (!ok && AUse == sdSave) {
    AtoN.SetMMSI(previous_mmsi);
    AtoN.SetMMSI_Delete(previous_delete);
  }
  return ok;
}

bool IsValidAtoNName(std::string_view AName) {
  for (const char c : AName) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x5F) return false;
    switch (c) {
      case '$':
      case '*':
      case ',':
      case '!':
      case '\\':
      case '^':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string AtoNNameForDevice(std::string_view AName) {
  std::string name(AName.substr(0, ATON_NAME_MAX));
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

std::int32_t TypeToGUI(std::int32_t AtoN_Type) {
  return AtoN_Type >= 0 && AtoN_Type < ATON_TYPE_COUNT ? AtoN_Type : 0;
}

std::int32_t IntervalPosition(std::int32_t AMinutes) {
  for (std::size_t i = 0; i < REPORTING_INTERVAL_MINUTES.size(); ++i)
    if (REPORTING_INTERVAL_MINUTES[i] == AMinutes) return static_cast<std::int32_t>(i);
  return -1;
}

std::int32_t UTC_MinutePosition(std::int32_t AMinute) {
  for (std::size_t i = 0; i < UTC_START_MINUTES.size(); ++i)
    if (UTC_START_MINUTES[i] == AMinute) return static_cast<std::int32_t>(i);
  return -1;
}

TCBRDisplay CBRToGUI(std::int32_t AMin, std::int32_t ASlot, std::int32_t AInt) {
  TCBRDisplay shown{};
  // Whole minutes, rounded down; what names no entry shows as the first.
  shown.Interval = std::max(IntervalPosition(AInt / IntervalSlots(1)), 0);
  shown.UTC_Minute = std::max(UTC_MinutePosition(AMin), 0);
  shown.FATDMA_Slot = std::to_string(ASlot);
  return shown;
}

std::string AccuVoltageText(long double AAccuVolt) {
  // Three significant digits first, then two decimals: 12.34 V reads "12.30". Going through the
  // decimal text keeps the rounding decimal, taken from the full long double as the device model holds
  // it. MinGW formats a long double through the C library, which writes the process locale's decimal
  // comma: the separator is put back to "." before the text is read again, as a double, whose reading
  // and writing never look at the locale.
  std::array<char, 64> buf{};
  double rounded = static_cast<double>(AAccuVolt);
  auto sci = std::to_chars(buf.data(), buf.data() + buf.size(), AAccuVolt, std::chars_format::scientific, 2);
  if (sci.ec == std::errc()) {
    for (char* c = buf.data(); c != sci.ptr; ++c)
      if (*c == ',') *c = '.';
    double parsed = 0;
    if (std::from_chars(buf.data(), sci.ptr, parsed).ec == std::errc()) rounded = parsed;
  }
  std::string volts;
  auto fixed = std::to_chars(buf.data(), buf.data() + buf.size(), rounded, std::chars_format::fixed, 2);
  if (fixed.ec == std::errc()) volts.assign(buf.data(), fixed.ptr);
  return volts;
}

long double ReportedAccuVoltage(double AVolts) {
  const double Hundredths = std::round(AVolts * 100);
  // Far inside what a 64-bit count holds, and as close to a whole hundredth as a double of one comes.
  if (std::isfinite(Hundredths) && std::abs(Hundredths) < 1e15 && std::abs(AVolts * 100 - Hundredths) < 1e-6)
    return AccuVoltsFromHundredths(static_cast<std::int64_t>(Hundredths));
  return AVolts;
}

TAccuDisplay AccuToGUI(long double AAccuVolt, std::int32_t AAccuLevel) {
  TAccuDisplay shown;
  shown.Text = std::to_string(AAccuLevel) + "%, " + AccuVoltageText(AAccuVolt) + "V";
  if (AAccuLevel <= 4) {
    shown.Picture = 0;
  } else if (AAccuLevel <= 24) {
    shown.Picture = 1;
  } else if (AAccuLevel <= 49) {
    shown.Picture = 2;
  } else if (AAccuLevel <= 74) {
    shown.Picture = 3;
  } else {
    shown.Picture = 4;
  }
  return shown;
}

std::string DeviceInfoText(const TAtoN& AtoN) {
  return "Part: " + AtoN.PartNo() + "\r\nHW-Ver: " + AtoN.HW_version() + "\r\nSW-Ver: " + AtoN.FW_Version() +
         "\r\nDate: " + AtoN.ProdDate() + "\r\nSNO: " + AtoN.SNO();
}

}  // namespace tidewren
