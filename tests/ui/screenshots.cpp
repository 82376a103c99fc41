// Renders the main window after a read against tidewren-sim, the terminal, the password dialog and the
// firmware window (mid-transfer, and its service tab) to PNG files, for a look at what the windows really
// show. Usage: tidewren_screenshots OUTDIR
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "tests/e2e/SimHarness.h"
#include "tests/ui/GuiHarness.h"
#include "ui/UnitBootL.h"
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
  // Pictures leave no records in the user's own unit register.
  QTemporaryDir data;
  qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  dir.mkpath(QStringLiteral("."));

  test::TSimProcess sim;
  // A slow flash keeps the update running long enough to be caught halfway.
  if (!sim.Start({QStringLiteral("--no-pacing"), QStringLiteral("--flash-delay"), QStringLiteral("150")})) {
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

  QTemporaryDir files;
  const QString update = files.filePath(QStringLiteral("tidewren-2.0.0.qbc"));
  QProcess make;
  make.start(QStringLiteral(TIDEWREN_SIM_PATH),
             {QStringLiteral("--make-update"), update, QStringLiteral("--size"), QStringLiteral("40000"),
              QStringLiteral("--version"), QStringLiteral("2.0.0")});
  if (!make.waitForFinished(10000) || make.exitCode() != 0) {
    std::fprintf(stderr, "the simulator wrote no update file\n");
    return 1;
  }
  FormMain->ServiceAccessGranted();
  QTimer::singleShot(0, [&] {
    Form_BootL->OpenUpdateFile(update);
    Form_BootL->BitBtn_SendClick();
    if (!test::WaitUntil([] { return Form_BootL->ProgressBar_Trans->value() >= 60; }, 30000)) {
      std::fprintf(stderr, "the update did not get halfway\n");
      ok = false;
    }
    ok = Save(Form_BootL, dir, "firmware_update.png") && ok;
    Form_BootL->BitBtn_CancelClick();
    Form_BootL->PageControl2->setCurrentWidget(Form_BootL->TabSheet_Config);
    Form_BootL->BitBtn_ReadConfClick();
    if (!test::WaitUntil([] { return !Form_BootL->StringGrid_Config->item(2, 1)->text().isEmpty(); },
                         10000)) {
      std::fprintf(stderr, "the bootloader did not report\n");
      ok = false;
    }
    test::WaitUntil([] { return false; }, 200);
    ok = Save(Form_BootL, dir, "firmware_config.png") && ok;
    Form_BootL->reject();
  });
  FormMain->Update1Click();

  // A write the station does not take: the message names what it holds instead.
  test::TSimProcess refusing;
  if (!refusing.Start({QStringLiteral("--no-pacing"), QStringLiteral("--refuse"), QStringLiteral("AICBR")})) {
    std::fprintf(stderr, "the second simulator did not start\n");
    return 1;
  }
  FormMain->BitBtn_DisconnectClick();
  FormMain->SetExtraPorts({refusing.PtyPath()});
  boxes.Seen.clear();
  FormMain->BitBtn_ConnectClick();
  if (!boxes.WaitFor(1, 15000)) {
    std::fprintf(stderr, "no result after the second read\n");
    return 1;
  }
  FormMain->Edit_FATDMA_Slot->setText(QStringLiteral("1200"));
  FormMain->ComboBox_Interval->setCurrentIndex(0);
  boxes.OnBox = [&](QMessageBox* Box) { ok = Save(Box, dir, "write_failed.png") && ok; };
  FormMain->BitBtn_SaveClick();
  if (!boxes.WaitFor(2, 15000)) {
    std::fprintf(stderr, "no result after the write\n");
    ok = false;
  }
  boxes.OnBox = nullptr;

  DestroyApplicationObjects();
  return ok ? 0 : 1;
}
