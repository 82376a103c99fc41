// Start-up: the five application objects in their order, then the message loop. Command line:
//   --port PATH          a serial device to list (repeatable), e.g. the simulator's pseudo-terminal
//   --connect            connect to the first --port once the window shows
//   --set-service-code   store a new service access code and exit
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "platform/uQB.Console.h"
#include "platform/uQB.ConsoleSignals.h"
#include "settings/uQB.ServiceCode.h"
#include "ui/UnitMain.h"

namespace {

bool WantsServiceCode(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--set-service-code") == 0) return true;
  }
  return false;
}

void SetNames() {
  QCoreApplication::setOrganizationName(QStringLiteral("Tidewren"));
  QCoreApplication::setApplicationName(QStringLiteral("Tidewren"));
}

}  // namespace

int main(int argc, char** argv) {
  // Setting the code needs no display: it runs where the tool is installed, over ssh too. (On Windows
  // this program has no console unless its streams are redirected; tidewren-cli --set-service-code does
  // the same there.)
  if (WantsServiceCode(argc, argv)) {
    if (!tidewren::HasStandardStreams()) {
      QApplication app(argc, argv);
      SetNames();
      QMessageBox::information(nullptr, QStringLiteral("Tidewren"),
                               QStringLiteral("This window program has no console to ask for the code in; "
                                              "nothing was changed.\n\nSet the service access code from a "
                                              "console with:\ntidewren-cli --set-service-code"));
      return 2;
    }
    QCoreApplication app(argc, argv);
    SetNames();
    // Ctrl-C at the prompt must give the terminal its echo back.
    tidewren::TConsoleSignals ctrl_c;
    QString error;
    ctrl_c.Install(error);
    return tidewren::RunSetServiceCode(stdin, stderr) == tidewren::TSetServiceCode::Stored ? 0 : 1;
  }

  QApplication app(argc, argv);
  SetNames();
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Service tool for AIS AtoN transponders of Type 1"));
  parser.addHelpOption();
  const QCommandLineOption port(QStringLiteral("port"),
                                QStringLiteral("List the serial device PATH (repeatable)."),
                                QStringLiteral("PATH"));
  const QCommandLineOption connect_now(QStringLiteral("connect"),
                                       QStringLiteral("Connect to the first --port when the window shows."));
  const QCommandLineOption set_code(QStringLiteral("set-service-code"),
                                    QStringLiteral("Store a new service access code and exit."));
  parser.addOption(port);
  parser.addOption(connect_now);
  parser.addOption(set_code);
  parser.process(app);

  tidewren::CreateApplicationObjects();
  tidewren::FormMain->SetExtraPorts(parser.values(port));
  tidewren::FormMain->show();
  if (parser.isSet(connect_now) && !parser.values(port).isEmpty()) {
    QTimer::singleShot(0, tidewren::FormMain, &tidewren::TFormMain::BitBtn_ConnectClick);
  }
  const int result = app.exec();
  tidewren::DestroyApplicationObjects();
  return result;
}
