// The service report of one visit: what was done to one unit on one UTC day, as an auditor asks for it
// (dated, signed, every operation with its result and what the device confirmed). Plain texts in
// sections; the PDF writer lays them out, and tests read them without a window.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "device/uQB.UnitRecord.h"

namespace tidewren {

// One line of a section: "Label: value". A flagged row is one the reader must notice (a failure, a
// changed value, a value out of range).
struct TReportRow {
  QString Label;
  QString Value;
  bool Flagged = false;

  bool operator==(const TReportRow&) const = default;
};

// A grid with a header, for the static data before and after.
struct TReportTable {
  QStringList Header;
  std::vector<QStringList> Rows;
  std::vector<bool> Flagged;  // per row
};

struct TReportSection {
  QString Title;
  int Level = 1;  // 2 for a section under the one before (each operation under "Operations")
  std::vector<TReportRow> Rows;
  std::optional<TReportTable> Table;
  QStringList Notes;  // paragraphs after the rows and the table
};

struct TServiceReport {
  QString Title;   // "Service report"
  QString Team;    // empty when no team name is set
  QString Serial;  // the unit, printable
  QDate Date;      // the visit's UTC day
  std::vector<TReportSection> Sections;
  // The lines left blank for the technician to fill in by hand: "Signature", "Name", "Date".
  QStringList SignatureLines;
};

struct TReportOptions {
  QString TeamName;
  double BatteryThresholdVolts = 11.5;
};

// The settings TeamName and BatteryThresholdVolts, with their defaults.
TReportOptions ReportOptionsFromSettings();

// The UTC day of the unit's newest record that has a time; absent when none has.
std::optional<QDate> NewestVisitDate(const std::vector<TUnitRecord>& AUnitRecords);

// The records of the unit ASerial (wire text) on ADate, oldest first. Records of other units and those
// whose time is no time are left out.
std::vector<TUnitRecord> VisitRecords(const std::vector<TUnitRecord>& AUnitRecords,
                                      const std::string& ASerial, const QDate& ADate);

// The report of the unit's visit on ADate from the unit's records, in any order (the battery trend is
// fitted over all of them up to the end of that day). Absent when the unit has no record that day. Every
// text is printable: control characters are shown as <XX>, and long texts are whole (the layout wraps
// them).
std::optional<TServiceReport> ServiceReport(const std::vector<TUnitRecord>& AUnitRecords,
                                            const std::string& ASerial, const QDate& ADate,
                                            const TReportOptions& AOptions);

// The report as plain text, one "Label: value" a line under each section's title: for a quick look
// and for tests, which search it the way they search the PDF's text.
QString ServiceReportText(const TServiceReport& AReport);

}  // namespace tidewren
