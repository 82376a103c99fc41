// The unit history window on a register of its own: three units, one of them read, written, refused and
// updated over five days. What the grids list, the filter, the records and changes of a unit, the battery
// chart, Export in the command line's formats, Load into panel, a register that cannot be opened, and
// the window as a screen reader and a keyboard user meet it.
#include <gtest/gtest.h>

#include <QDir>

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "records/uQB.RecordFormat.h"
#include "tests/ui/A11yHarness.h"
#include "tests/ui/GuiHarness.h"
#include "ui/UnitHistory.h"
#include "ui/uQB.BatteryChart.h"

namespace tidewren {
namespace {

using test::AccessibleOf;
using test::SpokenName;

TStaticValues Config(std::int32_t AMMSI, std::string AName, std::int32_t ASlot = 240) {
  return TStaticValues{AMMSI, std::move(AName), 5, 1, ASlot, 3, 31, 1740, 3};
}

TUnitRecord Record(std::string AUuid, std::string ATime, std::string ASerial, TUnitAction AAction) {
  TUnitRecord R;
  R.Uuid = std::move(AUuid);
  R.TimeUtc = std::move(ATime);
  R.Serial = std::move(ASerial);
  R.Action = AAction;
  R.Success = true;
  R.Technician = "anna";
  R.Host = "bench-1";
  R.Port = "/dev/ttyUSB0";
  R.SW_Version = "1.4.2";
  return R;
}

// Added oldest first; the window shows them the other way round.
std::vector<TUnitRecord> Fixture() {
  std::vector<TUnitRecord> Records;
  TUnitRecord R = Record("u1", "2026-12-01T08:00:00.000Z", "SN-100", uaRead);
  R.After = Config(992111111, "NORTH PIER");
  R.AccuVoltage = 7.45;
  R.AccuLevel = 90;
  Records.push_back(R);

  R = Record("u2", "2026-12-01T09:30:00.000Z", "SN-200", uaRead);
  R.After = Config(992222222, "SOUTH MOLE");
  R.AccuVoltage = 12.6;
  R.AccuLevel = 100;
  R.Technician = "bo";
  Records.push_back(R);

  R = Record("u3", "2026-12-02T08:00:00.000Z", "SN-100", uaRead);
  R.After = Config(992111111, "NORTH PIER");
  R.AccuVoltage = 7.40;
  R.AccuLevel = 85;
  Records.push_back(R);

  R = Record("u4", "2026-12-03T10:15:00.000Z", "SN-100", uaWrite);
  R.Before = Config(992111111, "NORTH PIER");
  R.After = Config(992111222, "NORTH PIER LIGHT");
  R.AccuVoltage = 7.35;
  R.AccuLevel = 82;
  Records.push_back(R);

  R = Record("u5", "2026-12-04T11:00:00.000Z", "SN-100", uaWrite);
  R.Success = false;
  R.Reason = "FATDMA-Slot: written 300, device holds 200";
  R.Before = Config(992111222, "NORTH PIER LIGHT", 200);
  R.After = Config(992111222, "NORTH PIER LIGHT", 200);
  R.AccuVoltage = 7.30;
  R.AccuLevel = 80;
  Records.push_back(R);

  R = Record("u6", "2026-12-04T12:00:00.000Z", "SN-300", uaRead);
  R.Before = Config(244123456, "WEST BUOY");
  R.Technician = "carl";
  R.SW_Version = "1.3.0";
  Records.push_back(R);

  R = Record("u7", "2026-12-05T09:00:00.000Z", "SN-100", uaFirmwareUpdate);
  R.UpdateFile = "tidewren-2.0.0.qbc";
  R.UpdateVersion = "2.0.0";
  R.UpdateSha256 = std::string(64, 'a');
  Records.push_back(R);
  return Records;
}

QStringList RowTexts(QAbstractItemModel* AModel, int ARow) {
  QStringList Cells;
  for (int Column = 0; Column < AModel->columnCount(); ++Column)
    Cells << AModel->index(ARow, Column).data().toString();
  return Cells;
}

QStringList Column(QAbstractItemModel* AModel, int AColumn) {
  QStringList Cells;
  for (int Row = 0; Row < AModel->rowCount(); ++Row) Cells << AModel->index(Row, AColumn).data().toString();
  return Cells;
}

std::vector<std::string> Uuids(const std::vector<TUnitRecord>& ARecords) {
  std::vector<std::string> Result;
  for (const TUnitRecord& R : ARecords) Result.push_back(R.Uuid);
  return Result;
}

// RFC 4180 as the export writes it: quoted fields may hold commas, doubled quotes and line breaks.
std::vector<QStringList> ParseCsv(const QString& AText) {
  std::vector<QStringList> Rows;
  QStringList Row;
  QString Field;
  bool Quoted = false;
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const QChar c = AText[i];
    if (Quoted) {
      if (c == QLatin1Char('"') && i + 1 < AText.size() && AText[i + 1] == QLatin1Char('"')) {
        Field += c;
        ++i;
      } else if (c == QLatin1Char('"')) {
        Quoted = false;
      } else {
        Field += c;
      }
    } else if (c == QLatin1Char('"')) {
      Quoted = true;
    } else if (c == QLatin1Char(',')) {
      Row << Field;
      Field.clear();
    } else if (c == QLatin1Char('\n')) {
      Rows.push_back(Row << Field);
      Row.clear();
      Field.clear();
    } else {
      Field += c;
    }
  }
  if (!Field.isEmpty() || !Row.isEmpty()) Rows.push_back(Row << Field);
  return Rows;
}

class UnitHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const TUnitRecord& R : Fixture())
      ASSERT_TRUE(FRegister.Add(R)) << FRegister.LastError().toStdString();
    FForm.Refresh();
  }

  QAbstractItemModel* Units() const { return FForm.Grid_Units->model(); }
  QAbstractItemModel* Records() const { return FForm.Grid_Records->model(); }
  int RecordRow(const std::string& AUuid) const {
    const std::vector<TUnitRecord>& Shown = FForm.Records();
    for (std::size_t i = 0; i < Shown.size(); ++i)
      if (Shown[i].Uuid == AUuid) return static_cast<int>(i);
    return -1;
  }

  QTemporaryDir FDir;
  TRegister FRegister{FDir.filePath(QStringLiteral("register.sqlite"))};
  TFormHistory FForm{FRegister};
};

TEST_F(UnitHistory, ListsTheUnitsMostRecentlyServicedFirstAndTheFilterNarrowsThem) {
  ASSERT_EQ(Units()->rowCount(), 3);
  EXPECT_EQ(Column(Units(), TFormHistory::ucSerial), QStringList({"SN-100", "SN-300", "SN-200"}));
  // MMSI and name from the newest record that shows a configuration, the battery from the newest that
  // measured it, the firmware from the update that succeeded.
  EXPECT_EQ(RowTexts(Units(), 0), QStringList({"SN-100", "992111222", "NORTH PIER LIGHT", "2026-12-05 09:00",
                                               "anna", "2.0.0", "80%, 7.30V"}));
  EXPECT_EQ(RowTexts(Units(), 1),
            QStringList({"SN-300", "244123456", "WEST BUOY", "2026-12-04 12:00", "carl", "1.3.0", ""}));
  const QStringList Headers = {"Serial number", "MMSI",     "Name",   "Last service (UTC)",
                               "Technician",    "Firmware", "Battery"};
  for (int Column = 0; Column < Headers.size(); ++Column)
    EXPECT_EQ(Units()->headerData(Column, Qt::Horizontal).toString(), Headers[Column]);
  EXPECT_EQ(FForm.Label_Status->text(), "3 units, 7 records shown.");

  const struct {
    const char* Filter;
    QStringList Serials;
  } rows[] = {
      {"sn-2", {"SN-200"}}, {"pier", {"SN-100"}},
      {"2441", {"SN-300"}}, {"99211", {"SN-100"}},
      {"9922", {"SN-200"}}, {" mole ", {"SN-200"}},
      {"nowhere", {}},      {"", {"SN-100", "SN-300", "SN-200"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Filter);
    FForm.Edit_Filter->setText(QString::fromLatin1(row.Filter));
    EXPECT_EQ(Column(Units(), TFormHistory::ucSerial), row.Serials);
  }
}

TEST_F(UnitHistory, ChoosingAUnitListsItsRecordsNewestFirstWithWhatChanged) {
  // As a click on its row chooses it.
  FForm.Grid_Units->selectRow(0);
  EXPECT_EQ(FForm.ChosenSerial(), "SN-100");
  EXPECT_EQ(Uuids(FForm.Records()), (std::vector<std::string>{"u7", "u5", "u4", "u3", "u1"}));
  EXPECT_EQ(FForm.Label_Records->text(), "Records of unit SN-100:");
  EXPECT_EQ(SpokenName(AccessibleOf(FForm.Grid_Records)), "Records of unit SN-100");
  EXPECT_TRUE(FForm.Grid_Records->isColumnHidden(TFormHistory::rcSerial));
  EXPECT_EQ(FForm.Label_Status->text(), "3 units, 5 records of unit SN-100 shown.");

  const struct {
    const char* Uuid;
    QStringList Cells;  // time, serial, action, result, technician, firmware, changes
  } rows[] = {
      {"u7",
       {"2026-12-05 09:00:00", "SN-100", "Firmware update", "ok", "anna", "2.0.0 from tidewren-2.0.0.qbc",
        ""}},
      {"u5",
       {"2026-12-04 11:00:00", "SN-100", "Write", "FAILED: FATDMA-Slot: written 300, device holds 200",
        "anna", "1.4.2", ""}},
      {"u4",
       {"2026-12-03 10:15:00", "SN-100", "Write", "ok", "anna", "1.4.2",
        "MMSI: 992111111 → 992111222\nName: \"NORTH PIER\" → \"NORTH PIER LIGHT\""}},
      {"u1", {"2026-12-01 08:00:00", "SN-100", "Read", "ok", "anna", "1.4.2", ""}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Uuid);
    EXPECT_EQ(RowTexts(Records(), RecordRow(row.Uuid)), row.Cells)
        << RowTexts(Records(), RecordRow(row.Uuid)).join(QLatin1Char('|')).toStdString();
  }
  // Each change on a line of its own, all of them in view.
  const int Written = RecordRow("u4");
  EXPECT_GE(FForm.Grid_Records->rowHeight(Written), 2 * FForm.Grid_Records->fontMetrics().height());

  // Back to every unit, then only those the filter lists; a filter that drops the chosen unit unchooses it.
  FForm.BitBtn_AllUnits->click();
  EXPECT_TRUE(FForm.ChosenSerial().isEmpty());
  EXPECT_EQ(FForm.Records().size(), 7u);
  EXPECT_FALSE(FForm.Grid_Records->isColumnHidden(TFormHistory::rcSerial));
  FForm.Edit_Filter->setText(QStringLiteral("mole"));
  EXPECT_EQ(Uuids(FForm.Records()), (std::vector<std::string>{"u2"}));
  FForm.ChooseUnit(QStringLiteral("SN-200"));
  FForm.Edit_Filter->setText(QStringLiteral("buoy"));
  EXPECT_TRUE(FForm.ChosenSerial().isEmpty());
  EXPECT_EQ(Uuids(FForm.Records()), (std::vector<std::string>{"u6"}));

  // A refresh reads what was added since and keeps the unit and the record chosen.
  FForm.Edit_Filter->clear();
  FForm.ChooseUnit(QStringLiteral("SN-100"));
  FForm.Grid_Records->selectRow(RecordRow("u4"));
  ASSERT_TRUE(FRegister.Add(Record("u8", "2026-12-06T07:00:00.000Z", "SN-100", uaRead)));
  FForm.Refresh();
  EXPECT_EQ(FForm.ChosenSerial(), "SN-100");
  EXPECT_EQ(FForm.Records().front().Uuid, "u8");
  ASSERT_TRUE(FForm.ChosenRecord());
  EXPECT_EQ(FForm.ChosenRecord()->Uuid, "u4");
}

// The local time zone for a test's length; Qt reads TZ again at each local-time conversion.
class TLocalZone {
 public:
  explicit TLocalZone(const char* AZone) : FHad(qEnvironmentVariableIsSet("TZ")), FWas(qgetenv("TZ")) {
    qputenv("TZ", AZone);
  }
  ~TLocalZone() {
    if (FHad) {
      qputenv("TZ", FWas);
    } else {
      qunsetenv("TZ");
    }
  }

 private:
  bool FHad;
  QByteArray FWas;
};

TEST_F(UnitHistory, TheChartHasOnePointPerRecordWithAVoltageInTimeOrder) {
  // West of Greenwich a UTC midnight is the evening before: a day named in local time would be one early.
  const TLocalZone Pacific("PST8PDT");
  const TBatteryChart* Chart = FForm.Chart_Battery;
  EXPECT_TRUE(Chart->Points().isEmpty()) << "no unit chosen";
  EXPECT_EQ(Chart->Title(), "Battery voltage: choose a unit");
  EXPECT_EQ(Chart->VoltageLabels().join(' '), "0.00 2.50 5.00 7.50 10.00");

  FForm.ChooseUnit(QStringLiteral("SN-100"));
  const QList<QPointF>& Points = Chart->Points();
  ASSERT_EQ(Points.size(), 4) << "the update measured nothing";
  const double Volts[] = {7.45, 7.40, 7.35, 7.30};
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(Points[i].y(), Volts[i]) << i;
    if (i > 0) {
      EXPECT_GT(Points[i].x(), Points[i - 1].x()) << i;
    }
  }
  // The axis reads in UTC as the grids do, whatever the local time zone: ticks on the UTC midnights
  // around the readings, volts on round numbers around them.
  const QDateTime First = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(Points[0].x()), Qt::UTC);
  EXPECT_EQ(First.toString(QStringLiteral("yyyy-MM-dd HH:mm")), "2026-12-01 08:00");
  EXPECT_EQ(Chart->TimeLabels().join(' '), "2026-12-01 2026-12-02 2026-12-03 2026-12-04 2026-12-05");
  EXPECT_EQ(Chart->VoltageLabels().join(' '), "7.20 7.30 7.40 7.50 7.60");
  EXPECT_EQ(Chart->Title(), "Battery voltage of unit SN-100");
  EXPECT_EQ(AccessibleOf(FForm.Chart_Battery)->text(QAccessible::Description),
            "4 readings, 7.45 V on 2026-12-01 08:00 to 7.30 V on 2026-12-04 11:00");

  FForm.ChooseUnit(QStringLiteral("SN-300"));
  EXPECT_TRUE(Chart->Points().isEmpty());
  EXPECT_EQ(Chart->Title(), "Battery voltage of unit SN-300: none on record");
  EXPECT_EQ(AccessibleOf(FForm.Chart_Battery)->text(QAccessible::Description),
            "No battery voltage on record");
}

// The chart as drawn: each reading's marker where the axes put it, later to the right and higher up
// for more volts, inside the frame, with room left for the labels.
TEST_F(UnitHistory, TheChartDrawsEachReadingWhereItsAxesPutIt) {
  FForm.ChooseUnit(QStringLiteral("SN-100"));
  TBatteryChart* Chart = FForm.Chart_Battery;
  Chart->resize(600, 240);
  const QImage Drawn = Chart->grab().toImage();
  const QColor Line = Chart->palette().color(QPalette::Highlight);
  const QRectF Plot = Chart->PlotArea();
  EXPECT_GT(Plot.left(), 40) << "room for the volts and the axis title";
  EXPECT_LT(Plot.bottom(), 240 - 30) << "room for the dates and the axis title";
  QPointF Previous;
  for (int i = 0; i < Chart->Points().size(); ++i) {
    SCOPED_TRACE(i);
    const QPointF At = Chart->Position(Chart->Points()[i]);
    EXPECT_TRUE(Plot.contains(At));
    const QColor Pixel = Drawn.pixelColor(At.toPoint() * Drawn.devicePixelRatio());
    EXPECT_EQ(Pixel.rgb(), Line.rgb()) << "no marker at " << At.x() << ", " << At.y();
    if (i > 0) {
      EXPECT_GT(At.x(), Previous.x());
      EXPECT_GT(At.y(), Previous.y()) << "the voltage falls, so the line goes down the screen";
    }
    Previous = At;
  }
  // Where the axes end lie the frame's corners.
  const TChartAxis& Time = Chart->TimeAxis();
  const TChartAxis& Volts = Chart->VoltageAxis();
  const QPointF Origin = Chart->Position({Time.From, Volts.From});
  const QPointF Far = Chart->Position({Time.To, Volts.To});
  EXPECT_DOUBLE_EQ(Origin.x(), Plot.left());
  EXPECT_DOUBLE_EQ(Origin.y(), Plot.bottom());
  EXPECT_DOUBLE_EQ(Far.x(), Plot.right());
  EXPECT_DOUBLE_EQ(Far.y(), Plot.top());
}

// Volts widened to round ends, 1, 2 or 5 times a power of ten apart, about five ticks.
TEST(BatteryChart, AxesEndOnRoundNumbers) {
  const struct {
    double Low, High;
    TChartAxis Expected;
  } Cases[] = {
      {7.2, 7.55, {7.2, 7.6, 5}},       // bounds on a step stay put
      {12.33, 12.94, {12.2, 13.0, 5}},  // a 12 V battery over a few months
      {3.31, 3.39, {3.3, 3.4, 6}},      // a small span, hundredths apart
      {0.5, 14.5, {0, 15, 4}},          // a wide one, whole volts
      {7.3, 7.3, TChartAxis{}},         // nothing to span: the default axis
      {1, std::numeric_limits<double>::infinity(), TChartAxis{}},
      {std::numeric_limits<double>::quiet_NaN(), 1, TChartAxis{}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Low << " to " << C.High);
    const TChartAxis Axis = NiceAxis(C.Low, C.High);
    EXPECT_NEAR(Axis.From, C.Expected.From, 1e-9);
    EXPECT_NEAR(Axis.To, C.Expected.To, 1e-9);
    EXPECT_EQ(Axis.Ticks, C.Expected.Ticks);
  }
}

// Records another program made, as the window shows them: a name in any script as it is, control
// characters as <XX>, a newer program's action by its word, a value out of range said so, a long text
// cut short (the export keeps it), and only the sound readings on the chart.
TEST_F(UnitHistory, RecordsOfOtherProgramsShowSafelyAndOnlySoundReadingsAreCharted) {
  struct TCase {
    const char* Uuid;
    std::string Time;
    std::string Technician;
    std::string OtherAction;  // empty: a read
    double Voltage;
    QString Action, Result, Technician_;  // the cells
    bool Charted;
  };
  const std::string Long(1000, 'L');
  const TCase Cases[] = {
      {"x1", "2026-12-10T08:00:00.000Z", "Zoë 🚢 文字", "", 7.1, "Read", "ok", "Zoë 🚢 文字", true},
      {"x2", "2026-12-10T09:00:00.000Z", "evil\x1b[2J\x07", "", 7.2, "Read", "ok", "evil<1B>[2J<07>", true},
      {"x3", "2026-12-10T10:00:00.000Z", "ann", "calibrate-light", 7.3, "calibrate-light", "ok", "ann",
       false},
      {"x4", "not a time", "ann", "", 7.4, "Read", "ok [out of range: time]", "ann", false},
      {"x5", "2026-12-10T11:00:00.000Z", "ann", "", 500, "Read", "ok [out of range: battery voltage]", "ann",
       false},
      {"x6", "2026-12-10T12:00:00.000Z", Long, "", 7.6, "Read", "ok [out of range: technician]",
       QString::fromStdString(Long.substr(0, 200)) + QStringLiteral("…"), true},
  };
  for (const TCase& C : Cases) {
    TUnitRecord R = Record(C.Uuid, C.Time, "SN-ODD", C.OtherAction.empty() ? uaRead : uaOther);
    R.OtherAction = C.OtherAction;
    R.Technician = C.Technician;
    R.AccuVoltage = C.Voltage;
    ASSERT_TRUE(FRegister.Add(R)) << FRegister.LastError().toStdString();
  }
  FForm.Refresh();
  FForm.ChooseUnit(QStringLiteral("SN-ODD"));
  ASSERT_EQ(FForm.Records().size(), std::size(Cases)) << "every record kept";
  QList<qreal> Charted;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Uuid);
    const int Row = RecordRow(C.Uuid);
    ASSERT_GE(Row, 0);
    EXPECT_EQ(FForm.Records()[static_cast<std::size_t>(Row)].Technician, C.Technician);
    EXPECT_EQ(Records()->index(Row, TFormHistory::rcAction).data().toString(), C.Action);
    EXPECT_EQ(Records()->index(Row, TFormHistory::rcResult).data().toString(), C.Result);
    EXPECT_EQ(Records()->index(Row, TFormHistory::rcTechnician).data().toString(), C.Technician_);
    if (C.Charted) Charted << C.Voltage;
  }
  QList<qreal> Drawn;
  for (const QPointF& Point : FForm.Chart_Battery->Points()) Drawn << Point.y();
  EXPECT_EQ(Drawn, Charted);
  const QString Json = FDir.filePath(QStringLiteral("odd.json"));
  ASSERT_TRUE(FForm.ExportRecords(Json));
  QFile File(Json);
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  EXPECT_TRUE(File.readAll().contains(QByteArray::fromStdString(Long))) << "the export keeps it whole";
}

TEST_F(UnitHistory, ExportWritesTheShownRecordsInTheCommandLinesFormats) {
  FForm.ChooseUnit(QStringLiteral("SN-100"));
  const QString Json = FDir.filePath(QStringLiteral("sn-100.json"));
  ASSERT_TRUE(FForm.ExportRecords(Json));
  QFile JsonFile(Json);
  ASSERT_TRUE(JsonFile.open(QIODevice::ReadOnly));
  const QJsonArray List = QJsonDocument::fromJson(JsonFile.readAll()).array();
  ASSERT_EQ(List.size(), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(List[i].toObject(), UnitRecordJson(FForm.Records()[static_cast<std::size_t>(i)])) << i;
  const QJsonObject Written = List[2].toObject();
  EXPECT_EQ(Written["uuid"].toString(), "u4");
  EXPECT_EQ(Written["before"]["mmsi"].toInt(), 992111111);
  EXPECT_EQ(Written["after"]["name"].toString(), "NORTH PIER LIGHT");
  EXPECT_DOUBLE_EQ(Written["battery_voltage"].toDouble(), 7.35);
  EXPECT_TRUE(List[0]["battery_voltage"].isNull());
  EXPECT_EQ(List[0]["update_file"].toString(), "tidewren-2.0.0.qbc");
  EXPECT_TRUE(
      FForm.Label_Status->text().endsWith("Exported 5 records to " + QDir::toNativeSeparators(Json) + "."))
      << FForm.Label_Status->text().toStdString();

  // CSV, with no unit chosen: every record, a quoted reason and the changes in UTF-8.
  FForm.ChooseUnit(QString());
  const QString Csv = FDir.filePath(QStringLiteral("all.CSV"));
  ASSERT_TRUE(FForm.ExportRecords(Csv));
  QFile CsvFile(Csv);
  ASSERT_TRUE(CsvFile.open(QIODevice::ReadOnly));
  const std::vector<QStringList> Rows = ParseCsv(QString::fromUtf8(CsvFile.readAll()));
  ASSERT_EQ(Rows.size(), 8u);
  const QStringList Header = Rows[0];
  EXPECT_EQ(Header, UnitRecordCsvHeader().split(QLatin1Char(',')));
  const auto Field = [&](const QStringList& ARow, const char* AName) {
    return ARow.value(Header.indexOf(AName));
  };
  QStringList Order;
  for (std::size_t i = 1; i < Rows.size(); ++i) {
    ASSERT_EQ(Rows[i].size(), Header.size()) << i;
    Order << Field(Rows[i], "uuid");
  }
  EXPECT_EQ(Order, QStringList({"u7", "u6", "u5", "u4", "u3", "u2", "u1"}));
  EXPECT_EQ(Field(Rows[3], "reason"), "FATDMA-Slot: written 300, device holds 200");
  EXPECT_EQ(Field(Rows[3], "success"), "no");
  EXPECT_EQ(Field(Rows[4], "changes"),
            "MMSI: 992111111 → 992111222; Name: \"NORTH PIER\" → \"NORTH PIER LIGHT\"");
  EXPECT_EQ(Field(Rows[4], "battery_voltage"), "7.35");

  // Neither format named, or a file that cannot be made: nothing written, and the status line says why.
  const struct {
    QString Path;
    const char* Said;
  } refused[] = {
      {FDir.filePath(QStringLiteral("records.txt")), "must end in .csv or .json"},
      {FDir.filePath(QStringLiteral("no/such/folder/records.csv")), "cannot be written"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.Path.toStdString());
    EXPECT_FALSE(FForm.ExportRecords(row.Path));
    EXPECT_FALSE(QFile::exists(row.Path));
    EXPECT_TRUE(FForm.Label_Status->text().contains(row.Said)) << FForm.Label_Status->text().toStdString();
  }
}

TEST_F(UnitHistory, LoadIntoPanelHandsOverTheChosenRecordWhenItHoldsStaticData) {
  std::vector<TUnitRecord> Handed;
  FForm.SetOnLoadIntoPanel([&](const TUnitRecord& R) { Handed.push_back(R); });
  FForm.ChooseUnit(QStringLiteral("SN-100"));
  EXPECT_FALSE(FForm.BitBtn_LoadIntoPanel->isEnabled()) << "no record chosen";

  FForm.Grid_Records->selectRow(RecordRow("u7"));
  EXPECT_FALSE(FForm.BitBtn_LoadIntoPanel->isEnabled()) << "an update holds no static data";
  FForm.BitBtn_LoadIntoPanelClick();
  EXPECT_TRUE(Handed.empty());

  FForm.Grid_Records->selectRow(RecordRow("u4"));
  ASSERT_TRUE(FForm.BitBtn_LoadIntoPanel->isEnabled());
  FForm.BitBtn_LoadIntoPanel->click();
  ASSERT_EQ(Handed.size(), 1u);
  EXPECT_EQ(Handed[0], Fixture()[3]);
  EXPECT_TRUE(FForm.Label_Status->text().contains("MMSI 992111222 (\"NORTH PIER LIGHT\") is in the panel"));

  // A read holds only what it found: that is handed over too.
  FForm.ChooseUnit(QStringLiteral("SN-300"));
  FForm.Grid_Records->selectRow(0);
  FForm.BitBtn_LoadIntoPanel->click();
  ASSERT_EQ(Handed.size(), 2u);
  EXPECT_EQ(Handed[1].Uuid, "u6");

  // Records another program made: a newer version's action says nothing this one can trust about what the
  // unit stores, and values out of range are no configuration; the button and its action both refuse.
  TUnitRecord Newer = Record("o1", "2026-12-10T08:00:00.000Z", "SN-ODD", uaOther);
  Newer.OtherAction = "calibrate-light";
  Newer.After = Fixture()[3].After;
  TUnitRecord BadMMSI = Record("o2", "2026-12-10T09:00:00.000Z", "SN-ODD", uaWrite);
  BadMMSI.After = Fixture()[3].After;
  BadMMSI.After->MMSI = -5;
  for (const TUnitRecord& R : {Newer, BadMMSI}) ASSERT_TRUE(FRegister.Add(R));
  FForm.Refresh();
  FForm.ChooseUnit(QStringLiteral("SN-ODD"));
  for (const char* Uuid : {"o1", "o2"}) {
    SCOPED_TRACE(Uuid);
    FForm.Grid_Records->selectRow(RecordRow(Uuid));
    EXPECT_FALSE(FForm.BitBtn_LoadIntoPanel->isEnabled());
    FForm.BitBtn_LoadIntoPanelClick();
    EXPECT_EQ(Handed.size(), 2u);
  }
}

// The register lies under a regular file: it can never be opened.
// The window reads the register again by itself when records are added, here (the main window's
// AddRecord) or by a sync (its result reaches the same call); Refresh is never pressed.
class UnitHistoryFollows : public UnitHistory {
 protected:
  void SetUp() override {
    UnitHistory::SetUp();
    FForm.show();
    FForm.ChooseUnit(QStringLiteral("SN-100"));
    FForm.Grid_Records->selectRow(RecordRow("u4"));
    FReads.clear();
  }

  // What the main window does for each record it makes.
  void Add(const TUnitRecord& ARecord) {
    ASSERT_TRUE(FRegister.Add(ARecord)) << FRegister.LastError().toStdString();
    FForm.RegisterChanged();
  }
  // The zero-time shot fires on the next turn of the event loop; no time passes.
  static void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  void ExpectChosenKept() const {
    EXPECT_EQ(FForm.ChosenSerial(), "SN-100");
    ASSERT_TRUE(FForm.ChosenRecord());
    EXPECT_EQ(FForm.ChosenRecord()->Uuid, "u4");
  }

  QSignalSpy FReads{FForm.Grid_Records->model(), &QAbstractItemModel::modelReset};
};

TEST_F(UnitHistoryFollows, RecordsAddedInOneGoShowInOneReadWithTheChoiceKept) {
  const std::size_t Before = FForm.Records().size();
  // A write and its read-back, as the panel's Save to Device records them, plus a colleague's air check
  // that a sync brought in the same turn.
  Add(Record("n1", "2026-12-10T08:00:00.000Z", "SN-100", uaWrite));
  Add(Record("n2", "2026-12-10T08:00:01.000Z", "SN-100", uaRead));
  TUnitRecord Synced = Record("n3", "2026-12-10T08:05:00.000Z", "SN-100", uaAirCheck);
  Synced.Host = "bench-7";
  Add(Synced);
  EXPECT_EQ(FForm.Records().size(), Before) << "read at once, not once the burst is over";
  Settle();
  EXPECT_EQ(FReads.count(), 1);
  ASSERT_EQ(FForm.Records().size(), Before + 3);
  EXPECT_EQ(FForm.Records()[0].Uuid, "n3");
  ExpectChosenKept();
  EXPECT_EQ(Column(Units(), TFormHistory::ucLastService).value(0), "2026-12-10 08:05");

  // A new unit shows in the list while the one chosen stays chosen.
  Add(Record("n4", "2026-12-11T08:00:00.000Z", "SN-900", uaRead));
  Settle();
  EXPECT_EQ(Column(Units(), TFormHistory::ucSerial).value(0), "SN-900");
  ExpectChosenKept();
}

TEST_F(UnitHistoryFollows, AHiddenWindowReadsNothingUntilItShowsAgain) {
  const std::size_t Before = FForm.Records().size();
  FForm.hide();
  Add(Record("n1", "2026-12-10T08:00:00.000Z", "SN-100", uaWrite));
  Add(Record("n2", "2026-12-10T08:00:01.000Z", "SN-100", uaRead));
  Settle();
  EXPECT_EQ(FReads.count(), 0);
  EXPECT_EQ(FForm.Records().size(), Before);

  FForm.show();
  Settle();
  EXPECT_EQ(FReads.count(), 1);
  EXPECT_EQ(FForm.Records().size(), Before + 2);
  ExpectChosenKept();
}

TEST_F(UnitHistoryFollows, AnOpenExportDialogIsLeftAloneAndTheRecordsShowAfterIt) {
  const std::size_t Before = FForm.Records().size();
  bool SawDialog = false;
  std::size_t ShownInDialog = 0;
  int ReadsInDialog = -1;
  QTimer::singleShot(0, &FForm, [&] {
    QWidget* Dialog = QApplication::activeModalWidget();
    SawDialog = Dialog != nullptr;
    Add(Record("n1", "2026-12-10T08:00:00.000Z", "SN-100", uaWrite));
    Settle();
    ShownInDialog = FForm.Records().size();
    ReadsInDialog = FReads.count();
    if (Dialog) Dialog->close();
  });
  FForm.BitBtn_ExportClick();
  ASSERT_TRUE(SawDialog);
  EXPECT_EQ(ReadsInDialog, 0);
  EXPECT_EQ(ShownInDialog, Before);
  Settle();
  EXPECT_EQ(FReads.count(), 1);
  EXPECT_EQ(FForm.Records().size(), Before + 1);
  ExpectChosenKept();
}

TEST(UnitHistoryUnreadable, SaysSoInTheStatusLineAndShowsNoBox) {
  QTemporaryDir Dir;
  QFile Blocker(Dir.filePath(QStringLiteral("file")));
  ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
  Blocker.close();
  TRegister Register(Dir.filePath(QStringLiteral("file/register.sqlite")));
  TFormHistory Form(Register);
  test::TBoxCloser Boxes;
  Form.show();
  Form.Refresh();

  EXPECT_TRUE(Boxes.Seen.empty());
  ASSERT_FALSE(Register.LastError().isEmpty());
  EXPECT_TRUE(Form.Label_Status->text().contains(Register.LastError()))
      << Form.Label_Status->text().toStdString();
  EXPECT_TRUE(Form.Label_Status->text().contains("cannot be opened"));
  EXPECT_EQ(Form.Grid_Units->rowCount(), 0);
  EXPECT_TRUE(Form.Records().empty());
  EXPECT_FALSE(Form.BitBtn_Export->isEnabled());
}

// The controls a person can use under AWindow that a screen reader could not name, as paths.
QStringList UnnamedControls(QWidget* AWindow) {
  QStringList Unnamed;
  std::function<void(QAccessibleInterface*, const QString&, int)> Visit =
      [&](QAccessibleInterface* Iface, const QString& Path, int Depth) {
        if (Iface == nullptr || Iface->state().invisible || Depth > test::kMaxAccessibleDepth) return;
        const QString Here = Path + QLatin1Char('/') + test::RoleName(Iface->role()) + QLatin1Char('[') +
                             (Iface->object() ? Iface->object()->objectName() : QString()) + QLatin1Char(']');
        if (test::IsControlRole(Iface->role()) && !Iface->state().disabled &&
            SpokenName(Iface).trimmed().isEmpty())
          Unnamed << Here;
        for (int i = 0; i < Iface->childCount(); ++i) Visit(Iface->child(i), Here, Depth + 1);
      };
  Visit(AccessibleOf(AWindow), QString(), 0);
  return Unnamed;
}

TEST_F(UnitHistory, AScreenReaderNamesEveryControlAndTabFollowsTheReadingOrder) {
  FForm.show();
  FForm.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&FForm));
  QAccessibleInterface* Window = AccessibleOf(&FForm);
  EXPECT_EQ(Window->role(), QAccessible::Window);
  EXPECT_EQ(Window->text(QAccessible::Name), "Unit history");

  // With a unit and a record chosen every button is enabled; with filter text the clear button shows.
  FForm.Edit_Filter->setText(QStringLiteral("SN"));
  FForm.ChooseUnit(QStringLiteral("SN-100"));
  FForm.Grid_Records->selectRow(RecordRow("u4"));
  const QStringList Unnamed = UnnamedControls(&FForm);
  EXPECT_TRUE(Unnamed.isEmpty()) << Unnamed.join('\n').toStdString();

  const struct {
    QWidget* Control;
    const char* Name;
  } rows[] = {
      {FForm.Edit_Filter, "Filter"},
      {FForm.Grid_Units, "Units on record"},
      {FForm.Grid_Records, "Records of unit SN-100"},
      {FForm.Chart_Battery, "Battery voltage"},
      {FForm.BitBtn_LoadIntoPanel, "Load into panel"},
      {FForm.BitBtn_Export, "Export…"},
      {FForm.BitBtn_ServiceReport, "Service report…"},
  };
  for (const auto& row : rows) EXPECT_EQ(SpokenName(AccessibleOf(row.Control)), row.Name);
  EXPECT_EQ(AccessibleOf(FForm.Label_Status)->text(QAccessible::Description), "Status");

  // Tab from the filter through every control back to it; the grids keep the arrow keys, not Tab.
  QStringList Order;
  FForm.Edit_Filter->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 20; ++i) {
    QTest::keyClick(FForm.focusWidget(), Qt::Key_Tab);
    if (FForm.focusWidget() == FForm.Edit_Filter) break;
    Order << FForm.focusWidget()->objectName();
  }
  EXPECT_EQ(Order,
            QStringList({"BitBtn_AllUnits", "BitBtn_Refresh", "Grid_Units", "Grid_Records", "Chart_Battery",
                         "BitBtn_LoadIntoPanel", "BitBtn_Export", "BitBtn_ServiceReport", "BitBtn_Fleet"}));
  // Down in the units grid chooses the next unit, as a click would.
  FForm.Grid_Units->setFocus(Qt::TabFocusReason);
  FForm.Grid_Units->setCurrentCell(0, 0);
  QTest::keyClick(FForm.Grid_Units, Qt::Key_Down);
  EXPECT_EQ(FForm.ChosenSerial(), "SN-300");
}

}  // namespace
}  // namespace tidewren
