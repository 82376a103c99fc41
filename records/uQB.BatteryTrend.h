// Where a unit's battery is heading, from the voltages its records hold: the office plans a visit before
// the battery runs down rather than on a fixed round.
#pragma once

#include <QDateTime>
#include <cstddef>
#include <optional>
#include <vector>

#include "device/uQB.UnitRecord.h"

namespace tidewren {

struct TBatteryForecast {
  std::size_t Readings = 0;  // readings of the current battery the trend was fitted to
  QDateTime LastTime;        // UTC, the newest reading
  double LastVolts = 0;
  // Least-squares slope; absent with fewer than two readings at least a day apart, where a slope says
  // more about the load at the moment of reading than about the battery.
  std::optional<double> VoltsPerDay;
  // When the trend line reaches the threshold (UTC); absent when it does not fall; LastTime when the
  // newest reading is already at or below the threshold.
  std::optional<QDateTime> Reaches;
};

// The unit's battery from its records, in any order: the readings BatteryPoint gives (out-of-range ones
// left out). A rise of more than 1 V over the reading before means the battery was changed or charged, and
// only the newest battery's readings count. Absent when the records hold no reading.
std::optional<TBatteryForecast> BatteryForecast(const std::vector<TUnitRecord>& AUnitRecords,
                                                double AThresholdVolts);

}  // namespace tidewren
