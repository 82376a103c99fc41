/*
 * Creates the Qt application that suits the command and writes the visit report. RunReport syncs
 * the register, fetches the unit's records, hands them to the PDF writer and turns its result into
 * an exit code.
 */
#include "cli/CliReport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstring>
#include <vector>

#include "cli/CliRegister.h"
#include "cli/CliSession.h"
#include "platform/uQB.Console.h"

namespace tidewren {

std::unique_ptr<QCoreApplication> CliApplication(int& AArgc, char** AArgv) {
  // Looks at the raw arguments because no application exists yet to ask; the command therefore has
  // to be the first one.
  if (AArgc > 1 && std::strcmp(AArgv[1], "report") == 0) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && DrawingPlatform())
      qputenv("QT_QPA_PLATFORM", DrawingPlatform());
    return std::make_unique<QGuiApplication>(AArgc, AArgv);
  }
  return std::make_unique<QCoreApplication>(AArgc, AArgv);
}

int RunReport(const TReportArgs& AArgs) {
  TCliRegister Register;
  Register.Sync();
  THistoryFilter Filter;
  const QByteArray Serial = AArgs.Serial.toLatin1();
  Filter.Serial = std::string(Serial.constData(), static_cast<std::size_t>(Serial.size()));
  const std::vector<TUnitRecord> Records = Register.Register().History(Filter);
  if (!Register.Register().LastError().isEmpty()) {
    PrintErr(QStringLiteral("Register: %1").arg(Register.Register().LastError()));
    return exDevice;
  }
  const TVisitReport Report = WriteVisitReport(Records, AArgs.Serial, AArgs.Date, AArgs.Output, AArgs.Page);
  PrintErr(Report.Message);
  // Tested before Written, so a unit without records gives 2, not 1.
  if (Report.NoRecords) return exUsage;
  return Report.Written ? exOK : exDevice;
}

}  // namespace tidewren
