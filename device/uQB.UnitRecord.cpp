#include "device/uQB.UnitRecord.h"

#include <array>
#include <utility>

namespace tidewren {

namespace {

constexpr std::array<std::pair<TUnitAction, std::string_view>, 6> kActionNames = {{
    {uaRead, "read"},
    {uaWrite, "write"},
    {uaFirmwareUpdate, "firmware-update"},
    {uaIdentityWrite, "identity-write"},
    {uaFactoryReset, "factory-reset"},
    {uaAirCheck, "air-check"},
}};

}  // namespace

std::string_view UnitActionName(TUnitAction AAction) {
  for (const auto& [Action, Name] : kActionNames)
    if (Action == AAction) return Name;
  return {};
}

std::optional<TUnitAction> UnitActionFromName(std::string_view AName) {
  for (const auto& [Action, Name] : kActionNames)
    if (Name == AName) return Action;
  return std::nullopt;
}

std::string_view RecordActionName(const TUnitRecord& ARecord) {
  return ARecord.Action == uaOther ? std::string_view(ARecord.OtherAction) : UnitActionName(ARecord.Action);
}

void SetUnitIdentity(TUnitRecord& ARecord, const TAtoN& AtoN) {
  ARecord.Serial = AtoN.SNO();
  ARecord.PartNo = AtoN.PartNo();
  ARecord.HW_Version = AtoN.HW_version();
  ARecord.SW_Version = AtoN.FW_Version();
}

void SetUnitIdentity(TUnitRecord& ARecord, const TNMEA_BOOTL& AInfo) {
  ARecord.Serial = AInfo.SNR;
  ARecord.PartNo = AInfo.PartNo;
  ARecord.HW_Version = AInfo.HW_Rev;
  ARecord.SW_Version = AInfo.SW_Ver;
}

const std::optional<TStaticValues>& ShownConfiguration(const TUnitRecord& ARecord) {
  if (ARecord.Action == uaAirCheck || !ARecord.After) return ARecord.Before;
  return ARecord.After;
}

void AirCheckRecord(TUnitRecord& ARecord, const TAirCheckWait& AWait, std::int64_t ATimeoutMs) {
  ARecord.Action = uaAirCheck;
  ARecord.Before = AWait.Stored();
  ARecord.After.reset();
  ARecord.AirHeard.reset();
  const bool Heard = AWait.State() == TAirCheckWait::awAgrees || AWait.State() == TAirCheckWait::awDiffers;
  ARecord.Success = AWait.State() == TAirCheckWait::awAgrees;
  if (!Heard) {
    ARecord.Reason = "not heard within " + std::to_string((ATimeoutMs + 999) / 1000) + " s";
    return;
  }
  ARecord.Reason.clear();
  for (const TStaticDiff& Diff : AWait.Check().Diffs) {
    if (!ARecord.Reason.empty()) ARecord.Reason += "; ";
    ARecord.Reason += AirDiffLine(Diff);
  }
  const TAIS_Msg21& M = AWait.HeardMsg();
  // A message that ended before the type has none; -1 is no type the panel lists, so it never agrees.
  TStaticValues After;
  After.MMSI = static_cast<std::int32_t>(M.MMSI);
  After.Name = M.Name ? M.FullName() : std::string();
  After.Typ = M.AtoNType.value_or(-1);
  ARecord.After = After;
  TAirHeard Air;
  Air.Latitude = M.Latitude;
  Air.Longitude = M.Longitude;
  Air.TimeStamp = M.TimeStamp;
  Air.OffPosition = M.OffPosition;
  Air.Virtual = M.Virtual;
  if (M.Status) Air.Status = M.Status->Raw;
  ARecord.AirHeard = Air;
}

std::string AirHeardText(const TUnitRecord& ARecord) {
  if (ARecord.Action != uaAirCheck || !ARecord.After) return {};
  // The terminal's line for the same message, without its kind in front.
  TAIS_Message Message;
  Message.Id = 21;
  Message.MMSI = static_cast<std::uint32_t>(ARecord.After->MMSI);
  TAIS_Msg21 M;
  M.MMSI = Message.MMSI;
  if (!ARecord.After->Name.empty()) M.Name = ARecord.After->Name;
  if (ARecord.After->Typ >= 0) M.AtoNType = ARecord.After->Typ;
  if (ARecord.AirHeard) {
    const TAirHeard& Air = *ARecord.AirHeard;
    M.Latitude = Air.Latitude;
    M.Longitude = Air.Longitude;
    M.TimeStamp = Air.TimeStamp;
    M.OffPosition = Air.OffPosition;
    M.Virtual = Air.Virtual;
    if (Air.Status) M.Status = TAIS_AtoNStatus{*Air.Status};
  }
  // Whether the message ran to its end is not kept; the fields it carried say enough.
  M.Assigned = false;
  Message.Msg21 = M;
  std::string Line = AIS_Describe(Message);
  constexpr std::string_view kKind = "21 AtoN ";
  if (Line.compare(0, kKind.size(), kKind) == 0) Line.erase(0, kKind.size());
  return Line;
}

// The comparison a write's verification makes, with every group present: the same fields, in the same
// words, whether a difference is a failed write or a change on record.
std::vector<TStaticDiff> ConfigurationChanges(const TStaticValues& ABefore, const TStaticValues& AAfter) {
  TStaticReadBack After;
  After.Values = AAfter;
  After.AID = After.ACF = After.ACG = After.CBR = true;
  return CompareStatic(ABefore, After);
}

}  // namespace tidewren
