// The fleet summary over a small register: one unit overdue with an old firmware and a falling battery, one
// whose last write failed after an update, one last seen by an action this version does not know and heard
// on the air, one whose only record has no time. What each shows, the filters, CSV and JSON.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <limits>

#include "codec/uQB.AIS_Codec.h"
#include "device/uQB.StaticData.h"
#include "records/uQB.Fleet.h"

namespace tidewren {
namespace {

const QDateTime kNow = QDateTime::fromString("2026-12-16T00:00:00.000Z", Qt::ISODateWithMs).toUTC();

TStaticValues Config(std::int32_t AMMSI, const char* AName, std::int32_t ASlot) {
  TStaticValues V;
  V.MMSI = AMMSI;
  V.Name = AName;
  V.Typ = 5;
  V.UTC_Min_A = 0;
  V.StartSlot_A = ASlot;
  V.Interval_A = IntervalSlots(3);
  V.UTC_Min_B = 3;
  V.StartSlot_B = ASlot;
  V.Interval_B = IntervalSlots(3);
  return V;
}

TUnitRecord Record(const char* ASerial, const char* ATime, TUnitAction AAction, bool ASuccess = true) {
  TUnitRecord R;
  R.Serial = ASerial;
  R.TimeUtc = ATime;
  R.Action = AAction;
  R.Success = ASuccess;
  return R;
}

TAirHeard Heard(std::int32_t ALat, std::int32_t ALon) {
  TAirHeard Air;
  Air.Latitude = ALat;
  Air.Longitude = ALon;
  return Air;
}

std::vector<TUnitRecord> Fixture() {
  std::vector<TUnitRecord> Records;
  // A100: last seen a year and a half ago on 1.4.2, battery falling 0.004 V a day.
  for (const auto& [Time, Volts] :
       {std::pair{"2025-01-01T08:00:00.000Z", 12.8}, std::pair{"2025-03-01T08:00:00.000Z", 12.5},
        std::pair{"2025-06-01T08:00:00.000Z", 12.2}}) {
    TUnitRecord R = Record("A100", Time, uaRead);
    R.SW_Version = "1.4.2";
    R.Before = Config(992111001, "NORTH PIER", 100);
    R.AccuVoltage = Volts;
    Records.push_back(R);
  }
  // B200: read, updated to 1.10.0, then a write the unit did not answer, with a reading that is no number.
  TUnitRecord Read = Record("B200", "2026-11-30T09:00:00.000Z", uaRead);
  Read.SW_Version = "1.4.2";
  Read.Before = Config(992111002, "SOUTH BUOY@@@@", 100);
  Read.AccuVoltage = 13.1;
  Records.push_back(Read);
  TUnitRecord Update = Record("B200", "2026-12-01T09:00:00.000Z", uaFirmwareUpdate);
  Update.SW_Version = "1.4.2";
  Update.UpdateVersion = "1.10.0";
  Records.push_back(Update);
  TUnitRecord Write = Record("B200", "2026-12-01T10:00:00.000Z", uaWrite, false);
  Write.Reason = "=cmd|' /C calc'!A0";
  Write.AccuVoltage = std::numeric_limits<double>::quiet_NaN();
  Records.push_back(Write);
  // C300: heard twice, the newest time without a position; then something a newer Tidewren did.
  TUnitRecord Far = Record("C300", "2026-12-09T12:00:00.000Z", uaAirCheck);
  Far.Before = Config(992111003, "EAST", 100);
  Far.AirHeard = Heard(54 * 600000, 10 * 600000 + 300000);
  Records.push_back(Far);
  TUnitRecord Near = Record("C300", "2026-12-10T12:00:00.000Z", uaAirCheck, false);
  Near.Before = Config(992111003, "EAST", 100);
  Near.Reason = "Name: EAST → WEST";
  Near.AirHeard = Heard(AIS_LAT_NA, AIS_LON_NA);
  Records.push_back(Near);
  TUnitRecord Read3 = Record("C300", "2026-12-10T11:00:00.000Z", uaRead);
  Read3.SW_Version = "1.10.0";
  Read3.Before = Config(992111003, "EAST", 100);
  Read3.AccuVoltage = 12.9;
  Records.push_back(Read3);
  TUnitRecord Other = Record("C300", "2026-12-12T12:00:00.000Z", uaOther);
  Other.OtherAction = "inspection";
  Other.After = Config(992999999, "OTHER", 700);
  Other.AccuVoltage = 5.0;
  Records.push_back(Other);
  // D400: a record from another program, with a time that is no time and an MMSI out of range.
  TUnitRecord Odd = Record("D400", "yesterday", uaRead);
  Odd.SW_Version = "9.9";
  Odd.Before = Config(1234567890, "ODD", 100);
  Odd.AccuVoltage = 12.0;
  Records.push_back(Odd);
  Records.push_back(Record("", "2026-12-15T00:00:00.000Z", uaRead));  // no serial: no unit
  return Records;
}

TEST(Fleet, SummaryPerUnit) {
  const TFleet Fleet = FleetSummary(Fixture(), kNow, {365, 11.5});
  ASSERT_EQ(Fleet.Units.size(), 4u);
  EXPECT_EQ(Fleet.NewestFirmware, "1.10.0");
  EXPECT_EQ(Fleet.Behind, 1u);
  const TFleetUnit& C = Fleet.Units[0];
  const TFleetUnit& B = Fleet.Units[1];
  const TFleetUnit& A = Fleet.Units[2];
  const TFleetUnit& D = Fleet.Units[3];
  EXPECT_EQ(C.Serial + B.Serial + A.Serial + D.Serial, "C300B200A100D400");

  EXPECT_EQ(A.DaysSince, 562);
  EXPECT_TRUE(A.Overdue);
  EXPECT_EQ(A.Firmware, "1.4.2");
  EXPECT_TRUE(A.FirmwareBehind);
  ASSERT_TRUE(A.Battery);
  EXPECT_DOUBLE_EQ(A.Battery->LastVolts, 12.2);
  ASSERT_TRUE(A.Battery->Reaches);
  EXPECT_LT(*A.Battery->Reaches, kNow);
  EXPECT_TRUE(A.BatteryDue);
  ASSERT_TRUE(A.Configuration);
  EXPECT_EQ(A.Configuration->MMSI, 992111001);

  EXPECT_EQ(B.DaysSince, 14);
  EXPECT_FALSE(B.Overdue);
  EXPECT_EQ(B.LastAction, "write");
  EXPECT_FALSE(B.LastSuccess);
  EXPECT_EQ(B.Firmware, "1.10.0");  // the update's, not the version reported before it
  EXPECT_FALSE(B.FirmwareBehind);
  ASSERT_TRUE(B.Battery);
  EXPECT_DOUBLE_EQ(B.Battery->LastVolts, 13.1);
  EXPECT_FALSE(B.BatteryDue);
  EXPECT_EQ(B.Configuration->MMSI, 992111002);
  EXPECT_FALSE(B.Position);

  // The unknown action is the last visit and result, but neither its configuration nor its 5 V count.
  EXPECT_EQ(C.LastAction, "inspection");
  EXPECT_TRUE(C.LastSuccess);
  EXPECT_EQ(C.DaysSince, 3);
  EXPECT_EQ(C.Configuration->MMSI, 992111003);
  EXPECT_DOUBLE_EQ(C.Battery->LastVolts, 12.9);
  ASSERT_TRUE(C.Position);
  EXPECT_DOUBLE_EQ(C.Position->Latitude, 54.0);
  EXPECT_DOUBLE_EQ(C.Position->Longitude, 10.5);
  EXPECT_EQ(C.LastAirCheck, QDateTime::fromString("2026-12-10T12:00:00Z", Qt::ISODate));
  EXPECT_FALSE(C.LastAirCheckSuccess);

  // A record that cannot be placed in time says who the unit is and how its last operation went, no more.
  EXPECT_EQ(D.LastAction, "read");
  EXPECT_FALSE(D.LastTime.isValid());
  EXPECT_FALSE(D.DaysSince);
  EXPECT_FALSE(D.Overdue);
  EXPECT_FALSE(D.Configuration);
  EXPECT_TRUE(D.Firmware.empty());
  EXPECT_FALSE(D.Battery);

  // The slot plan's units: those with a configuration, with their position.
  const std::vector<TSlotUnit> Slots = FleetSlotUnits(Fleet);
  ASSERT_EQ(Slots.size(), 3u);
  EXPECT_EQ(Slots[0].Serial, "C300");
  EXPECT_TRUE(Slots[0].Position);
  EXPECT_EQ(FindClashes(Slots).Count(), 3u);  // all three on slot 100
  // Save: C300 moved to slot 300 clashes with nobody; B200 rewritten on slot 101 meets the other two,
  // and a unit new to the register has no position.
  EXPECT_EQ(ClashesWith(Slots, FleetSlotCandidate(Fleet, "C300", Config(992111003, "EAST", 300))).Count(),
            0u);
  const TSlotUnit Moved = FleetSlotCandidate(Fleet, "B200", Config(992111002, "SOUTH", 101));
  EXPECT_EQ(ClashesWith(Slots, Moved).Count(), 2u);
  EXPECT_TRUE(FleetSlotCandidate(Fleet, "C300", Config(1, "X", 1)).Position);
  EXPECT_FALSE(FleetSlotCandidate(Fleet, "NEW", Config(1, "X", 1)).Position);
}

TEST(Fleet, FiltersNarrowTogether) {
  const TFleet Fleet = FleetSummary(Fixture(), kNow, {365, 11.5});
  const auto Shown = [&](unsigned AFilters) {
    std::string Serials;
    for (const TFleetUnit& U : Fleet.Units)
      if (FleetUnitMatches(U, AFilters)) Serials += U.Serial + " ";
    return Serials;
  };
  EXPECT_EQ(Shown(ffNone), "C300 B200 A100 D400 ");
  EXPECT_EQ(Shown(ffOverdue), "A100 ");
  EXPECT_EQ(Shown(ffFailing), "B200 ");
  EXPECT_EQ(Shown(ffOlderFirmware), "A100 ");
  EXPECT_EQ(Shown(ffBatteryDue), "A100 ");
  EXPECT_EQ(Shown(ffOverdue | ffFailing), "");
  // A shorter interval: B200's last visit is overdue too, and A100's battery still due.
  const TFleet Tight = FleetSummary(Fixture(), kNow, {10, 11.5});
  std::string Overdue;
  for (const TFleetUnit& U : Tight.Units)
    if (FleetUnitMatches(U, ffOverdue)) Overdue += U.Serial + " ";
  EXPECT_EQ(Overdue, "B200 A100 ");
}

TEST(Fleet, CsvAndJson) {
  const TFleet Fleet = FleetSummary(Fixture(), kNow, {365, 11.5});
  EXPECT_EQ(FleetCsvHeader(),
            "serial,mmsi,name,last_service,days_since,overdue,last_action,last_result,last_reason,firmware,"
            "firmware_behind,battery_voltage,battery_volts_per_day,battery_reaches,battery_due,latitude,"
            "longitude,last_air_check,air_check_result");
  // The reason a colleague's program stored is neutralised, not run by a spreadsheet.
  EXPECT_EQ(
      FleetCsvRow(Fleet.Units[1]),
      "B200,992111002,SOUTH BUOY,2026-12-01T10:00:00.000Z,14,no,write,failed,'=cmd|' /C calc'!A0,1.10.0,"
      "no,13.10,,,no,,,,");
  EXPECT_EQ(FleetCsvRow(Fleet.Units[0]),
            "C300,992111003,EAST,2026-12-12T12:00:00.000Z,3,no,inspection,ok,,1.10.0,no,12.90,,,no,54.00000,"
            "10.50000,2026-12-10T12:00:00Z,failed");
  EXPECT_EQ(FleetCsvRow(Fleet.Units[3]), "D400,,,,,no,read,ok,,,no,,,,no,,,,");

  const QJsonObject Json = QJsonDocument::fromJson(FleetJson(Fleet)).object();
  EXPECT_EQ(Json["newest_firmware"].toString(), "1.10.0");
  EXPECT_EQ(Json["units_behind"].toInt(), 1);
  EXPECT_EQ(Json["service_interval_days"].toInt(), 365);
  const QJsonArray Units = Json["units"].toArray();
  ASSERT_EQ(Units.size(), 4);
  const QJsonObject C = Units[0].toObject();
  EXPECT_EQ(C["position"].toObject()["latitude"].toDouble(), 54.0);
  EXPECT_EQ(C["configuration"].toObject()["mmsi"].toInt(), 992111003);
  EXPECT_EQ(C["last_air_check"].toObject()["success"].toBool(true), false);
  const QJsonObject A = Units[2].toObject();
  EXPECT_TRUE(A["overdue"].toBool());
  EXPECT_TRUE(A["battery"].toObject()["due"].toBool());
  EXPECT_LT(A["battery"].toObject()["volts_per_day"].toDouble(), 0);
  const QJsonObject D = Units[3].toObject();
  EXPECT_TRUE(D["last_service"].isNull());
  EXPECT_TRUE(D["configuration"].isNull());
  EXPECT_TRUE(D["battery"].isNull());
  EXPECT_EQ(QJsonDocument::fromJson(FleetJson(Fleet, ffFailing)).object()["units"].toArray().size(), 1);
}

TEST(Fleet, VersionOrder) {
  const struct {
    const char* A;
    const char* B;
    int Sign;
  } Cases[] = {
      {"1.10.0", "1.9.2", 1},   {"2.0", "2.0-rc1", 1},
      {"2.0rc1", "2.0", -1},    {"2.0", "2.0.1", -1},
      {"1.4.2", "1.4.2", 0},    {"01.2", "1.2", 0},
      {"2.0-rc1", "2.0.1", -1}, {"99999999999999999999.1", "1.0", 1},
  };
  for (const auto& C : Cases) {
    const int Got = CompareVersions(C.A, C.B);
    EXPECT_EQ((Got > 0) - (Got < 0), C.Sign) << C.A << " vs " << C.B;
    EXPECT_EQ((CompareVersions(C.B, C.A) > 0) - (CompareVersions(C.B, C.A) < 0), -C.Sign)
        << C.B << " vs " << C.A;
  }
}

}  // namespace
}  // namespace tidewren

namespace tidewren {
namespace {

// Save's question: who the new schedule meets, nearest first and named, and silence when it meets
// nobody or keeps the unit's own schedule.
TEST(SlotClashQuestion, NamesTheUnitsMetNearestFirstAndStaysQuietOtherwise) {
  std::vector<TUnitRecord> Records;
  const auto Unit = [&](const char* ASerial, std::int32_t AMMSI, const char* AName, std::int32_t ASlot,
                        std::optional<std::pair<double, double>> APosition) {
    TUnitRecord R = Record(ASerial, "2026-12-01T08:00:00.000Z", uaRead);
    R.After = Config(AMMSI, AName, ASlot);
    Records.push_back(R);
    if (!APosition) return;
    TUnitRecord Air = Record(ASerial, "2026-12-01T08:05:00.000Z", uaAirCheck);
    Air.Before = R.After;
    Air.AirHeard = Heard(static_cast<std::int32_t>(APosition->first * 600000),
                         static_cast<std::int32_t>(APosition->second * 600000));
    Records.push_back(Air);
  };
  Unit("FAR", 992111002, "FAR BUOY", 700, std::pair{55.0, 10.0});
  Unit("NEAR", 992111001, "NEAR BUOY", 700, std::pair{54.1, 10.0});
  Unit("ELSE", 992111003, "ELSEWHERE", 900, std::nullopt);
  Unit("SELF", 992111004, "SELF", 1200, std::pair{54.0, 10.0});
  const TFleet Fleet = FleetSummary(Records, kNow, {});

  EXPECT_EQ(
      SlotClashQuestion(Fleet, "SELF", Config(992111004, "SELF", 700)).toStdString(),
      "This schedule transmits in the same slots as 2 other units on record:\n"
      "- NEAR (MMSI 992111001, \"NEAR BUOY\"), 6.0 NM away: A: minutes 0, 6, 12, ..., 54, slots 700, 701; "
      "B: minutes 3, 9, 15, ..., 57, slots 700, 701\n"
      "- FAR (MMSI 992111002, \"FAR BUOY\"), 60.0 NM away, less likely to disturb: A: minutes 0, 6, 12, "
      "..., 54, slots 700, 701; B: minutes 3, 9, 15, ..., 57, slots 700, 701");
  // The slot after another unit's first still meets it: a message takes two.
  EXPECT_TRUE(
      SlotClashQuestion(Fleet, "SELF", Config(992111004, "SELF", 899)).contains("ELSE (MMSI 992111003"));
  EXPECT_TRUE(SlotClashQuestion(Fleet, "SELF", Config(992111004, "SELF", 902)).isEmpty()) << "clear of all";
  EXPECT_TRUE(SlotClashQuestion(Fleet, "NEAR", Config(992111001, "NEW NAME", 700)).isEmpty())
      << "the unit's own schedule, kept, creates no clash";
  EXPECT_TRUE(SlotClashQuestion(Fleet, "NEW", Config(992111009, "NEW", 700)).contains("2 other units"))
      << "a unit new to the register";
  const QString Replacing = SlotClashQuestion(Fleet, "NEW", Config(992111001, "NEAR BUOY", 700), "NEAR");
  EXPECT_TRUE(
      Replacing.startsWith("This schedule transmits in the same slots as another unit on record:\n- FAR ("))
      << "the replaced unit's slots are the new one's to take over: " << Replacing.toStdString();

  for (int I = 0; I < 6; ++I)
    Unit(("MORE" + std::to_string(I)).c_str(), 992111010 + I, "MORE", 1500, std::nullopt);
  const QString Many =
      SlotClashQuestion(FleetSummary(Records, kNow, {}), "NEW", Config(992111009, "NEW", 1500));
  EXPECT_EQ(Many.count(QLatin1Char('\n')), 6) << Many.toStdString();
  EXPECT_TRUE(Many.endsWith("- and 1 more (see Fleet… > Slot plan)")) << Many.toStdString();
}

}  // namespace
}  // namespace tidewren
