/*
 * Checks the battery forecast on small hand-made registers: voltages over time are fitted to a
 * falling line, and the line is followed down to a threshold to give a date. Records without a
 * usable time, voltage or action are left out, and a battery change begins a new series. The
 * result has three stages that the cases take apart: a forecast needs one reading, a slope needs
 * readings far enough apart, and a date needs a line that gets there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/uQB.BatteryTrend.h"

namespace tidewren {
namespace {

// No serial number is set, because BatteryForecast takes the list it is given as one series.
TUnitRecord Reading(const char* ATime, double AVolts, TUnitAction AAction = uaRead) {
  TUnitRecord Record;
  Record.TimeUtc = ATime;
  Record.Action = AAction;
  Record.AccuVoltage = AVolts;
  return Record;
}

QDateTime Utc(const char* AText) {
  return QDateTime::fromString(AText, Qt::ISODateWithMs).toUTC();
}

TEST(BatteryForecast, FallingLineReachesThresholdOnTheFittedDate) {
  // 0.01 V a day from 12.5 V: 11.5 V is reached 100 days after the first reading, whatever the order.
  const std::vector<TUnitRecord> Records{Reading("2026-03-02T00:00:00.000Z", 12.3),
                                         Reading("2026-01-01T00:00:00.000Z", 12.9),
                                         Reading("2026-01-11T00:00:00.000Z", 12.8)};
  // The newest record comes first in the list, so LastTime and LastVolts must be found by time and
  // not by position.
  const auto Forecast = BatteryForecast(Records, 11.5);
  ASSERT_TRUE(Forecast);
  EXPECT_EQ(Forecast->Readings, 3u);
  EXPECT_EQ(Forecast->LastTime, Utc("2026-03-02T00:00:00.000Z"));
  EXPECT_DOUBLE_EQ(Forecast->LastVolts, 12.3);
  ASSERT_TRUE(Forecast->VoltsPerDay);
  EXPECT_NEAR(*Forecast->VoltsPerDay, -0.01, 1e-9);
  ASSERT_TRUE(Forecast->Reaches);
  EXPECT_EQ(*Forecast->Reaches, Utc("2026-05-21T00:00:00.000Z"));  // 140 days after 12.9 V
}

TEST(BatteryForecast, NewBatteryStartsTheSeriesAgain) {
  const std::vector<TUnitRecord> Records{Reading("2026-01-01T00:00:00.000Z", 12.0),
                                         Reading("2026-02-01T00:00:00.000Z", 11.6),
                                         Reading("2026-02-02T00:00:00.000Z", 13.0),  // changed
                                         Reading("2026-02-12T00:00:00.000Z", 12.9)};
  // The step from 11.6 V to 13.0 V drops both older readings, which leaves 0.1 V lost in 10 days.
  const auto Forecast = BatteryForecast(Records, 11.5);
  ASSERT_TRUE(Forecast);
  EXPECT_EQ(Forecast->Readings, 2u);
  EXPECT_NEAR(*Forecast->VoltsPerDay, -0.01, 1e-9);
  EXPECT_EQ(*Forecast->Reaches, Utc("2026-07-02T00:00:00.000Z"));  // 150 days after 13.0 V
}

// A flat line still has a slope, zero, but no date. In the slowest case 0.0000001 V is lost in 334
// days, so the remaining 0.7 V would take over six million years.
TEST(BatteryForecast, CasesWithoutADate) {
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  struct TCase {
    const char* Name;
    std::vector<TUnitRecord> Records;
    bool Forecast, Slope, Reaches;
  } Cases[] = {
      {"no readings", {}, false, false, false},
      {"only out-of-range or unknown actions",
       {Reading("2026-01-01T00:00:00.000Z", NaN), Reading("not a time", 12.0),
        Reading("2026-01-05T00:00:00.000Z", 11.0, uaOther)},
       false,
       false,
       false},
      {"one reading", {Reading("2026-01-01T00:00:00.000Z", 12.6)}, true, false, false},
      {"two readings within a day",
       {Reading("2026-01-01T00:00:00.000Z", 12.6), Reading("2026-01-01T20:00:00.000Z", 12.2)},
       true,
       false,
       false},
      {"rising",
       {Reading("2026-01-01T00:00:00.000Z", 12.2), Reading("2026-01-10T00:00:00.000Z", 12.6)},
       true,
       true,
       false},
      {"flat",
       {Reading("2026-01-01T00:00:00.000Z", 12.2), Reading("2026-01-10T00:00:00.000Z", 12.2)},
       true,
       true,
       false},
      {"falls too slowly to matter",
       {Reading("2026-01-01T00:00:00.000Z", 12.2), Reading("2026-12-01T00:00:00.000Z", 12.1999999)},
       true,
       true,
       false},
  };
  for (const TCase& Case : Cases) {
    const auto Forecast = BatteryForecast(Case.Records, 11.5);
    EXPECT_EQ(Forecast.has_value(), Case.Forecast) << Case.Name;
    // An empty forecast has no slope or date to look at.
    if (!Forecast) continue;
    EXPECT_EQ(Forecast->VoltsPerDay.has_value(), Case.Slope) << Case.Name;
    EXPECT_EQ(Forecast->Reaches.has_value(), Case.Reaches) << Case.Name;
  }
}

TEST(BatteryForecast, AlreadyAtThresholdIsDueNow) {
  // The voltage rises here, which alone would give no date; being at the threshold counts first,
  // and the date is the last reading's own time.
  const auto Forecast = BatteryForecast(
      {Reading("2026-01-01T00:00:00.000Z", 11.0), Reading("2026-04-01T00:00:00.000Z", 11.5)}, 11.5);
  ASSERT_TRUE(Forecast && Forecast->Reaches);
  EXPECT_EQ(*Forecast->Reaches, Utc("2026-04-01T00:00:00.000Z"));
}

}  // namespace
}  // namespace tidewren
