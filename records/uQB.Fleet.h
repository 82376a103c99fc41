// The fleet at a glance, from the register's records: for each unit its last visit and whether the next is
// due, its last result, its firmware beside the newest the fleet runs, where its battery is heading, and
// where it was last heard. The window's fleet view and "tidewren-cli fleet" show the same summary.
//
// Records of an action this version does not know, and values out of range, never stop the summary: such a
// record counts for the visit and the result it records, but for no configuration, battery or position it
// cannot vouch for.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/uQB.SlotPlan.h"
#include "device/uQB.UnitRecord.h"
#include "records/uQB.BatteryTrend.h"

namespace tidewren {

struct TFleetOptions {
  int ServiceIntervalDays = 365;        // ServiceIntervalDays()
  double BatteryThresholdVolts = 11.5;  // BatteryThresholdVolts()
};

struct TFleetUnit {
  std::string Serial;  // wire text

  // Last service: the newest record with a time. LastTime is invalid when no record has one.
  std::string LastTimeUtc;
  QDateTime LastTime;
  std::optional<qint64> DaysSince;  // whole days from LastTime to now
  bool Overdue = false;             // the service interval has passed since LastTime

  // Last result: the newest record's.
  std::string LastAction;  // RecordActionName: UTF-8, an unknown action's own word
  bool LastSuccess = false;
  std::string LastReason;  // UTF-8

  // The firmware it runs: from its newest record that says, a successful update's version before the
  // version the unit reported. Empty when none says.
  std::string Firmware;
  bool FirmwareBehind = false;  // older than the newest the fleet runs

  // The newest configuration a record shows (ShownConfiguration): MMSI, name, type and schedule.
  std::optional<TStaticValues> Configuration;

  std::optional<TBatteryForecast> Battery;
  bool BatteryDue = false;  // the trend reaches the threshold within the service interval from now

  // The newest position an air check heard, and the newest air check.
  std::optional<TGeoPosition> Position;
  QDateTime LastAirCheck;  // invalid when none
  bool LastAirCheckSuccess = false;
  std::string LastAirCheckReason;  // UTF-8
};

struct TFleet {
  QDateTime Now;  // UTC, what days since and due were reckoned from
  TFleetOptions Options;
  std::vector<TFleetUnit> Units;  // the most recently serviced first, units without a time last
  std::string NewestFirmware;     // wire text; empty when no unit says
  std::size_t Behind = 0;         // units whose firmware is older
};

// Every unit with a serial number in the records (in any order).
TFleet FleetSummary(const std::vector<TUnitRecord>& ARecords, const QDateTime& ANowUtc,
                    const TFleetOptions& AOptions);

// Version order, number by number: "1.10.0" after "1.9.2", "2.0" after "2.0-rc1"... and before "2.0.1".
// Negative, 0 or positive like strcmp.
int CompareVersions(std::string_view A, std::string_view B);

// The view's filters; a unit must pass every one that is set.
enum TFleetFilter : unsigned {
  ffNone = 0,
  ffOverdue = 1,
  ffFailing = 2,  // its last operation failed
  ffOlderFirmware = 4,
  ffBatteryDue = 8,
};
bool FleetUnitMatches(const TFleetUnit& AUnit, unsigned AFilters);

// The units with a configuration, for the slot plan and Save's clash question.
std::vector<TSlotUnit> FleetSlotUnits(const TFleet& AFleet);
// Save's candidate for ClashesWith(FleetSlotUnits(...), ...): the unit with the configuration about to be
// written, where the fleet last heard it (a unit new to the register has no position).
TSlotUnit FleetSlotCandidate(const TFleet& AFleet, const std::string& ASerial, const TStaticValues& AConfig);

// Save's question before a write of AConfig to the unit ASerial: the units on record whose slots the new
// schedule meets, nearest first, at most five named and the rest counted, ending "Write it anyway?"'s
// reason. Empty when it meets none, or when the unit's schedule on record is the same: a write that
// keeps a schedule creates no clash, and asking again at every change of name would teach people to
// answer Yes without reading.
// AReplaced names a unit this one replaces (the MMSI question's Yes said so), whose slots it takes over.
QString SlotClashQuestion(const TFleet& AFleet, const std::string& ASerial, const TStaticValues& AConfig,
                          const std::string& AReplaced = {});

// The CSV's first line and one line per unit, without line ends, quoted and neutralised as the history's.
QString FleetCsvHeader();
QString FleetCsvRow(const TFleetUnit& AUnit);
// The fleet as one indented JSON object: now, service_interval_days, battery_threshold_volts,
// newest_firmware, units_behind and units, the latter filtered by AFilters.
QByteArray FleetJson(const TFleet& AFleet, unsigned AFilters = ffNone);

}  // namespace tidewren
