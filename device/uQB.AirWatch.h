// Every station heard on the air, by MMSI: its latest aid-to-navigation report (message 21), its latest
// monitoring data (message 6, DAC 235 or 250, FI 10), how many reports came and when it was last heard;
// and, for the connected unit, its latest broadcast against what it stores. The window shows this and
// keeps nothing of its own. The core has no clock: the caller says what time it is, in milliseconds of a
// steady clock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codec/uQB.AIS_Codec.h"
#include "device/uQB.AirCheck.h"
#include "device/uQB.AtoN_WriteCheck.h"

namespace tidewren {

struct TAirStation {
  std::uint32_t MMSI = 0;
  std::optional<TAIS_Msg21> Report;  // the latest message 21
  bool ReportOwn = false;            // it came as the station's own transmission (VDO)
  std::int64_t ReportMs = 0;
  std::int32_t Reports = 0;  // messages 21 heard
  std::optional<TAIS_AtoNMonitor> Monitor;
  std::int64_t MonitorMs = 0;
  std::int32_t MonitorReports = 0;
  std::int64_t LastHeardMs = 0;
};

// The connected unit's broadcast as last compared with what it stores.
struct TAirUnitState {
  TStaticValues Stored;
  // Empty until the unit has been heard since its values were set.
  std::optional<TAirCheck> Check;
  TAIS_Msg21 Heard;
  std::int64_t HeardMs = 0;
};

class TAirWatch {
 public:
  // Takes a decoded message. Only messages 21 and monitoring data make a station; true when the message
  // changed what the watch holds.
  bool Heard(const TAIS_Message& AMessage, std::int64_t ANowMs);
  void Clear();

  const std::map<std::uint32_t, TAirStation>& Stations() const { return FStations; }
  const TAirStation* Station(std::uint32_t AMMSI) const;

  // The unit whose broadcast is compared, as it reported its values; a new one has not been heard yet.
  void SetUnit(const TStaticValues& AStored);
  void ClearUnit();
  const std::optional<TAirUnitState>& Unit() const { return FUnit; }

 private:
  std::map<std::uint32_t, TAirStation> FStations;
  std::optional<TAirUnitState> FUnit;
  // Which broadcast is the unit's is the air check's rule; the watch keeps it waiting for ever.
  TAirCheckWait FUnitWait;
};

// ---- Words ---------------------------------------------------------------------------------------------

// One line of what a report says, in the words the window shows.
struct TAirField {
  std::string Name;
  std::string Value;
  bool operator==(const TAirField&) const = default;
};

// Every field of a message 21; a field the message ended before is "not sent".
std::vector<TAirField> AirReportFields(const TAIS_Msg21& AMsg);
std::vector<TAirField> AirMonitorFields(const TAIS_AtoNMonitor& AMonitor);

// "7: surveyed", "1: GPS", "15: internal GNSS"
std::string EPFSText(std::int32_t AEPFS);
// What the time stamp says: "30 s", "60: not available", "61: manual input", "62: dead reckoning",
// "63: positioning inoperative".
std::string TimeStampText(std::int32_t ATimeStamp);
// The off-position flag with its validity: "no", "OFF POSITION", or "not valid (time stamp 60: not
// available)" while the time stamp is over 59.
std::string OffPositionText(const TAIS_Msg21& AMsg);
// The AtoN status: "RACON none, light on, health good" for page 7, its bits for another page.
std::string AtoNStatusText(TAIS_AtoNStatus AStatus);
// "12.25 V" from 0.05 V steps.
std::string MonitorVoltText(std::int32_t ASteps);

// How long ago, roughly: "4 s", "2 min 05 s", "1 h 02 min".
std::string AirAgeText(std::int64_t AMs);
// A countdown: "1:05", "0:00"; seconds rounded up, so it shows 0:00 only at the end.
std::string AirCountdownText(std::int64_t AMs);

}  // namespace tidewren
