/*
 * Checks the service report of one unit for one day, mostly by looking for pieces of its text.
 * Each test starts from a fresh register holding the visit and records that must stay out of it,
 * changes it where needed, and has the report built and turned into text. The day's records supply
 * the operations, while the battery trend also reaches back to earlier days. A day or unit without
 * records gives no report at all, but a visit that lacks some kind of record gives one that says
 * what is missing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/uQB.RecordFormat.h"
#include "records/uQB.ServiceReport.h"
#include "tests/records/VisitFixture.h"

namespace tidewren {
namespace {

using test::VisitRecords;

TStaticValues Config(std::int32_t AMMSI, const char* AName) {
  return test::VisitConfig(AMMSI, AName);
}

TUnitRecord Record(const char* ATime, TUnitAction AAction, bool ASuccess, const char* AUuid) {
  return test::VisitRecord(ATime, AAction, ASuccess, AUuid);
}

// One unit's register: readings on earlier days, and a visit on 2026-12-15 with every kind of operation.
struct Visit : ::testing::Test {
  // SetUp fills this anew for each test, so a test may change or replace it freely.
  std::vector<TUnitRecord> Records;

  void SetUp() override {
    // The prefix ends in a dash and the fixture adds twelve digits, so the verified write, third
    // in the list, gets the identifier ending in 000000000003 that the report is searched for.
    Records = VisitRecords("00000000-0000-4000-8000-", "No answer from the device", std::string(64, 'a'));

    // Another unit that day, and this unit the day after: neither belongs to the visit.
    TUnitRecord Other =
        Record("2026-12-15T09:00:00.000Z", uaRead, true, "00000000-0000-4000-8000-000000000007");
    // Only the serial number keeps this record out: its day is the visit's, and at 09:00 it would
    // move the end of the visit past 08:30.
    Other.Serial = "SN2002";
    Records.push_back(Other);
    TUnitRecord Later =
        Record("2026-12-16T07:00:00.000Z", uaRead, true, "00000000-0000-4000-8000-000000000008");
    // This is below the 11.5 V threshold, so a trend that took it in would show at once.
    Later.AccuVoltage = 11.0;
    Records.push_back(Later);
  }

  QString Text(const QDate& ADate, const TReportOptions& AOptions = {}) {
    // An ASSERT cannot be used in a function that returns a value, so a missing report is noted as
    // a failure and gives empty text instead of being dereferenced.
    const auto Report = ServiceReport(Records, "SN1001", ADate, AOptions);
    EXPECT_TRUE(Report);
    return Report ? ServiceReportText(*Report) : QString();
  }
};

TEST_F(Visit, NewestDayIsTheDefaultAndDaysWithoutRecordsHaveNoReport) {
  EXPECT_EQ(NewestVisitDate(Records), QDate(2026, 12, 16));
  // The last record is the only one on 16 December, so without its time the newest day falls back
  // to the 15th.
  Records.back().TimeUtc = "not a time";
  // A record without a time belongs to no day.
  EXPECT_EQ(NewestVisitDate(Records), QDate(2026, 12, 15));
  // This call, with a serial number and a day, is not the fixture's function of the same name; the
  // compiler finds it through the namespace of TUnitRecord. The October read, the other unit and
  // the record without a time drop out, which leaves five.
  EXPECT_EQ(VisitRecords(Records, "SN1001", QDate(2026, 12, 15)).size(), 5u);
  EXPECT_FALSE(ServiceReport(Records, "SN1001", QDate(2026, 12, 14), {}));
  EXPECT_FALSE(ServiceReport(Records, "SN9999", QDate(2026, 12, 15), {}));
  EXPECT_FALSE(NewestVisitDate({}));
}

TEST_F(Visit, SaysWhatWasDoneAndWhatTheDeviceConfirmed) {
  TReportOptions Options;
  Options.TeamName = "Harbour Lights Team";
  const QString Report = Text(QDate(2026, 12, 15), Options);
  // Each piece is searched for on its own, so order is checked only within a piece, where line
  // breaks join neighbouring lines. The first read has no Before, so the Before column comes from
  // the values it found, and the After column from the air check.
  for (const char* Expected : {
           "Service report\nHarbour Lights Team\nUnit SN1001, 2026-12-15",
           "Time: 08:00:00 UTC to 08:30:00 UTC",
           "Operations: 5, 1 failed",
           "Technician: Åsa Berg",
           "Computer: bench-laptop, port /dev/ttyUSB0",
           "Serial number: SN1001\nPart number: AT-100\nHardware: 2.1\nFirmware: 1.4.0 → 1.5.0\nBootloader: "
           "not recorded\nMMSI: 992111222\nName: SOUTH PIER",
           // Each operation in order, with its result, what the device said back and its record.
           "08:00:00 UTC  read\nResult: OK\nDevice confirmed: static data, battery and versions read\n"
           "Battery: 12.30 V, 64 %",
           "08:10:00 UTC  write\nResult: OK\nDevice confirmed: read back: the device holds every value "
           "written\n"
           "Changed: MMSI: 992111111 → 992111222\nChanged: Name: \"NORTH PIER\" → \"SOUTH PIER\"",
           "Record: 00000000-0000-4000-8000-000000000003",
           "08:15:00 UTC  write\nResult: FAILED\nReason: No answer from the device\nDevice confirmed: "
           "nothing",
           "08:20:00 UTC  firmware-update\nResult: OK\n",
           "Update file: aton-1.5.0.qbc",
           // Static data from the first record that found it to the last one that left it.
           "Field | Before | After\nMMSI | 992111111 | 992111222\nName | \"NORTH PIER\" | \"SOUTH "
           "PIER\"\nType | 5 | 5",
           "UTC-Minute (Start), channel B | 0 | 0\nFATDMA-Slot, channel B | 110 | 110\nChanged: MMSI: "
           "992111111 → "
           "992111222\nChanged: Name: \"NORTH PIER\" → \"SOUTH PIER\"\n\nAir check",
           "Air check\nTime: 08:30:00 UTC\nResult: On the air as configured\nOn the air: 992111222 \"SOUTH "
           "PIER\"",
           "Battery\nLevel: 64 %\nVoltage: 12.30 V at 08:00:00 UTC\n",
           "Firmware update\nTime: 08:20:00 UTC\nFile: aton-1.5.0.qbc\nVersion: 1.5.0\nSHA-256: "
           "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\nResult: OK",
           "Technician's signature: \nName: \nDate: ",
       })
    EXPECT_TRUE(Report.contains(QString::fromUtf8(Expected))) << Expected << "\n---\n"
                                                              << Report.toStdString();
  EXPECT_FALSE(Report.contains(QStringLiteral("SN2002")));
}

TEST_F(Visit, BatteryTrendIsFittedUpToTheVisitOnly) {
  // 12.9 V on 16 Oct, 12.3 V on 15 Dec: 0.01 V a day down, 11.5 V 80 days later. The 11.0 V reading of
  // the next day would make it already due.
  const QString Report = Text(QDate(2026, 12, 15));
  // The two readings are 23 hours short of 60 days apart only by one hour's difference in the
  // clock, so 0.6 V lost rounds to -0.010 V a day.
  EXPECT_TRUE(Report.contains(QStringLiteral("Trend: -0.010 V a day, fitted to 2 readings")))
      << Report.toStdString();
  EXPECT_TRUE(Report.contains(QStringLiteral("Reaches 11.50 V: 2027-03-05"))) << Report.toStdString();
  TReportOptions Options;
  Options.BatteryThresholdVolts = 12.5;
  // The last reading of the visit, 12.3 V, is already under this threshold, so the report gives a
  // word in place of a date.
  EXPECT_TRUE(Text(QDate(2026, 12, 15), Options).contains(QStringLiteral("Reaches 12.50 V: already")));
}

TEST_F(Visit, WithoutAnAirCheckUpdateOrConfigurationSaysSo) {
  TUnitRecord Only =
      Record("2026-12-01T10:00:00.000Z", uaFactoryReset, false, "00000000-0000-4000-8000-00000000000a");
  Only.Reason = "The device did not acknowledge";
  // One failed reset is the whole register now, with no static data, voltage or earlier reading
  // for the report to fall back on.
  Records = {Only};
  const QString Report = Text(QDate(2026, 12, 1));
  for (const char* Expected :
       {"No record of this visit holds the static data.", "No air check on this visit.",
        "No firmware update on this visit.", "Voltage: not measured on this visit",
        "Trend: no reading on record", "Device confirmed: nothing"})
    EXPECT_TRUE(Report.contains(QLatin1String(Expected))) << Expected;
}

TEST_F(Visit, ForeignValuesShowAsTheyCameEscapedAndWhole) {
  TUnitRecord Odd = Record("2026-12-15T10:00:00.000Z", uaRead, false, "00000000-0000-4000-8000-000000000009");
  // The escape and bell characters could act on a terminal, so the report must show them as their
  // hex codes in angle brackets.
  Odd.Technician = "Eve\x1b[2J\x07";
  Odd.AccuVoltage = 250.0;
  Odd.Before = Config(-5, "NORTH PIER");
  // Long enough that a shortened reason would lose its last word.
  const std::string Long(400, 'x');
  Odd.Reason = "cable " + Long + " end";
  // This lands behind the next day's record, so the visit has to be picked by time and not by
  // place in the list. At 10:00 it is also the visit's latest voltage, which puts 250 V in the
  // battery section instead of 12.3 V.
  Records.push_back(Odd);
  const QString Report = Text(QDate(2026, 12, 15));
  for (const QString& Expected :
       {QStringLiteral("Technician: Eve<1B>[2J<07>"), QStringLiteral("Out of range: MMSI, battery voltage"),
        QStringLiteral("Voltage: 250.00 V at 10:00:00 UTC (out of range)"),
        QStringLiteral("Reason: cable ") + QString::fromStdString(Long) + QStringLiteral(" end")})
    EXPECT_TRUE(Report.contains(Expected)) << Expected.toStdString();
  // Line breaks are the only control characters below 0x20 let through, so a stray tab or carriage
  // return would fail here too.
  for (QChar C : Report)
    EXPECT_TRUE(C == QLatin1Char('\n') || C.unicode() >= 0x20) << static_cast<int>(C.unicode());
}

}  // namespace
}  // namespace tidewren
