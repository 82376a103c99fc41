// "Service report…": the PDF of one visit to a unit, from the history window and, after a write, an update
// or an air check, from the main window.
#pragma once

#include <QDate>
#include <QString>
#include <optional>

#include "register/uQB.Register.h"
#include "report/uQB.ReportPdf.h"

class QWidget;

namespace tidewren {

// The unit's visit on ADate, or on the newest day it has records on, to APath, on the paper of the
// setting ReportPageSize.
TVisitReport WriteServiceReport(TRegister& ARegister, const QString& ASerial,
                                const std::optional<QDate>& ADate, const QString& APath);

// Asks where to save the report (service-report-SERIAL-DAY.pdf offered), then writes it. A unit without
// records that day is said without asking; Cancel leaves Written false and Message empty.
TVisitReport SaveServiceReport(QWidget* AParent, TRegister& ARegister, const QString& ASerial,
                               const std::optional<QDate>& ADate);

}  // namespace tidewren
