// One unit's register for the service report's tests, the content's and the command line's alike: a read
// on an earlier day, and a visit on 2026-12-15 with a read, a verified write, a failed write, a firmware
// update and an air check. The tests that read it back name the parts that differ.
#pragma once

#include <string>
#include <vector>

#include "device/uQB.UnitRecord.h"

namespace tidewren::test {

inline TStaticValues VisitConfig(std::int32_t AMMSI, const char* AName) {
  TStaticValues V;
  V.MMSI = AMMSI;
  V.Name = AName;
  V.Typ = 5;
  V.StartSlot_A = 100;
  V.Interval_A = 4500;
  V.StartSlot_B = 110;
  V.Interval_B = 4500;
  return V;
}

// A record of unit SN1001; AUuid names it.
inline TUnitRecord VisitRecord(const char* ATime, TUnitAction AAction, bool ASuccess, std::string AUuid) {
  TUnitRecord R;
  R.Uuid = std::move(AUuid);
  R.TimeUtc = ATime;
  R.Technician = "Åsa Berg";
  R.Host = "bench-laptop";
  R.Port = "/dev/ttyUSB0";
  R.Serial = "SN1001";
  R.PartNo = "AT-100";
  R.HW_Version = "2.1";
  R.SW_Version = "1.4.0";
  R.Action = AAction;
  R.Success = ASuccess;
  return R;
}

// The six records, oldest first, their identifiers AUuidPrefix and 1 to 6 in twelve digits.
inline std::vector<TUnitRecord> VisitRecords(const std::string& AUuidPrefix, const std::string& AFailReason,
                                             const std::string& AUpdateSha256) {
  const auto Uuid = [&AUuidPrefix](int ANumber) {
    const std::string Digits = std::to_string(ANumber);
    return AUuidPrefix + std::string(12 - Digits.size(), '0') + Digits;
  };
  std::vector<TUnitRecord> Records;
  TUnitRecord Old = VisitRecord("2026-10-16T09:00:00.000Z", uaRead, true, Uuid(1));
  Old.After = VisitConfig(992111111, "NORTH PIER");
  Old.AccuVoltage = 12.9;
  Records.push_back(Old);

  TUnitRecord Read = VisitRecord("2026-12-15T08:00:00.000Z", uaRead, true, Uuid(2));
  Read.After = VisitConfig(992111111, "NORTH PIER");
  Read.AccuVoltage = 12.3;
  Read.AccuLevel = 64;
  Records.push_back(Read);

  TUnitRecord Write = VisitRecord("2026-12-15T08:10:00.000Z", uaWrite, true, Uuid(3));
  Write.Before = VisitConfig(992111111, "NORTH PIER");
  Write.After = VisitConfig(992111222, "SOUTH PIER");
  Records.push_back(Write);

  TUnitRecord Failed = VisitRecord("2026-12-15T08:15:00.000Z", uaWrite, false, Uuid(4));
  Failed.Reason = AFailReason;
  Records.push_back(Failed);

  TUnitRecord Update = VisitRecord("2026-12-15T08:20:00.000Z", uaFirmwareUpdate, true, Uuid(5));
  Update.UpdateFile = "aton-1.5.0.qbc";
  Update.UpdateVersion = "1.5.0";
  Update.UpdateSha256 = AUpdateSha256;
  Records.push_back(Update);

  TUnitRecord Air = VisitRecord("2026-12-15T08:30:00.000Z", uaAirCheck, true, Uuid(6));
  Air.SW_Version = "1.5.0";
  Air.Before = VisitConfig(992111222, "SOUTH PIER");
  Air.After = VisitConfig(992111222, "SOUTH PIER");
  Air.AirHeard = TAirHeard{};
  Records.push_back(Air);
  return Records;
}

}  // namespace tidewren::test
