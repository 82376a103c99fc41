/*
 * Judges a heard message 21 against a unit's stored static data, and words AIS messages for
 * display. CompareAir gathers differences, and an empty list means agreement. TAirCheckWait puts a
 * time limit around it: Start copies the stored values and sets a deadline, then Heard or Tick,
 * which do nothing outside awWaiting, moves it to a final state. Time enters only through the
 * arguments, so one wait needs all its times from the same clock.
 */
#include "device/uQB.AirCheck.h"

#include "device/uQB.StaticData.h"

namespace tidewren {

namespace {

// Pads with leading zeros to nine digits: 2320001 becomes 002320001. A ten-digit value is left as
// it is.
std::string Nine(std::uint32_t AMMSI) {
  std::string Digits = std::to_string(AMMSI);
  while (Digits.size() < 9) Digits.insert(Digits.begin(), '0');
  return Digits;
}

// Hundredths of a volt from 0.05 V steps, printed without floating point so no locale can touch it.
std::string Volts(std::int32_t ASteps) {
  const std::int32_t Hundredths = ASteps * 5;
  std::string Frac = std::to_string(Hundredths % 100);
  // 241 steps make 1205 hundredths with a remainder of 5; without the added zero the text would
  // read 12.5 V instead of 12.05 V.
  if (Frac.size() < 2) Frac.insert(Frac.begin(), '0');
  return std::to_string(Hundredths / 100) + "." + Frac + " V";
}

std::string Quoted(const std::string& AText) {
  return "\"" + AText + "\"";
}

bool OffPositionValid(const TAIS_Msg21& AMsg) {
  return AMsg.TimeStamp && *AMsg.TimeStamp <= 59;
}

std::string Describe21(const TAIS_Message& AMessage, const TAIS_Msg21& M) {
  std::string Line = "21 AtoN " + Nine(AMessage.MMSI);
  if (M.Name) Line += " " + Quoted(M.FullName());
  if (M.AtoNType) Line += ", " + AtoNTypeText(*M.AtoNType);
  if (M.Latitude && M.Longitude)
    Line += ", " + AIS_LatitudeText(*M.Latitude) + " " + AIS_LongitudeText(*M.Longitude);
  if (M.Virtual && *M.Virtual) Line += ", virtual";
  if (M.OffPosition && *M.OffPosition && OffPositionValid(M)) Line += ", OFF POSITION";
  if (M.Status && M.Status->Page7()) {
    Line += ", light " + AIS_LightText(M.Status->Light()) + ", RACON " + AIS_RaconText(M.Status->Racon());
    Line += M.Status->Alarm() ? ", ALARM" : ", health good";
  }
  // Assigned comes after the other fields tested here in a message 21, so its absence marks a
  // message cut short.
  if (!M.Assigned) Line += " (message ends early)";
  return Line;
}

std::string Describe6(const TAIS_Message& AMessage, const TAIS_Msg6& M) {
  std::string Line = "6 from " + Nine(AMessage.MMSI) + " to " + Nine(M.DestMMSI);
  // Decoded monitoring data replaces the raw form: the early return keeps DAC, FI and the hex dump
  // out of the line.
  if (M.Monitor) {
    const TAIS_AtoNMonitor& Mon = *M.Monitor;
    Line += ", AtoN monitoring: supply " + Volts(Mon.VoltInternal) + ", external " +
            Volts(Mon.VoltExternal1) + " / " + Volts(Mon.VoltExternal2) + ", light " +
            AIS_LightText(Mon.Light) + ", RACON " + AIS_RaconText(Mon.Racon);
    if (Mon.Alarm) Line += ", ALARM";
    if (Mon.OffPosition) Line += ", OFF POSITION";
    return Line;
  }
  Line += ", DAC " + std::to_string(M.DAC) + " FI " + std::to_string(M.FI) + ", " +
          std::to_string(M.DataBits) + " bits: " + M.DataHex;
  return Line;
}

}  // namespace

std::string AtoNTypeText(std::int32_t AType) {
  if (AType >= 0 && AType < static_cast<std::int32_t>(ATON_TYPE_NAMES.size())) {
    return std::string(ATON_TYPE_NAMES[static_cast<std::size_t>(AType)]);
  }
  return "type " + std::to_string(AType);
}

std::string AIS_Describe(const TAIS_Message& AMessage) {
  if (AMessage.Msg21) return Describe21(AMessage, *AMessage.Msg21);
  if (AMessage.Msg6) return Describe6(AMessage, *AMessage.Msg6);
  return std::to_string(AMessage.Id) + " from " + Nine(AMessage.MMSI);
}

TAirCheck CompareAir(const TStaticValues& AStored, const TAIS_Msg21& AAir) {
  static const std::string NotSent = "not sent";
  TAirCheck Check;
  auto& D = Check.Diffs;
  const auto StoredMMSI = static_cast<std::uint32_t>(AStored.MMSI);
  if (StoredMMSI != AAir.MMSI) D.push_back({"MMSI", Nine(StoredMMSI), Nine(AAir.MMSI)});

  // Both names go through SignificantAtoNName, so whatever it drops cannot count as a difference.
  const std::string StoredName(SignificantAtoNName(AStored.Name));
  if (!AAir.Name) {
    D.push_back({"Name", Quoted(StoredName), NotSent});
  } else {
    const std::string AirName = AAir.FullName();
    const std::string_view AirSignificant = SignificantAtoNName(AirName);
    if (AirSignificant != StoredName)
      D.push_back({"Name", Quoted(StoredName), Quoted(std::string(AirSignificant))});
  }

  if (!AAir.AtoNType) {
    D.push_back({"Type", AtoNTypeText(AStored.Typ), NotSent});
  } else if (*AAir.AtoNType != AStored.Typ) {
    D.push_back({"Type", AtoNTypeText(AStored.Typ), AtoNTypeText(*AAir.AtoNType)});
  }

  // The form is judged on the MMSI on the air: that is the one ships see.
  const TMMSIForm Form = MMSIForm(AAir.MMSI);
  // This chain adds at most one entry, because a form that is not an AtoN's gives nothing to hold
  // the virtual flag against. Its entries leave Written empty, which AirDiffLine prints without a
  // stored part.
  if (!AtoNForm(Form)) {
    D.push_back({"MMSI form", "",
                 Nine(AAir.MMSI) + " is of the form " + MMSIFormText(Form) +
                     ", not an AtoN's (99MID1XXX physical or 99MID6XXX virtual)"});
  } else if (!AAir.Virtual) {
    D.push_back({"Virtual", "", "the broadcast ends before the virtual flag"});
  } else if (*AAir.Virtual != (Form == mfAtoNVirtual)) {
    // For example, 992356001 has the virtual form, so a broadcast with the flag clear ends up
    // here.
    D.push_back({"Virtual", "",
                 "the MMSI " + Nine(AAir.MMSI) + " is of the " +
                     (Form == mfAtoNVirtual ? "virtual" : "physical") + " form, the broadcast says " +
                     (*AAir.Virtual ? "virtual" : "physical")});
  }
  return Check;
}

std::int64_t AirWaitMs(const TStaticValues& AStored) {
  constexpr std::int64_t kMargin = 30000;
  constexpr std::int64_t kSlotsPerMinuteBothChannels = std::int64_t{SLOTS_PER_MIN} * 2;
  const std::int64_t Slots =
      AStored.Interval_A > AStored.Interval_B ? AStored.Interval_A : AStored.Interval_B;
  // A schedule no list offers (or none at all) is no basis for a wait; the panel's longest interval is.
  if (Slots <= 0 || Slots > IntervalSlots(REPORTING_INTERVAL_MINUTES[0])) return 3 * 60000 + kMargin;
  // An interval of SLOTS_PER_MIN * 2 slots comes to 60000 ms, or 90000 ms with the margin. The
  // product is formed in 64 bits before dividing; 32 bits would overflow past 35791 slots.
  return Slots * 60000 / kSlotsPerMinuteBothChannels + kMargin;
}

void TAirCheckWait::Start(const TStaticValues& AStored, std::int64_t ANowMs, std::int64_t ATimeoutMs) {
  FState = awWaiting;
  FStored = AStored;
  FDeadlineMs = ANowMs + ATimeoutMs;
  FCheck = {};
  FHeard = {};
}

void TAirCheckWait::Cancel() {
  // A wait that has already ended keeps its result.
  if (FState == awWaiting) FState = awCancelled;
}

bool TAirCheckWait::Heard(const TAIS_Message& AMessage, std::int64_t ANowMs) {
  if (FState != awWaiting || !AMessage.Msg21) return false;
  // The deadline is checked first, so a message that comes too late is not compared. The state is
  // then awNotHeard and the return value is false, so the caller has to look at State().
  if (Tick(ANowMs)) return false;
  // Another station's report is not the unit's; an own report with a wrong MMSI is exactly what to find.
  if (!AMessage.Own && AMessage.MMSI != static_cast<std::uint32_t>(FStored.MMSI)) return false;
  FHeard = *AMessage.Msg21;
  FCheck = CompareAir(FStored, FHeard);
  FState = FCheck.Agrees() ? awAgrees : awDiffers;
  return true;
}

bool TAirCheckWait::Tick(std::int64_t ANowMs) {
  // A time equal to the deadline already counts as run out. True is returned once per wait, since
  // the state then leaves awWaiting.
  if (FState != awWaiting || ANowMs < FDeadlineMs) return false;
  FState = awNotHeard;
  return true;
}

std::int64_t TAirCheckWait::RemainingMs(std::int64_t ANowMs) const {
  if (FState != awWaiting) return 0;
  return FDeadlineMs > ANowMs ? FDeadlineMs - ANowMs : 0;
}

std::string AirDiffLine(const TStaticDiff& ADiff) {
  // An empty stored name does not land here, because CompareAir passes it in quotes.
  if (ADiff.Written.empty()) return ADiff.Field + ": " + ADiff.Held;
  return ADiff.Field + ": stored " + ADiff.Written + ", on the air " + ADiff.Held;
}

}  // namespace tidewren
