#include "device/uQB.UnitRecord.h"

#include <array>
#include <utility>

namespace tidewren {

namespace {

constexpr std::array<std::pair<TUnitAction, std::string_view>, 5> kActionNames = {{
    {uaRead, "read"},
    {uaWrite, "write"},
    {uaFirmwareUpdate, "firmware-update"},
    {uaIdentityWrite, "identity-write"},
    {uaFactoryReset, "factory-reset"},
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

// The comparison a write's verification makes, with every group present: the same fields, in the same
// words, whether a difference is a failed write or a change on record.
std::vector<TStaticDiff> ConfigurationChanges(const TStaticValues& ABefore, const TStaticValues& AAfter) {
  TStaticReadBack After;
  After.Values = AAfter;
  After.AID = After.ACF = After.ACG = After.CBR = true;
  return CompareStatic(ABefore, After);
}

}  // namespace tidewren
