// Renders the main window after a read against tidewren-sim, the terminal and the password dialog to
// PNG files, for a look at what the windows really show. Usage: tidewren_screenshots OUTDIR
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>

#include "tests/e2e/SimHarness.h"
#include "tests/ui/GuiHarness.h"
#include "ui/UnitMain.h"
#include "ui/UnitReset.h"
#include "ui/UnitTerminal.h"

using namespace tidewren;

namespace {

bool Save(QWidget* Window, const QDir& Dir, const char* Name) {
  const QString path = Dir.filePath(QLatin1String(Name));
  const bool ok = Window->grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  dir.mkpath(QStringLiteral("."));

  test::TSimProcess sim;
  if (!sim.Start({QStringLiteral("--no-pacing")})) {
    std::fprintf(stderr, "the simulator did not start\n");
    return 1;
  }
  CreateApplicationObjects();
  FormMain->SetExtraPorts({sim.PtyPath()});
  FormMain->show();
  FormTerminal->show();

  bool ok = true;
  test::TBoxCloser boxes;
  FormMain->BitBtn_ConnectClick();
  if (!boxes.WaitFor(1, 15000)) {
    std::fprintf(stderr, "no result after the read\n");
    return 1;
  }
  test::WaitUntil([] { return false; }, 200);  // let the closed box's repaint settle
  ok = Save(FormMain, dir, "main_window.png") && ok;
  ok = Save(FormTerminal, dir, "terminal.png") && ok;

  QTimer::singleShot(100, [&] {
    FormReset->MaskEdit->setText(QStringLiteral("secret"));
    ok = Save(FormReset, dir, "password_dialog.png") && ok;
    FormReset->reject();
  });
  FormMain->Shape_PassWordMouseDown();

  DestroyApplicationObjects();
  return ok ? 0 : 1;
}
