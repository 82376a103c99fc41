#include "records/uQB.BatteryTrend.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "records/uQB.RecordFormat.h"

namespace tidewren {

namespace {

constexpr double kNewBatteryRiseVolts = 1.0;
constexpr double kMsPerDay = 86'400'000.0;
// A trend so flat that it would reach the threshold after this long says nothing a plan can use, and the
// date would leave QDateTime's range.
constexpr double kLongestForecastDays = 100.0 * 365.25;

}  // namespace

std::optional<TBatteryForecast> BatteryForecast(const std::vector<TUnitRecord>& AUnitRecords,
                                                double AThresholdVolts) {
  std::vector<std::pair<QDateTime, double>> Points;
  for (const TUnitRecord& Record : AUnitRecords)
    if (auto Point = BatteryPoint(Record)) Points.push_back(std::move(*Point));
  if (Points.empty()) return std::nullopt;
  std::stable_sort(Points.begin(), Points.end(),
                   [](const auto& A, const auto& B) { return A.first < B.first; });

  std::size_t First = 0;
  for (std::size_t I = 1; I < Points.size(); ++I)
    if (Points[I].second - Points[I - 1].second > kNewBatteryRiseVolts) First = I;

  TBatteryForecast Forecast;
  Forecast.Readings = Points.size() - First;
  Forecast.LastTime = Points.back().first;
  Forecast.LastVolts = Points.back().second;
  if (Forecast.LastVolts <= AThresholdVolts) {
    Forecast.Reaches = Forecast.LastTime;
    return Forecast;
  }

  // Days relative to the first reading keep the sums small enough for doubles to stay exact.
  const QDateTime& Origin = Points[First].first;
  double SumX = 0, SumY = 0;
  for (std::size_t I = First; I < Points.size(); ++I) {
    SumX += static_cast<double>(Origin.msecsTo(Points[I].first)) / kMsPerDay;
    SumY += Points[I].second;
  }
  const double N = static_cast<double>(Forecast.Readings);
  const double MeanX = SumX / N, MeanY = SumY / N;
  double Sxx = 0, Sxy = 0;
  for (std::size_t I = First; I < Points.size(); ++I) {
    const double X = static_cast<double>(Origin.msecsTo(Points[I].first)) / kMsPerDay - MeanX;
    Sxx += X * X;
    Sxy += X * (Points[I].second - MeanY);
  }
  const double SpanDays = static_cast<double>(Origin.msecsTo(Forecast.LastTime)) / kMsPerDay;
  if (Forecast.Readings < 2 || SpanDays < 1.0 || Sxx <= 0) return Forecast;

  const double Slope = Sxy / Sxx;
  Forecast.VoltsPerDay = Slope;
  if (!(Slope < 0)) return Forecast;
  // The line through the fit, not the newest reading, decides the date: one low reading on a cold
  // morning should not move the visit by months.
  const double ReachDay = MeanX + (AThresholdVolts - MeanY) / Slope;
  const double LastDay = SpanDays;
  const double Days = std::max(ReachDay, LastDay);
  if (Days - LastDay > kLongestForecastDays) return Forecast;
  Forecast.Reaches = Origin.addMSecs(static_cast<qint64>(std::llround(Days * kMsPerDay)));
  return Forecast;
}

}  // namespace tidewren
