#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "settings/uQB.Settings.h"

namespace tidewren {
namespace {

// What the reports and the fleet view go by must never come out unusable, whatever a hand-edited
// settings file holds.
TEST(OfficeSettings, StoredValuesOrTheirDefaults) {
  QTemporaryDir Home;
  ASSERT_TRUE(Home.isValid());
  qputenv("TIDEWREN_HOME", Home.path().toUtf8());

  EXPECT_EQ(TeamName(), QString());
  EXPECT_EQ(ServiceIntervalDays(), 365);
  EXPECT_DOUBLE_EQ(BatteryThresholdVolts(), 11.5);
  EXPECT_EQ(ReportPageSize(), QStringLiteral("A4"));

  EXPECT_TRUE(SetTeamName(QStringLiteral("  Nordsee Lights  ")));
  EXPECT_TRUE(SetServiceIntervalDays(180));
  EXPECT_TRUE(SetBatteryThresholdVolts(11.8));
  EXPECT_TRUE(SetReportPageSize(QStringLiteral("letter")));
  EXPECT_EQ(TeamName(), QStringLiteral("Nordsee Lights"));
  EXPECT_EQ(ServiceIntervalDays(), 180);
  EXPECT_DOUBLE_EQ(BatteryThresholdVolts(), 11.8);
  EXPECT_EQ(ReportPageSize(), QStringLiteral("Letter"));

  // Refused values leave the stored ones alone.
  EXPECT_FALSE(SetServiceIntervalDays(0));
  EXPECT_FALSE(SetBatteryThresholdVolts(-1));
  EXPECT_FALSE(SetReportPageSize(QStringLiteral("A5")));
  EXPECT_EQ(ServiceIntervalDays(), 180);
  EXPECT_DOUBLE_EQ(BatteryThresholdVolts(), 11.8);
  EXPECT_EQ(ReportPageSize(), QStringLiteral("Letter"));

  // Hand-edited nonsense reads as the default.
  {
    QSettings Settings = TidewrenSettings();
    Settings.setValue(QLatin1String(SERVICE_INTERVAL_SETTING), "soon");
    Settings.setValue(QLatin1String(BATTERY_THRESHOLD_SETTING), "nan");
    Settings.setValue(QLatin1String(REPORT_PAGE_SETTING), "Legal");
  }
  EXPECT_EQ(ServiceIntervalDays(), 365);
  EXPECT_DOUBLE_EQ(BatteryThresholdVolts(), 11.5);
  EXPECT_EQ(ReportPageSize(), QStringLiteral("A4"));
  qunsetenv("TIDEWREN_HOME");
}

}  // namespace
}  // namespace tidewren
