// "tidewren-cli report": the service report of one visit as a PDF, from the unit register.
#pragma once

#include <QDate>
#include <QString>
#include <memory>
#include <optional>

#include "report/uQB.ReportPdf.h"

class QCoreApplication;

namespace tidewren {

// The application for this run: Qt Gui for the report (a PDF needs fonts), on the offscreen platform unless
// QT_QPA_PLATFORM names another; Qt Core alone for every other command, which must run where no display
// and no Gui libraries are. AArgc must outlive the application.
std::unique_ptr<QCoreApplication> CliApplication(int& AArgc, char** AArgv);

struct TReportArgs {
  QString Serial;
  std::optional<QDate> Date;  // absent: the unit's newest day on record
  TReportPage Page = TReportPage::A4;
  QString Output;
};

// 0 when written, 2 when the unit has no records (that day), 1 when the register cannot be read or the
// file cannot be written.
int RunReport(const TReportArgs& AArgs);

}  // namespace tidewren
