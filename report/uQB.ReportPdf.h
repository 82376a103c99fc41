// The service report on paper: a PDF from Qt's own writer, A4 or Letter, numbered pages, text that a
// reader can select and search. The window and the command line write the same file.
#pragma once

#include <QDate>
#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

#include "device/uQB.UnitRecord.h"
#include "records/uQB.ServiceReport.h"

namespace tidewren {

enum class TReportPage { A4, Letter };

// "A4" or "Letter", in any case: the setting's and the command line's words. Absent for anything else.
std::optional<TReportPage> ReportPageFromName(const QString& AName);
// The setting ReportPageSize.
TReportPage ReportPageFromSettings();

// Writes the report to APath, whole or not at all; false with the reason in AError.
bool WriteReportPdf(const TServiceReport& AReport, const QString& APath, TReportPage APage, QString& AError);

struct TVisitReport {
  bool Written = false;
  bool NoRecords = false;  // nothing to report: the unit has no records, or none that day
  QDate Date;              // the visit's day
  std::size_t Records = 0;
  QString Message;  // what was written, or why not
};

// The report of the unit's visit on ADate, or on the newest day it has records on, from the unit's
// records (the register's history of that serial number) with the settings' team name and battery
// threshold.
TVisitReport WriteVisitReport(const std::vector<TUnitRecord>& AUnitRecords, const QString& ASerial,
                              const std::optional<QDate>& ADate, const QString& APath, TReportPage APage);

}  // namespace tidewren
