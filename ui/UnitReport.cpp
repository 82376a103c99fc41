#include "ui/UnitReport.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <vector>

#include "records/uQB.RecordFormat.h"
#include "records/uQB.ServiceReport.h"

namespace tidewren {

namespace {

std::vector<TUnitRecord> UnitRecords(TRegister& ARegister, const QString& ASerial) {
  THistoryFilter Filter;
  const QByteArray Serial = ASerial.toLatin1();
  Filter.Serial = std::string(Serial.constData(), static_cast<std::size_t>(Serial.size()));
  return ARegister.History(Filter);
}

TVisitReport NotWritten(const QString& AMessage) {
  TVisitReport Report;
  Report.Message = AMessage;
  return Report;
}

}  // namespace

TVisitReport WriteServiceReport(TRegister& ARegister, const QString& ASerial,
                                const std::optional<QDate>& ADate, const QString& APath) {
  const std::vector<TUnitRecord> Records = UnitRecords(ARegister, ASerial);
  if (!ARegister.LastError().isEmpty())
    return NotWritten(QStringLiteral("No service report written: %1").arg(ARegister.LastError()));
  return WriteVisitReport(Records, ASerial, ADate, APath, ReportPageFromSettings());
}

TVisitReport SaveServiceReport(QWidget* AParent, TRegister& ARegister, const QString& ASerial,
                               const std::optional<QDate>& ADate) {
  const std::vector<TUnitRecord> Records = UnitRecords(ARegister, ASerial);
  if (!ARegister.LastError().isEmpty())
    return NotWritten(QStringLiteral("No service report written: %1").arg(ARegister.LastError()));
  // The register's history of a serial number holds that unit's records only.
  const std::optional<QDate> Day = ADate ? ADate : NewestVisitDate(Records);
  // Nothing to ask a file name for: the report says why at once, as the command line does.
  if (!Day || Records.empty() || VisitRecords(Records, Records.front().Serial, *Day).empty())
    return WriteVisitReport(Records, ASerial, Day, QString(), ReportPageFromSettings());

  // A serial number from any program must not make a path of its own.
  QString Safe = PrintableText(ASerial);
  Safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
  const QString Name = QStringLiteral("service-report-%1-%2.pdf").arg(Safe, Day->toString(Qt::ISODate));
  QString Path = QFileDialog::getSaveFileName(AParent, QStringLiteral("Service report"), Name,
                                              QStringLiteral("PDF (*.pdf)"));
  if (Path.isEmpty()) return {};
  // Qt's own dialog adds no extension.
  if (QFileInfo(Path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
    Path += QStringLiteral(".pdf");
  return WriteVisitReport(Records, ASerial, Day, Path, ReportPageFromSettings());
}

}  // namespace tidewren
