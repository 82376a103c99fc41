// What the window's "On the air" view is built from: the stations heard, each with its latest report,
// monitoring data, count and time; the connected unit's latest broadcast against its stored values; and
// the words every field is shown in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/uQB.AIS_Codec.h"
#include "device/uQB.AirWatch.h"

namespace tidewren {
namespace {

const TStaticValues UNIT{992111111, "NORTH PIER LIGHT", 5, 0, 100, 4500, 0, 1225, 4500};

TAIS_Msg21 Report(std::uint32_t AMMSI, const std::string& AName) {
  TAIS_Msg21 M;
  M.MMSI = AMMSI;
  M.AtoNType = 5;
  M.Name = AName;
  M.PositionAccuracy = true;
  M.Latitude = 54 * 600000 + 301234;
  M.Longitude = 10 * 600000 + 123456;
  M.DimA = M.DimB = 1;
  M.DimC = M.DimD = 0;
  M.EPFS = 7;
  M.TimeStamp = 60;
  M.OffPosition = false;
  M.Status = TAIS_AtoNStatus{0b11100010};  // page 7, RACON none, light on, no alarm
  M.RAIM = false;
  M.Virtual = false;
  M.Assigned = false;
  return M;
}

// Through the encoder and the decoder, as a message reaches the watch.
TAIS_Message Heard(const TAIS_Msg21& AMsg, bool AOwn) {
  TAIS_Message M;
  std::string Reason;
  EXPECT_TRUE(AIS_Decode(AIS_EncodeMsg21(AMsg), M, Reason)) << Reason;
  M.Own = AOwn;
  return M;
}

TAIS_Message Monitoring(std::uint32_t AMMSI, std::int32_t AVolts) {
  TAIS_Msg6 Six;
  Six.MMSI = AMMSI;
  Six.DAC = 235;
  Six.FI = 10;
  TAIS_AtoNMonitor Mon;
  Mon.VoltInternal = AVolts;
  Mon.Light = alOn;
  TAIS_Message M;
  std::string Reason;
  EXPECT_TRUE(AIS_Decode(AIS_EncodeMsg6Monitor(Six, Mon), M, Reason)) << Reason;
  return M;
}

TEST(AirWatch, KeepsEachStationsLatestReportMonitoringAndCount) {
  TAirWatch Watch;
  EXPECT_TRUE(Watch.Heard(Heard(Report(992111111, "NORTH PIER"), true), 1000));
  EXPECT_TRUE(Watch.Heard(Heard(Report(992111222, "SOUTH MOLE"), false), 1500));
  EXPECT_TRUE(Watch.Heard(Monitoring(992111111, 245), 2000));
  EXPECT_TRUE(Watch.Heard(Heard(Report(992111111, "NORTH PIER LIGHT"), true), 61000));
  // A monitoring report from a station whose message 21 has not come yet makes it known all the same.
  EXPECT_TRUE(Watch.Heard(Monitoring(992111333, 200), 62000));

  // A ship's position report and a message 6 of another kind are no business of this view.
  TAIS_Message Position;
  Position.Id = 1;
  Position.MMSI = 211234567;
  EXPECT_FALSE(Watch.Heard(Position, 63000));
  TAIS_Message Binary = Monitoring(992111111, 1);
  Binary.Msg6->Monitor.reset();
  EXPECT_FALSE(Watch.Heard(Binary, 64000));

  ASSERT_EQ(Watch.Stations().size(), 3u);
  const TAirStation* North = Watch.Station(992111111);
  ASSERT_NE(North, nullptr);
  ASSERT_TRUE(North->Report);
  EXPECT_EQ(North->Report->FullName(), "NORTH PIER LIGHT");
  EXPECT_TRUE(North->ReportOwn);
  EXPECT_EQ(North->Reports, 2);
  EXPECT_EQ(North->ReportMs, 61000);
  ASSERT_TRUE(North->Monitor);
  EXPECT_EQ(North->Monitor->VoltInternal, 245);
  EXPECT_EQ(North->MonitorReports, 1);
  EXPECT_EQ(North->MonitorMs, 2000);
  EXPECT_EQ(North->LastHeardMs, 61000);

  const TAirStation* South = Watch.Station(992111222);
  ASSERT_NE(South, nullptr);
  EXPECT_FALSE(South->ReportOwn);
  EXPECT_EQ(South->Reports, 1);
  EXPECT_FALSE(South->Monitor);

  const TAirStation* Quiet = Watch.Station(992111333);
  ASSERT_NE(Quiet, nullptr);
  EXPECT_FALSE(Quiet->Report);
  EXPECT_EQ(Quiet->Reports, 0);
  EXPECT_EQ(Watch.Station(211234567), nullptr);

  Watch.Clear();
  EXPECT_TRUE(Watch.Stations().empty());
}

TEST(AirWatch, ComparesTheUnitsLatestBroadcastWithWhatItStores) {
  TAirWatch Watch;
  // Before any unit is read, nothing is compared.
  Watch.Heard(Heard(Report(992111111, "NORTH PIER LIGHT"), true), 10);
  EXPECT_FALSE(Watch.Unit());

  Watch.SetUnit(UNIT);
  ASSERT_TRUE(Watch.Unit());
  EXPECT_FALSE(Watch.Unit()->Check) << "what was heard before the read says nothing of the values read";

  // Another station heard by a receiver is not the unit.
  Watch.Heard(Heard(Report(992111222, "SOUTH MOLE"), false), 1000);
  EXPECT_FALSE(Watch.Unit()->Check);

  // The unit heard by a receiver nearby, as configured.
  Watch.Heard(Heard(Report(992111111, "NORTH PIER LIGHT"), false), 2000);
  ASSERT_TRUE(Watch.Unit()->Check);
  EXPECT_TRUE(Watch.Unit()->Check->Agrees());
  EXPECT_EQ(Watch.Unit()->HeardMs, 2000);

  // Its own report with another name; every report of the unit is compared again, not only the first.
  Watch.Heard(Heard(Report(992111111, "OLD NAME"), true), 3000);
  ASSERT_TRUE(Watch.Unit()->Check);
  ASSERT_EQ(Watch.Unit()->Check->Diffs.size(), 1u);
  EXPECT_EQ(AirDiffLine(Watch.Unit()->Check->Diffs[0]),
            "Name: stored \"NORTH PIER LIGHT\", on the air \"OLD NAME\"");
  EXPECT_EQ(Watch.Unit()->Heard.FullName(), "OLD NAME");
  EXPECT_EQ(Watch.Unit()->HeardMs, 3000);

  // Its monitoring data is no broadcast of the static data.
  Watch.Heard(Monitoring(992111111, 245), 4000);
  EXPECT_EQ(Watch.Unit()->HeardMs, 3000);

  // New values (after a write) have not been heard yet.
  Watch.SetUnit(UNIT);
  EXPECT_FALSE(Watch.Unit()->Check);
  Watch.ClearUnit();
  EXPECT_FALSE(Watch.Unit());
  Watch.Heard(Heard(Report(992111111, "NORTH PIER LIGHT"), true), 5000);
  EXPECT_FALSE(Watch.Unit());
}

TEST(AirWatch, ReportFieldsInWords) {
  TAIS_Msg21 M = Report(992116001, "WRECK OF THE ANNA LI");
  M.NameExtension = "SE";
  M.AtoNType = 29;
  M.Virtual = true;
  M.TimeStamp = 42;
  M.OffPosition = true;
  M.DimA = 5;
  M.DimB = 4;
  M.DimC = 3;
  M.DimD = 2;
  M.Status = TAIS_AtoNStatus{0b11111001};  // page 7, RACON error, light none, alarm
  M.Assigned = true;
  const std::vector<TAirField> Expected = {
      {"MMSI", "992116001 (AtoN, virtual)"},
      {"Type", "29: Floating Safe water"},
      {"Name", "\"WRECK OF THE ANNA LISE\""},
      {"Latitude",
       "54\xB0"
       "30.1234'N"},
      {"Longitude",
       "010\xB0"
       "12.3456'E"},
      {"Position accuracy", "high (10 m or better)"},
      {"Position source", "7: surveyed"},
      {"Time stamp", "42 s"},
      {"Off position", "OFF POSITION"},
      {"Dimensions", "A 5 m, B 4 m, C 3 m, D 2 m (9 x 5 m)"},
      {"Virtual", "yes"},
      {"Status", "RACON error, light none, health ALARM"},
      {"RAIM", "not in use"},
      {"Assigned mode", "yes"},
  };
  const std::vector<TAirField> Fields = AirReportFields(Heard(M, false).Msg21.value());
  ASSERT_EQ(Fields.size(), Expected.size());
  for (std::size_t i = 0; i < Fields.size(); ++i) EXPECT_EQ(Fields[i], Expected[i]) << i;
}

TEST(AirWatch, AReportCutShortSaysWhatWasNotSent) {
  std::vector<std::uint8_t> Bits = AIS_EncodeMsg21(Report(992111111, "NORTH PIER"));
  Bits.resize(100);  // the type and part of the name
  TAIS_Message M;
  std::string Reason;
  ASSERT_TRUE(AIS_Decode(Bits, M, Reason)) << Reason;
  for (const TAirField& Field : AirReportFields(*M.Msg21)) {
    if (Field.Name == "MMSI" || Field.Name == "Type") {
      EXPECT_NE(Field.Value, "not sent") << Field.Name;
    } else {
      EXPECT_EQ(Field.Value, "not sent") << Field.Name;
    }
  }
}

TEST(AirWatch, Words) {
  // The off-position flag means something only while the station knows its position this minute.
  const struct {
    std::optional<std::int32_t> TimeStamp;
    bool Off;
    const char* Text;
  } Off[] = {
      {59, true, "OFF POSITION"},
      {0, false, "no"},
      {60, true, "not valid (time stamp 60: not available)"},
      {61, true, "not valid (time stamp 61: manual input)"},
      {62, false, "not valid (time stamp 62: dead reckoning)"},
      {63, true, "not valid (time stamp 63: positioning inoperative)"},
      {std::nullopt, true, "not valid (no time stamp)"},
  };
  for (const auto& Row : Off) {
    TAIS_Msg21 M;
    M.TimeStamp = Row.TimeStamp;
    M.OffPosition = Row.Off;
    EXPECT_EQ(OffPositionText(M), Row.Text);
  }

  EXPECT_EQ(EPFSText(0), "0: undefined");
  EXPECT_EQ(EPFSText(1), "1: GPS");
  EXPECT_EQ(EPFSText(7), "7: surveyed");
  EXPECT_EQ(EPFSText(8), "8: Galileo");
  EXPECT_EQ(EPFSText(12), "12: not used");
  EXPECT_EQ(EPFSText(15), "15: internal GNSS");

  EXPECT_EQ(AtoNStatusText(TAIS_AtoNStatus{0}), "none given");
  EXPECT_EQ(AtoNStatusText(TAIS_AtoNStatus{0b11110100}), "RACON operational, light off, health good");
  EXPECT_EQ(AtoNStatusText(TAIS_AtoNStatus{0b01000011}), "page 2, 00011 (not decoded)");

  EXPECT_EQ(MonitorVoltText(245), "12.25 V");
  EXPECT_EQ(MonitorVoltText(1), "0.05 V");
  EXPECT_EQ(MonitorVoltText(1023), "51.15 V");
  const std::vector<TAirField> Monitor = AirMonitorFields(Monitoring(992111111, 245).Msg6->Monitor.value());
  ASSERT_FALSE(Monitor.empty());
  EXPECT_EQ(Monitor[0], (TAirField{"Supply voltage", "12.25 V"}));

  const std::pair<std::int64_t, const char*> Ages[] = {
      {0, "0 s"},
      {999, "0 s"},
      {59999, "59 s"},
      {60000, "1 min 00 s"},
      {125000, "2 min 05 s"},
      {3725000, "1 h 02 min"},
      {-5, "0 s"},
  };
  for (const auto& [Ms, Text] : Ages) EXPECT_EQ(AirAgeText(Ms), Text) << Ms;
  const std::pair<std::int64_t, const char*> Countdowns[] = {
      {210000, "3:30"}, {65000, "1:05"}, {64001, "1:05"}, {1, "0:01"}, {0, "0:00"}, {-10, "0:00"},
  };
  for (const auto& [Ms, Text] : Countdowns) EXPECT_EQ(AirCountdownText(Ms), Text) << Ms;
}

}  // namespace
}  // namespace tidewren
