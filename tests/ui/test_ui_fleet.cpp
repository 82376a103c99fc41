// The fleet view on a register of its own: three units, one overdue with older firmware, one failing
// with a battery running down, two of them in the same slots six nautical miles apart. What the grid
// shows, each filter, the slot plan, the export of what is shown, and the office settings it follows.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "settings/uQB.Settings.h"
#include "tests/ui/GuiHarness.h"
#include "ui/UnitFleet.h"
#include "ui/UnitHistory.h"
#include "ui/UnitOffice.h"

namespace tidewren {
namespace {

// Every 3 minutes from minute 0, alternating channels, in slot ASlot.
TStaticValues Config(std::int32_t AMMSI, std::string AName, std::int32_t ASlot) {
  // Each channel repeats every 13500 slots, which is six minutes at the 2250 slots of an AIS
  // minute. Starting one channel at minute 0 and the other at minute 3 gives the three-minute
  // alternation.
  return TStaticValues{AMMSI, std::move(AName), 5, 0, ASlot, 13500, 3, ASlot, 13500};
}

// Success is preset to true, so a record that should count as a failure has to clear it and give
// its Reason, as c3 does.
TUnitRecord Record(std::string AUuid, std::string ATime, std::string ASerial, TUnitAction AAction,
                   std::string AFirmware) {
  TUnitRecord R;
  R.Uuid = std::move(AUuid);
  R.TimeUtc = std::move(ATime);
  R.Serial = std::move(ASerial);
  R.Action = AAction;
  R.Success = true;
  R.Technician = "anna";
  R.SW_Version = std::move(AFirmware);
  return R;
}

// AIS positions are whole 1/10000 minutes, so a degree is 60 * 10000 = 600000 units: 54.0 becomes
// 32400000 and 10.0 becomes 6000000. The cast drops any fraction.
TAirHeard HeardAt(double ALatitude, double ALongitude) {
  TAirHeard Heard;
  Heard.Latitude = static_cast<std::int32_t>(ALatitude * 600000);
  Heard.Longitude = static_cast<std::int32_t>(ALongitude * 600000);
  return Heard;
}

// The expected values in the tests are worked out from these dates, slots, positions and voltages,
// so changing a record here means recalculating them.
std::vector<TUnitRecord> Fixture() {
  std::vector<TUnitRecord> Records;
  TUnitRecord R = Record("a1", "2026-12-01T08:00:00.000Z", "SN-A", uaWrite, "1.4.2");
  R.Before = Config(992111111, "NORTH PIER", 100);
  R.After = R.Before;
  Records.push_back(R);
  R = Record("a2", "2026-12-01T08:05:00.000Z", "SN-A", uaAirCheck, "1.4.2");
  R.Before = Config(992111111, "NORTH PIER", 100);
  R.AirHeard = HeardAt(54.0, 10.0);
  Records.push_back(R);

  R = Record("b1", "2025-10-01T08:00:00.000Z", "SN-B", uaRead, "1.3.0");
  // Same slot as SN-A on both channels, which together with the positions heard gives the slot
  // plan its one clash.
  R.After = Config(992111222, "SOUTH MOLE", 100);
  Records.push_back(R);
  R = Record("b2", "2025-10-01T08:10:00.000Z", "SN-B", uaAirCheck, "1.3.0");
  R.Before = Config(992111222, "SOUTH MOLE", 100);
  R.AirHeard = HeardAt(54.1, 10.0);
  Records.push_back(R);

  R = Record("c1", "2026-06-01T08:00:00.000Z", "SN-C", uaRead, "1.4.2");
  // The name is a spreadsheet formula on purpose, for the export test. Slot 500 keeps this unit
  // out of the clash.
  R.After = Config(992111333, "=cmd|' /C calc'!A0", 500);
  R.AccuVoltage = 12.6;
  Records.push_back(R);
  R = Record("c2", "2026-12-01T08:00:00.000Z", "SN-C", uaRead, "1.4.2");
  R.After = Config(992111333, "=cmd|' /C calc'!A0", 500);
  R.AccuVoltage = 11.9;
  Records.push_back(R);
  // The newest record of SN-C fails and carries neither a voltage nor a configuration, so its
  // battery and its reservations have to come from the earlier reads.
  R = Record("c3", "2026-12-10T08:00:00.000Z", "SN-C", uaWrite, "1.4.2");
  R.Success = false;
  R.Reason = "no answer to ACG";
  Records.push_back(R);
  return Records;
}

class FleetView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The records go in before any form reads the register. A failed ASSERT leaves SetUp at once,
    // with FFleet still null.
    for (const TUnitRecord& R : Fixture())
      ASSERT_TRUE(FRegister.Add(R)) << FRegister.LastError().toStdString();
    FHistory.Refresh();
    FHistory.BitBtn_Fleet->click();
    FFleet = FHistory.Fleet();
    // Shown, it reads the register on a thread of its own; the tests reckon from a day of their own.
    ASSERT_TRUE(test::WaitUntil([this] { return !FFleet->Reading(); }, 10000));
    FFleet->Refresh(kNow);
  }
  // The interval is set through a free function and not held by the fixture, so the 10 days of the
  // office test would otherwise reach later tests.
  void TearDown() override { SetServiceIntervalDays(DEFAULT_SERVICE_INTERVAL_DAYS); }

  // A cell without an item reads as empty text, so a missing value fails a comparison instead of
  // dereferencing null.
  QString Cell(QTableWidget* AGrid, int ARow, int AColumn) const {
    const QTableWidgetItem* Item = AGrid->item(ARow, AColumn);
    return Item ? Item->text() : QString();
  }
  QStringList ShownSerials() const {
    QStringList Serials;
    for (int Row = 0; Row < FFleet->Grid_Fleet->rowCount(); ++Row)
      Serials << Cell(FFleet->Grid_Fleet, Row, TFormFleet::fcSerial);
    return Serials;
  }
  // Gives -1 for a unit that is not shown. Rows move when a filter changes, so look the row up
  // again after each change.
  int RowOf(const QString& ASerial) const { return static_cast<int>(ShownSerials().indexOf(ASerial)); }

  // A fixed day keeps the day counts exact, whatever the date of the test run.
  const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-12-15T12:00:00.000Z"), Qt::ISODateWithMs);
  QTemporaryDir FDir;
  // Members are built in this order and destroyed in reverse: the folder has to exist before the
  // register file in it, and the register has to outlive the form built on it.
  TRegister FRegister{FDir.filePath(QStringLiteral("register.sqlite"))};
  TFormHistory FHistory{FRegister};
  TFormFleet* FFleet = nullptr;
};

TEST_F(FleetView, ShowsEveryUnitWithWhatIsDueInWords) {
  // The order matches the latest record of each unit, newest first: 10 December, 1 December, then
  // October of the year before.
  ASSERT_EQ(ShownSerials(), (QStringList{"SN-C", "SN-A", "SN-B"}));
  QTableWidget* Grid = FFleet->Grid_Fleet;
  const int A = RowOf("SN-A"), B = RowOf("SN-B"), C = RowOf("SN-C");
  EXPECT_EQ(Cell(Grid, A, TFormFleet::fcDaysSince), "14");
  // From 2025-10-01 to 2026-10-01 is 365 days, and 75 more lead to 15 December: 440.
  EXPECT_EQ(Cell(Grid, B, TFormFleet::fcDaysSince), "440 (overdue)");
  EXPECT_EQ(Cell(Grid, B, TFormFleet::fcFirmware), "1.3.0 (behind 1.4.2)");
  EXPECT_EQ(Cell(Grid, A, TFormFleet::fcFirmware), "1.4.2");
  EXPECT_TRUE(Cell(Grid, C, TFormFleet::fcResult).contains("FAILED: no answer to ACG"));
  // 12.6 V on 1 June falls to 11.9 V on 1 December: -0.7 V over 183 days is -0.0038, shown as
  // -0.004.
  EXPECT_TRUE(Cell(Grid, C, TFormFleet::fcBattery).startsWith("11.90 V, -0.004 V/day"));
  EXPECT_TRUE(Cell(Grid, C, TFormFleet::fcBatteryDue).endsWith("(due)"));
  EXPECT_EQ(Cell(Grid, A, TFormFleet::fcPosition), "54.0000°N 10.0000°E");
  EXPECT_TRUE(Cell(Grid, A, TFormFleet::fcAirCheck).startsWith("2026-12-01 OK"));
  EXPECT_TRUE(FFleet->Label_Status->text().contains("Newest firmware 1.4.2; 1 unit behind it."));
}

TEST_F(FleetView, EachFilterLeavesTheUnitsItNames) {
  const struct {
    QCheckBox* Box;
    QStringList Serials;
  } Cases[] = {{FFleet->CheckBox_Overdue, {"SN-B"}},
               {FFleet->CheckBox_Failing, {"SN-C"}},
               {FFleet->CheckBox_OlderFirmware, {"SN-B"}},
               {FFleet->CheckBox_BatteryDue, {"SN-C"}}};
  for (const auto& Case : Cases) {
    Case.Box->setChecked(true);
    EXPECT_EQ(ShownSerials(), Case.Serials) << Case.Box->text().toStdString();
    EXPECT_EQ(FFleet->Label_Fleet->text(), "Units: 1 shown, 2 hidden by the filters");
    // Cleared again so that the next case sees its own filter alone.
    Case.Box->setChecked(false);
  }
  FFleet->CheckBox_Overdue->setChecked(true);
  FFleet->CheckBox_Failing->setChecked(true);
  // Filters combine with "and": SN-B is overdue but not failing, SN-C is failing but not overdue,
  // so no unit passes both.
  EXPECT_TRUE(ShownSerials().isEmpty());
}

TEST_F(FleetView, SlotPlanListsTheClashAndEveryReservation) {
  // One pair of units counts as one clash here, while the grid below gives it a row for each
  // channel.
  ASSERT_EQ(FFleet->Clashes().Near.size(), 1u);
  QTableWidget* Grid = FFleet->Grid_Clashes;
  ASSERT_EQ(Grid->rowCount(), 2);  // channel A and channel B
  EXPECT_TRUE(Cell(Grid, 0, TFormFleet::ccUnits).contains("SN-A"));
  EXPECT_TRUE(Cell(Grid, 0, TFormFleet::ccUnits).contains("SN-B"));
  EXPECT_EQ(Cell(Grid, 0, TFormFleet::ccChannel), "A");
  EXPECT_EQ(Cell(Grid, 1, TFormFleet::ccChannel), "B");
  // The units share a longitude and lie 0.1 degree of latitude apart, which is 6 minutes or 6
  // nautical miles.
  EXPECT_EQ(Cell(Grid, 0, TFormFleet::ccDistance), "6.0 NM");
  // Three units, two channels each.
  EXPECT_EQ(FFleet->Grid_Reservations->rowCount(), 6);
}

TEST_F(FleetView, ExportWritesTheShownUnitsWithFormulasDefused) {
  // Leaves only SN-C, the unit with the formula as its name, so the file holds the header and one
  // line.
  FFleet->CheckBox_BatteryDue->setChecked(true);
  const QString Path = FDir.filePath(QStringLiteral("fleet.csv"));
  ASSERT_TRUE(FFleet->ExportFleet(Path));
  QFile File(Path);
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  const QStringList Lines = QString::fromUtf8(File.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(Lines.size(), 2);
  EXPECT_EQ(Lines[0], FleetCsvHeader());
  EXPECT_TRUE(Lines[1].contains("SN-C"));
  // A field that begins with "=" can be run as a formula when a spreadsheet opens the file.
  EXPECT_FALSE(Lines[1].contains(",=cmd")) << Lines[1].toStdString();
  EXPECT_TRUE(FFleet->Label_Status->text().startsWith("Exported 1 units to"));
  // The folder does not exist, so the file cannot be created; the call has to return false and the
  // status has to say so.
  EXPECT_FALSE(FFleet->ExportFleet(FDir.filePath(QStringLiteral("no/such/folder/fleet.csv"))));
  EXPECT_TRUE(FFleet->Label_Status->text().startsWith("Nothing exported:"));
}

TEST_F(FleetView, OfficeSettingsMoveWhoIsOverdue) {
  // Queued before the click below, because that click does not return until the office dialog has
  // closed. The dialog's own event loop runs this step.
  QTimer::singleShot(0, FFleet, [this] {
    auto* Office = FFleet->findChild<TFormOffice*>();
    ASSERT_NE(Office, nullptr);
    Office->SpinEdit_ServiceInterval->setValue(10);
    Office->BitBtn_OK->click();
  });
  FFleet->BitBtn_Office->click();
  EXPECT_EQ(ServiceIntervalDays(), 10);
  ASSERT_TRUE(test::WaitUntil([this] { return !FFleet->Reading(); }, 10000));
  // The view reads the register again as of now, which is after every record here plus ten days.
  FFleet->CheckBox_Overdue->setChecked(true);
  EXPECT_TRUE(ShownSerials().contains("SN-A"));
  EXPECT_TRUE(FFleet->Label_Status->text().contains("Overdue after 10 days"));
}

// A register of years takes seconds to sum up: the view does it on a thread of its own and keeps answering;
// what is added while it reads is read once more after it.
TEST_F(FleetView, ReadsOnAThreadOfItsOwnAndFollowsTheRegister) {
  TUnitRecord R = Record("d1", "2026-12-14T08:00:00.000Z", "SN-D", uaRead, "1.4.2");
  R.After = Config(992111444, "NEW BUOY", 900);
  ASSERT_TRUE(FRegister.Add(R));
  FHistory.RegisterChanged();
  EXPECT_TRUE(FFleet->Reading());
  EXPECT_EQ(FFleet->Label_Fleet->text(), "Reading the register…");
  // Added without waiting for the first read to end, so SN-E has to arrive through the follow-up
  // read.
  R = Record("e1", "2026-12-14T09:00:00.000Z", "SN-E", uaRead, "1.4.2");
  R.After = Config(992111555, "NEWER BUOY", 950);
  ASSERT_TRUE(FRegister.Add(R));
  FHistory.RegisterChanged();
  // Being idle is not enough, as it would not show that the later record was read; SN-E has to be
  // in the grid too.
  ASSERT_TRUE(
      test::WaitUntil([this] { return !FFleet->Reading() && ShownSerials().contains("SN-E"); }, 10000));
  EXPECT_TRUE(ShownSerials().contains("SN-D"));
  // The three units of the fixture plus SN-D and SN-E.
  EXPECT_EQ(FFleet->Label_Fleet->text(), "Units: 5");
}

}  // namespace
}  // namespace tidewren
