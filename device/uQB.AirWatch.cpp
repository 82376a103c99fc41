/*
 * Keeps the latest reports of each station in a map by MMSI, compares the connected unit's
 * broadcasts with its stored values, and turns decoded fields into display text. A message given
 * to Heard first updates its station and then goes to FUnitWait; when that accepts it, the result
 * is copied into FUnit and the wait is started again. SetUnit has to come first for any comparison
 * to happen. The text functions hold no state and depend only on their arguments.
 */
#include "device/uQB.AirWatch.h"

#include <limits>

namespace tidewren {

namespace {

// The unit is compared with every broadcast of its own for as long as it is connected.
constexpr std::int64_t kForever = std::numeric_limits<std::int64_t>::max() / 4;

const std::string kNotSent = "not sent";

std::string TwoDigits(std::int64_t AValue) {
  return (AValue < 10 ? "0" : "") + std::to_string(AValue);
}

std::string YesNo(bool AValue) {
  return AValue ? "yes" : "no";
}

std::string Metres(const std::optional<std::int32_t>& AValue) {
  return AValue ? std::to_string(*AValue) + " m" : kNotSent;
}

// Writes the highest bit first and ignores bits from ACount up: a value of 5 with a count of 8
// gives 00000101.
std::string Bits(std::uint32_t AValue, int ACount) {
  std::string Text;
  for (int Bit = ACount - 1; Bit >= 0; --Bit) Text += ((AValue >> Bit) & 1) != 0 ? '1' : '0';
  return Text;
}

}  // namespace

bool TAirWatch::Heard(const TAIS_Message& AMessage, std::int64_t ANowMs) {
  const bool Monitor = AMessage.Msg6 && AMessage.Msg6->Monitor;
  // Leaving before the map is touched matters, because the lookup below creates an entry for an
  // unknown MMSI.
  if (!AMessage.Msg21 && !Monitor) return false;

  TAirStation& S = FStations[AMessage.MMSI];
  S.MMSI = AMessage.MMSI;
  S.LastHeardMs = ANowMs;
  // A message 21 and monitoring data update separate halves of the entry, each with its own time
  // and count, so the older half stays readable. The else branch may dereference Msg6 because of
  // the early return above.
  if (AMessage.Msg21) {
    S.Report = *AMessage.Msg21;
    S.ReportOwn = AMessage.Own;
    S.ReportMs = ANowMs;
    ++S.Reports;
  } else {
    S.Monitor = *AMessage.Msg6->Monitor;
    S.MonitorMs = ANowMs;
    ++S.MonitorReports;
  }

  if (FUnit && FUnitWait.Heard(AMessage, ANowMs)) {
    // The result has to be copied out before Start, which empties both the check and the heard
    // message in FUnitWait.
    FUnit->Check = FUnitWait.Check();
    FUnit->Heard = FUnitWait.HeardMsg();
    FUnit->HeardMs = ANowMs;
    FUnitWait.Start(FUnit->Stored, 0, kForever);
  }
  return true;
}

void TAirWatch::Clear() {
  // The unit and its last comparison stay as they are.
  FStations.clear();
}

const TAirStation* TAirWatch::Station(std::uint32_t AMMSI) const {
  const auto Found = FStations.find(AMMSI);
  // The pointer leads into the map: later messages change the entry in place, adding stations does
  // not move it, and Clear leaves it dangling.
  return Found == FStations.end() ? nullptr : &Found->second;
}

void TAirWatch::SetUnit(const TStaticValues& AStored) {
  FUnit = TAirUnitState{AStored, std::nullopt, {}, 0};
  // Starting at 0 makes the deadline kForever itself, far beyond what a steady clock in
  // milliseconds reaches. Taking a quarter of the maximum also leaves room for Start to add a time
  // without overflow.
  FUnitWait.Start(AStored, 0, kForever);
}

void TAirWatch::ClearUnit() {
  FUnit.reset();
  FUnitWait.Cancel();
}

std::vector<TAirField> AirReportFields(const TAIS_Msg21& M) {
  std::vector<TAirField> F;
  const TMMSIForm Form = MMSIForm(M.MMSI);
  std::string MMSI = std::to_string(M.MMSI);
  // The size test keeps the unsigned subtraction from wrapping: a seven-digit MMSI gets two zeros,
  // a ten-digit one gets none.
  MMSI.insert(MMSI.begin(), MMSI.size() < 9 ? 9 - MMSI.size() : 0, '0');
  F.push_back({"MMSI", MMSI + " (" + MMSIFormText(Form) + ")"});
  F.push_back({"Type", M.AtoNType ? AtoNTypeText(*M.AtoNType) : kNotSent});
  F.push_back({"Name", M.Name ? "\"" + M.FullName() + "\"" : kNotSent});
  F.push_back({"Latitude", M.Latitude ? AIS_LatitudeText(*M.Latitude) : kNotSent});
  F.push_back({"Longitude", M.Longitude ? AIS_LongitudeText(*M.Longitude) : kNotSent});
  F.push_back({"Position accuracy", M.PositionAccuracy
                                        ? (*M.PositionAccuracy ? "high (10 m or better)" : "low (over 10 m)")
                                        : kNotSent});
  F.push_back({"Position source", M.EPFS ? EPFSText(*M.EPFS) : kNotSent});
  F.push_back({"Time stamp", M.TimeStamp ? TimeStampText(*M.TimeStamp) : kNotSent});
  F.push_back({"Off position", OffPositionText(M)});
  std::string Dimensions = kNotSent;
  // The totals need all four distances, so one missing value makes the whole line "not sent". A 6,
  // B 4, C 2 and D 1 end in "(10 x 3 m)".
  if (M.DimA && M.DimB && M.DimC && M.DimD) {
    Dimensions = "A " + Metres(M.DimA) + ", B " + Metres(M.DimB) + ", C " + Metres(M.DimC) + ", D " +
                 Metres(M.DimD) + " (" + std::to_string(*M.DimA + *M.DimB) + " x " +
                 std::to_string(*M.DimC + *M.DimD) + " m)";
  }
  F.push_back({"Dimensions", Dimensions});
  F.push_back({"Virtual", M.Virtual ? YesNo(*M.Virtual) : kNotSent});
  F.push_back({"Status", M.Status ? AtoNStatusText(*M.Status) : kNotSent});
  F.push_back({"RAIM", M.RAIM ? (*M.RAIM ? "in use" : "not in use") : kNotSent});
  F.push_back({"Assigned mode", M.Assigned ? YesNo(*M.Assigned) : kNotSent});
  return F;
}

std::vector<TAirField> AirMonitorFields(const TAIS_AtoNMonitor& M) {
  return {
      {"Supply voltage", MonitorVoltText(M.VoltInternal)},
      {"External voltage 1", MonitorVoltText(M.VoltExternal1)},
      {"External voltage 2", MonitorVoltText(M.VoltExternal2)},
      {"RACON", AIS_RaconText(M.Racon)},
      {"Light", AIS_LightText(M.Light)},
      {"Health", M.Alarm ? "ALARM" : "good"},
      {"Off position", M.OffPosition ? "OFF POSITION" : "no"},
      {"Digital inputs", Bits(M.DigitalInputs, 8)},
  };
}

std::string EPFSText(std::int32_t AEPFS) {
  static const char* const Names[] = {"undefined",
                                      "GPS",
                                      "GLONASS",
                                      "combined GPS/GLONASS",
                                      "Loran-C",
                                      "Chayka",
                                      "integrated navigation system",
                                      "surveyed",
                                      "Galileo"};
  std::string Text = std::to_string(AEPFS) + ": ";
  // The bound must match the nine entries of Names. Values such as 9 to 14 fall through to "not
  // used".
  if (AEPFS >= 0 && AEPFS <= 8) return Text + Names[AEPFS];
  if (AEPFS == 15) return Text + "internal GNSS";
  return Text + "not used";
}

std::string TimeStampText(std::int32_t ATimeStamp) {
  switch (ATimeStamp) {
    case 60:
      return "60: not available";
    case 61:
      return "61: manual input";
    case 62:
      return "62: dead reckoning";
    case 63:
      return "63: positioning inoperative";
    default:
      return std::to_string(ATimeStamp) + " s";
  }
}

std::string OffPositionText(const TAIS_Msg21& AMsg) {
  if (!AMsg.OffPosition) return kNotSent;
  // Only a station that knows its position this minute can tell whether it is off it.
  if (!AMsg.TimeStamp) return "not valid (no time stamp)";
  if (*AMsg.TimeStamp > 59) return "not valid (time stamp " + TimeStampText(*AMsg.TimeStamp) + ")";
  return *AMsg.OffPosition ? "OFF POSITION" : "no";
}

std::string AtoNStatusText(TAIS_AtoNStatus AStatus) {
  // Zero is caught before the page test, or it would read as page 0. Otherwise the bits above the
  // low five are the page: 0x45 gives "page 2, 00101 (not decoded)".
  if (AStatus.Raw == 0) return "none given";
  if (!AStatus.Page7())
    return "page " + std::to_string(AStatus.Raw >> 5) + ", " + Bits(AStatus.Raw & 0x1F, 5) + " (not decoded)";
  return "RACON " + AIS_RaconText(AStatus.Racon()) + ", light " + AIS_LightText(AStatus.Light()) +
         ", health " + (AStatus.Alarm() ? "ALARM" : "good");
}

// Printed without floating point, so no locale can put a comma in it.
std::string MonitorVoltText(std::int32_t ASteps) {
  const std::int32_t Hundredths = ASteps * 5;
  return std::to_string(Hundredths / 100) + "." + TwoDigits(Hundredths % 100) + " V";
}

std::string AirAgeText(std::int64_t AMs) {
  // A time in the future counts as 0 s. Smaller units are cut off, not rounded: 3725000 ms is 3725
  // s and reads "1 h 02 min".
  const std::int64_t Seconds = AMs < 0 ? 0 : AMs / 1000;
  if (Seconds < 60) return std::to_string(Seconds) + " s";
  if (Seconds < 3600) return std::to_string(Seconds / 60) + " min " + TwoDigits(Seconds % 60) + " s";
  return std::to_string(Seconds / 3600) + " h " + TwoDigits(Seconds / 60 % 60) + " min";
}

std::string AirCountdownText(std::int64_t AMs) {
  // Adding 999 before dividing rounds up, so 1 ms still shows 0:01 and 64001 ms shows 1:05.
  // Minutes are not split into hours: an hour reads 60:00.
  const std::int64_t Seconds = AMs <= 0 ? 0 : (AMs + 999) / 1000;
  return std::to_string(Seconds / 60) + ":" + TwoDigits(Seconds % 60);
}

}  // namespace tidewren
