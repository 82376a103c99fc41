// Renders the main window after a read against tidewren-sim, the terminal (also filtered, with a sentence
// typed to send), the password dialog, the firmware window (mid-transfer, and its service tab), the
// terminal with AIS messages decoded and the "On the air" window, and the unit history of a register with
// a few units with its fleet view and slot plan to PNG files, for a look at what the windows really show.
// Usage: tidewren_screenshots OUTDIR
#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <cstdio>
#include <string>

#include "register/uQB.Register.h"
#include "tests/e2e/SimHarness.h"
#include "tests/ui/GuiHarness.h"
#include "ui/UnitAir.h"
#include "ui/UnitBootL.h"
#include "ui/UnitFleet.h"
#include "ui/UnitHistory.h"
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

TUnitRecord Record(const QDateTime& ATime, const char* ASerial, TUnitAction AAction,
                   const char* ATechnician) {
  TUnitRecord R;
  R.Uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  R.TimeUtc = ATime.toString(Qt::ISODateWithMs).toStdString();
  R.Technician = ATechnician;
  R.Host = "bench-1";
  R.Port = "/dev/ttyUSB0";
  R.Serial = ASerial;
  R.PartNo = "QB-AT1";
  R.HW_Version = "2.1";
  R.SW_Version = "1.4.2";
  R.Action = AAction;
  R.Success = true;
  return R;
}

TStaticValues Config(std::int32_t AMMSI, const char* AName, std::int32_t ASlot) {
  // A report every 3 minutes from minute 1, alternating channels.
  return TStaticValues{AMMSI, AName, 5, 1, ASlot, 13500, 4, ASlot, 13500};
}

// A harbour's four lights over six weeks; the north pier's battery runs down between services, it is
// given a new MMSI and name, a write the device did not take, and new firmware.
void FillRegister(TRegister& ARegister) {
  const QDateTime start(QDate(2026, 11, 2), QTime(8, 40), Qt::UTC);
  std::vector<TUnitRecord> records;
  const double north[] = {12.84, 12.79, 12.71, 12.66, 12.58, 12.49, 12.43};
  for (int week = 0; week < 7; ++week) {
    TUnitRecord read = Record(start.addDays(7 * week), "SN004711", uaRead, "anna");
    read.After = week < 4 ? Config(992111111, "NORTH PIER", 240) : Config(992111222, "NORTH PIER LIGHT", 240);
    read.AccuVoltage = north[week];
    read.AccuLevel = 96 - 4 * week;
    records.push_back(read);
    if (week == 3) {
      TUnitRecord write = Record(start.addDays(7 * week).addSecs(420), "SN004711", uaWrite, "anna");
      write.Before = Config(992111111, "NORTH PIER", 240);
      write.After = Config(992111222, "NORTH PIER LIGHT", 240);
      write.AccuVoltage = north[week];
      write.AccuLevel = read.AccuLevel;
      records.push_back(write);
    }
    if (week == 5) {
      TUnitRecord failed = Record(start.addDays(7 * week).addSecs(300), "SN004711", uaWrite, "bo");
      failed.Success = false;
      failed.Reason = "FATDMA-Slot: written 300, device holds 240";
      failed.Before = Config(992111222, "NORTH PIER LIGHT", 240);
      failed.After = Config(992111222, "NORTH PIER LIGHT", 240);
      records.push_back(failed);
    }
  }
  TUnitRecord update = Record(start.addDays(44).addSecs(3600), "SN004711", uaFirmwareUpdate, "anna");
  update.UpdateFile = "tidewren-2.0.0.qbc";
  update.UpdateVersion = "2.0.0";
  update.UpdateSha256 = std::string(64, 'c');
  records.push_back(update);

  const struct {
    const char* Serial;
    std::int32_t MMSI;
    const char* Name;
    int Day;
    double Volts;
    const char* Technician;
    const char* Firmware;
    double Latitude, Longitude;
  } others[] = {{"SN004712", 992111333, "SOUTH MOLE", 40, 12.91, "bo", "1.4.2", 54.3310, 10.1520},
                {"SN004690", 992111444, "WEST BUOY 3", 33, 7.38, "carl", "1.3.0", 54.3920, 10.0410},
                {"SN004655", 992111555, "HARBOUR ENTRANCE", 20, 12.62, "anna", "1.4.2", 55.1200, 11.3000}};
  for (const auto& unit : others) {
    TUnitRecord read = Record(start.addDays(unit.Day), unit.Serial, uaRead, unit.Technician);
    read.SW_Version = unit.Firmware;
    read.After = Config(unit.MMSI, unit.Name, 600);
    read.AccuVoltage = unit.Volts;
    read.AccuLevel = 88;
    records.push_back(read);
    TUnitRecord heard =
        Record(start.addDays(unit.Day).addSecs(300), unit.Serial, uaAirCheck, unit.Technician);
    heard.SW_Version = unit.Firmware;
    heard.Before = read.After;
    heard.After = read.After;
    heard.AirHeard = TAirHeard{};
    heard.AirHeard->Latitude = static_cast<std::int32_t>(unit.Latitude * 600000);
    heard.AirHeard->Longitude = static_cast<std::int32_t>(unit.Longitude * 600000);
    records.push_back(heard);
  }
  ARegister.AddAll(records);
}

}  // namespace

int main(int argc, char** argv) {
  // Pictures leave no records in the user's own unit register and show no setting of theirs.
  QTemporaryDir home;
  qputenv("TIDEWREN_HOME", home.path().toLocal8Bit());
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

  // Time stamps and marks, a query typed and sent, the filter on the name's exchange with its counts,
  // and the next sentence shown as it would go out. The damaged reply is put in by hand: the simulator
  // sends none during a read that succeeds, and the picture is to show its mark.
  FormTerminal->Edit_Send->setText(QStringLiteral("AIAIQ,ACG"));
  FormTerminal->BitBtn_SendClick();
  test::WaitUntil([] { return FormTerminal->PlainText().count(QStringLiteral("$AIACG,")) >= 2; }, 5000);
  FormTerminal->AddReceiveText(QStringLiteral("$AIACG,992111111,,,,,,TIDEWREN TEST BUOY,,*00\r"));
  FormTerminal->Edit_Filter->setText(QStringLiteral("ACG"));
  FormTerminal->ApplyFilter();
  FormTerminal->Edit_Send->setText(QStringLiteral("$AIAIQ,CBR"));
  test::WaitUntil([] { return false; }, 200);
  ok = Save(FormTerminal, dir, "terminal_filter.png") && ok;
  FormTerminal->Edit_Filter->clear();
  FormTerminal->ApplyFilter();
  FormTerminal->Edit_Send->clear();

  QTimer::singleShot(100, [&] {
    FormReset->MaskEdit->setText(QStringLiteral("secret"));
    ok = Save(FormReset, dir, "password_dialog.png") && ok;
    FormReset->reject();
  });
  FormMain->Shape_PassWordMouseDown();

  QTimer::singleShot(300, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QInputDialog*>(widget);
      if (dialog == nullptr || !dialog->isVisible()) continue;
      dialog->setTextValue(
          QStringLiteral("postgresql://anna@registry.example.org/tidewren?sslmode=verify-full"));
      ok = Save(dialog, dir, "register_server.png") && ok;
      dialog->reject();
    }
  });
  FormMain->RegisterServerClick();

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

  // What ships see: a unit that reports its broadcasts and its monitoring data, read and compared, and a
  // receiver on another port that hears a wreck marked by a virtual AtoN nearby.
  test::TSimProcess light;
  test::TSimProcess wreck;
  if (!light.Start({QStringLiteral("--no-pacing"), QStringLiteral("--broadcast"), QStringLiteral("1"),
                    QStringLiteral("--monitor"), QStringLiteral("--position"),
                    QStringLiteral("54.3221,10.1463"), QStringLiteral("--mmsi"), QStringLiteral("992111222"),
                    QStringLiteral("--name"), QStringLiteral("NORTH PIER LIGHT"), QStringLiteral("--type"),
                    QStringLiteral("6")}) ||
      !wreck.Start({QStringLiteral("--no-pacing"), QStringLiteral("--broadcast"), QStringLiteral("1"),
                    QStringLiteral("--position"), QStringLiteral("54.3302,10.1718"), QStringLiteral("--mmsi"),
                    QStringLiteral("992116001"), QStringLiteral("--name"),
                    QStringLiteral("WRECK OF THE ANNA LISE"), QStringLiteral("--type"), QStringLiteral("4"),
                    QStringLiteral("--air-virtual")})) {
    std::fprintf(stderr, "the broadcasting simulators did not start\n");
    return 1;
  }
  FormMain->BitBtn_DisconnectClick();
  FormMain->SetExtraPorts({light.PtyPath()});
  boxes.Seen.clear();
  FormMain->BitBtn_ConnectClick();
  if (!boxes.WaitFor(1, 15000)) {
    std::fprintf(stderr, "no result after the third read\n");
    return 1;
  }
  FormTerminal->BitBtn_Clear->click();
  FormAir->ComboBox_AirPort->setEditText(wreck.PtyPath());
  FormAir->BitBtn_AirOpenClick();
  FormMain->AirViewClick();
  // Three rounds of broadcasts: the terminal shows them decoded, the view has both stations and counts.
  if (!test::WaitUntil(
          [] {
            const TAirStation* unit = FormAir->Watch().Station(992111222);
            return unit != nullptr && unit->Reports >= 3 && unit->Monitor &&
                   FormAir->Watch().Station(992116001) != nullptr;
          },
          15000)) {
    std::fprintf(stderr, "the broadcasts were not heard\n");
    ok = false;
  }
  FormAir->ListView_Air->setCurrentItem(FormAir->ListView_Air->topLevelItem(0));
  test::WaitUntil([] { return false; }, 1500);
  FormAir->Timer_AirTimer();
  ok = Save(FormTerminal, dir, "terminal_ais.png") && ok;
  ok = Save(FormAir, dir, "air_view.png") && ok;
  FormAir->BitBtn_AirCloseClick();
  FormMain->BitBtn_DisconnectClick();

  QTemporaryDir registerDir;
  TRegister history(registerDir.filePath(QStringLiteral("register.sqlite")));
  FillRegister(history);
  {
    TFormHistory form(history);
    form.Refresh();
    form.ChooseUnit(QStringLiteral("SN004711"));
    form.Grid_Records->selectRow(5);
    // As the window shows it on a laptop that has been out of reach of the team's server.
    form.SetServerStatus(
        QStringLiteral("Register server: 2 records wait for it since 2026-12-15 08:12 UTC; last sync "
                       "2026-12-15 07:58 UTC."));
    form.show();
    test::WaitUntil([] { return false; }, 300);
    ok = Save(&form, dir, "unit_history.png") && ok;

    TFormFleet* fleet = form.Fleet();
    fleet->show();
    test::WaitUntil([fleet] { return !fleet->Reading(); }, 10000);
    fleet->Refresh(QDateTime(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC));
    test::WaitUntil([] { return false; }, 300);
    ok = Save(fleet, dir, "fleet.png") && ok;
    fleet->Tab_Fleet->setCurrentIndex(1);
    test::WaitUntil([] { return false; }, 300);
    ok = Save(fleet, dir, "slot_plan.png") && ok;
  }

  DestroyApplicationObjects();
  return ok ? 0 : 1;
}
