// The firmware-update window offscreen: what it shows, how it opens from the menu, the identity grid,
// and what it shows of an exchange it is handed replies for. No port is open here: sends go nowhere.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "tests/ui/GuiHarness.h"
#include "ui/UnitBootL.h"
#include "ui/UnitMain.h"
#include "ui/UnitTerminal.h"

namespace tidewren {
namespace {

using test::TBoxCloser;

QString TodayDDMMYY() {
  return QDate::currentDate().toString(QStringLiteral("ddMMyy"));
}

// A bootloader reply as the link hands it on: framed, without "$", with its CR.
std::string Reply(const std::string& Body) {
  return NMEA_Sentence(Body).substr(1) + "\r";
}

class FirmwareWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    StopLog = false;
    CreateApplicationObjects();
    FormMain->show();
    W = Form_BootL;
  }
  void TearDown() override { DestroyApplicationObjects(); }

  // Shown as the menu would show it with the port open, but not modally, so the test goes on.
  void ShowWithPort(bool AService) {
    W->SetProductName(QStringLiteral("Tidewren"));
    W->SetCOM_PortIsOpen(true);
    W->SetShowConfig(AService);
    W->SetCurrentFirmwareVersion(QStringLiteral("1.4.2"));
    W->show();
  }

  QString WriteFile(const QString& Name, const QByteArray& Bytes) {
    const QString path = Dir.filePath(Name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Bytes);
    return path;
  }

  QString Cell(int Row, int Column) const { return W->StringGrid_Config->item(Row, Column)->text(); }
  QStringList LogLines() const { return W->Memo_Log->toPlainText().split(QLatin1Char('\n')); }

  TForm_BootL* W = nullptr;
  QTemporaryDir Dir;
  TBoxCloser Boxes;
};

// A file dialog builds a file-system model and looks up a dozen theme icons as it is made, which once
// cost the start-up more than the whole main window: none may exist until an update file is chosen.
TEST_F(FirmwareWindow, TheUpdateFileDialogIsMadeOnFirstUseAndKept) {
  for (QWidget* widget : QApplication::allWidgets()) {
    EXPECT_EQ(qobject_cast<QFileDialog*>(widget), nullptr) << widget->objectName().toStdString();
  }
  QFileDialog* dialog = W->OpenDialog_QBC();
  EXPECT_EQ(dialog->parent(), W);
  EXPECT_EQ(dialog->objectName(), "OpenDialog_QBC");
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
  EXPECT_EQ(W->OpenDialog_QBC(), dialog);
}

TEST_F(FirmwareWindow, ShowsItsControlsWithTheirCaptions) {
  ShowWithPort(false);
  EXPECT_EQ(W->windowTitle(), "Tidewren - Firmware Update");
  EXPECT_EQ(W->size(), QSize(661, 450));
  EXPECT_EQ(W->PageControl2->tabText(0), "Boot-Loader");
  EXPECT_EQ(W->PageControl2->count(), 1) << "no Config page outside service mode";
  EXPECT_EQ(W->PageControl2->currentWidget(), W->TabSheet3);
  EXPECT_EQ(W->Label13->text(), "Current Firmware version:");
  EXPECT_EQ(W->Label12->text(), "Update Firmware version:");
  EXPECT_EQ(W->Panel_SW_old->text(), "1.4.2");
  EXPECT_TRUE(W->Panel_SW_new->font().bold());
  EXPECT_EQ(W->BitBtnOpenCrypt->text(), "Open update file");
  EXPECT_EQ(W->BitBtn_Send->text(), "Start Update");
  EXPECT_EQ(W->BitBtn_Info->text(), "About update");
  EXPECT_EQ(W->BitBtn_Cancel->text(), "Cancel");
  EXPECT_FALSE(W->BitBtn_Cancel->isEnabled());
  EXPECT_TRUE(W->Edit_Crypt->isReadOnly());
  EXPECT_EQ(W->ProgressBar_Trans->value(), 0);
  // Columns line up: a narrow and a wide letter take the same room.
  for (const QWidget* memo : {W->Memo_Log, W->Memo_Update}) {
    const QFontMetrics metrics(memo->font());
    EXPECT_EQ(metrics.horizontalAdvance("iiii"), metrics.horizontalAdvance("MMMM"))
        << memo->objectName().toStdString();
  }
  EXPECT_EQ(W->Memo_Log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(W->Memo_Log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(W->OpenDialog_QBC()->nameFilters(), QStringList{"qbc (*.qbc)"});
  EXPECT_EQ(W->BitBtn_SendConfig->text(), "Config Kestavan");
  EXPECT_EQ(W->BitBtn_ReadConf->text(), "Read Config");
  EXPECT_EQ(W->Button_Now->text(), "Now");
  EXPECT_EQ(W->BitBtn_FactoryReset->text(), "Factory Reset");
  EXPECT_TRUE(FormMain->VaComm_Std().FirmwareUpdate_Started());
  W->reject();
  // Closing hands the received lines back to the main window.
  EXPECT_FALSE(FormMain->VaComm_Std().FirmwareUpdate_Started());
}

// From the menu with the port closed: the window shows its error and closes itself; routing goes on and
// off again. The service mode decides the "Config" tab before that.
TEST_F(FirmwareWindow, UpdateWithThePortClosedShowsTheErrorAndCloses) {
  for (const bool service : {false, true}) {
    SCOPED_TRACE(service ? "service mode" : "normal mode");
    if (service) FormMain->ServiceAccessGranted();
    Boxes.Seen.clear();
    bool routed = false;
    bool config_tab = !service;
    Boxes.OnBox = [&](QMessageBox*) {
      routed = FormMain->VaComm_Std().FirmwareUpdate_Started();
      config_tab = (W->PageControl2->indexOf(W->TabSheet_Config) >= 0);
    };
    FormMain->Update1->trigger();  // returns once the window has closed itself
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_EQ(Boxes.Seen[0].Caption, "ERROR");
    EXPECT_EQ(Boxes.Seen[0].Text, "Could not open COM-Port for bootloader.");
    EXPECT_EQ(Boxes.Seen[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Boxes.Seen[0].Buttons, 1);
    EXPECT_TRUE(routed);
    EXPECT_EQ(config_tab, service);
    EXPECT_FALSE(W->isVisible());
    EXPECT_FALSE(FormMain->VaComm_Std().FirmwareUpdate_Started());
  }
  Boxes.OnBox = nullptr;
}

// Every showing clears what a device reported before; "Now" puts today back.
TEST_F(FirmwareWindow, GridIsPreparedAtEveryShowingAndFilledByTheDeviceReport) {
  ShowWithPort(true);
  EXPECT_TRUE((W->PageControl2->indexOf(W->TabSheet_Config) >= 0));
  EXPECT_EQ(W->StringGrid_Config->columnWidth(0), 120);
  EXPECT_EQ(W->StringGrid_Config->columnWidth(1), 200);
  EXPECT_EQ(W->StringGrid_Config->width(), 324);
  const QStringList labels = {"Hardware-Revision",  "Serial-Number",      "Model-Number",
                              "Date of production", "Bootloader-Version", "Firmware-Version"};
  const QStringList prepared = {"", "", "", TodayDDMMYY(), "0", ""};
  for (int row = 0; row < 6; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Cell(row, 0), labels[row]);
    EXPECT_FALSE(W->StringGrid_Config->item(row, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(W->StringGrid_Config->item(row, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(Cell(row, 1), prepared[row]);
  }

  W->Eval_BootL_Comm(nullptr,
                     Reply("RUZU,BOO,DEVICE,PN:QB-7,HW:3,BL:1.4,SW:2.0.1,DATE:050324,SNR:123456789"));
  const QStringList reported = {"3", "123456789", "QB-7", "050324", "1.4", "2.0.1"};
  for (int row = 0; row < 6; ++row) EXPECT_EQ(Cell(row, 1), reported[row]) << row;
  EXPECT_EQ(LogLines().last().toStdString() + "\r",
            Reply("RUZU,BOO,DEVICE,PN:QB-7,HW:3,BL:1.4,SW:2.0.1,DATE:050324,SNR:123456789"));

  W->Button_NowClick();
  EXPECT_EQ(Cell(3, 1), TodayDDMMYY());
  EXPECT_EQ(Cell(0, 1), "3");

  W->reject();
  ShowWithPort(false);
  EXPECT_FALSE((W->PageControl2->indexOf(W->TabSheet_Config) >= 0));
  for (int row = 0; row < 6; ++row) EXPECT_EQ(Cell(row, 1), prepared[row]) << row;
  // The log is never cleared between openings.
  EXPECT_TRUE(W->Memo_Log->toPlainText().contains("RUZU,BOO,DEVICE"));
}

// A screen reader announces each value with its row's name, as the label column shows it.
TEST_F(FirmwareWindow, TheGridsLabelsReadAsRowHeaders) {
  ShowWithPort(true);
  QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(W->StringGrid_Config);
  ASSERT_NE(grid, nullptr);
  ASSERT_NE(grid->tableInterface(), nullptr);
  const QStringList labels = {"Hardware-Revision",  "Serial-Number",      "Model-Number",
                              "Date of production", "Bootloader-Version", "Firmware-Version"};
  for (int row = 0; row < 6; ++row) {
    QAccessibleInterface* cell = grid->tableInterface()->cellAt(row, 1);
    ASSERT_NE(cell, nullptr);
    const QList<QAccessibleInterface*> headers = cell->tableCellInterface()->rowHeaderCells();
    ASSERT_EQ(headers.size(), 1) << row;
    EXPECT_EQ(headers[0]->text(QAccessible::Name), labels[row]);
    // Qt hands these out unregistered: they are the caller's to let go.
    for (QAccessibleInterface* header : headers)
      QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(header));
  }
  EXPECT_FALSE(W->StringGrid_Config->verticalHeader()->isVisible()) << "the label column shows them already";
}

TEST_F(FirmwareWindow, ConfigBlockPutsItsCrcInTheGridAndRefusesABadRevision) {
  ShowWithPort(true);
  const struct {
    const char* Revision;
    const char* LogEnd;  // the block in hexadecimal, or nothing when nothing is built
    const char* Box;
  } rows[] = {
      {"3", "033132333435363738390041423132003035303332340000F05201F5", nullptr},
      {"x3", nullptr, "'x3' is not a valid integer value"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Revision);
    Boxes.Seen.clear();
    W->StringGrid_Config->item(0, 1)->setText(row.Revision);
    W->StringGrid_Config->item(1, 1)->setText("123456789");
    W->StringGrid_Config->item(2, 1)->setText("AB12");
    W->StringGrid_Config->item(3, 1)->setText("050324");
    W->StringGrid_Config->item(5, 1)->setText("");
    W->BitBtn_SendConfig->click();  // on a tab not shown
    if (row.LogEnd) {
      EXPECT_EQ(Cell(5, 1), "F50152F0");
      EXPECT_TRUE(LogLines().contains(QStringLiteral("-> Conf-String = ") + row.LogEnd));
      EXPECT_EQ(LogLines().last(), "Sending Initstring.");
      EXPECT_EQ(W->ComState(), 50);
      EXPECT_TRUE(W->BitBtn_Cancel->isEnabled());
      W->BitBtn_Cancel->click();
      EXPECT_EQ(W->ComState(), 0);
    } else {
      ASSERT_EQ(Boxes.Seen.size(), 1u);
      EXPECT_EQ(Boxes.Seen[0].Text, row.Box);
      EXPECT_EQ(Boxes.Seen[0].Caption, "Error");
      EXPECT_EQ(Cell(5, 1), "");
      EXPECT_EQ(W->ComState(), 0);
    }
  }
}

TEST_F(FirmwareWindow, AboutUpdateShowsTheHeaderOrSaysItIsNoUpdateFile) {
  ShowWithPort(false);
  const QByteArray block(32, '\x80');
  const struct {
    const char* Name;
    QByteArray Bytes;  // empty: the file does not exist
    const char* Memo;  // nothing when the file is refused
    const char* Version;
    const char* Why;  // what the log says of a refused file
  } rows[] = {
      {"good.qbc", "Tidewren update\r\nSWver: 2.1.0\r\n\r\n" + block + "data",
       "Tidewren update\nSWver: 2.1.0\n\n", "2.1.0", ""},
      {"noversion.qbc", "Tidewren update\r\n\r\n" + block, "Tidewren update\n\n", "", ""},
      {"noterminator.qbc", "Tidewren update\r\nSWver: 2.1.0\r\n", nullptr, "", "no blank line ends a header"},
      {"shortblock.qbc", "SWver: 2.1.0\r\n\r\n" + block.left(31), nullptr, "",
       "fewer than 32 bytes after the header (31)"},
      {"missing.qbc", {}, nullptr, "", "Cannot read"},
      {"folder.qbc", {}, nullptr, "", "it is a folder"},
  };
  QDir(Dir.path()).mkdir("folder.qbc");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    Boxes.Seen.clear();
    W->Panel_SW_new->setText("stale");
    const QString path = row.Bytes.isEmpty() ? Dir.filePath(row.Name) : WriteFile(row.Name, row.Bytes);
    W->OpenUpdateFile(path);
    EXPECT_EQ(W->Panel_SW_new->text(), row.Version);
    if (row.Memo) {
      EXPECT_EQ(W->Edit_Crypt->text(), path);
      EXPECT_TRUE(Boxes.Seen.empty());
      EXPECT_EQ(W->Memo_Update->toPlainText(), row.Memo);
      EXPECT_TRUE(W->BitBtn_Send->isEnabled());
    } else {
      // One warning, the reason in the log, and nothing left to start.
      ASSERT_EQ(Boxes.Seen.size(), 1u);
      EXPECT_EQ(Boxes.Seen[0].Caption, "Warning");
      EXPECT_EQ(Boxes.Seen[0].Text, "Please open update file!");
      EXPECT_EQ(Boxes.Seen[0].Icon, QMessageBox::Warning);
      EXPECT_TRUE(W->Memo_Update->toPlainText().isEmpty());
      EXPECT_TRUE(W->Edit_Crypt->text().isEmpty());
      EXPECT_FALSE(W->BitBtn_Send->isEnabled());
      EXPECT_TRUE(LogLines().last().contains(row.Why)) << LogLines().last().toStdString();
      W->BitBtn_SendClick();
      EXPECT_EQ(W->ComState(), 0);
      EXPECT_EQ(Boxes.Seen.size(), 1u);
    }
  }
}

// The exchange played through the window with replies handed in directly: the bar follows the blocks
// and stops at its maximum when a resend counts twice; the text says how many bytes went out; the end
// and Cancel leave the window idle.
TEST_F(FirmwareWindow, ProgressFollowsTheBlocksAndCancelEndsTheExchange) {
  ShowWithPort(false);
  const QByteArray header = "SWver: 9.9\r\n\r\n";  // 16 bytes
  const QByteArray file = header + QByteArray(32, '\0') + QByteArray(2 * 1552, '\r');
  W->OpenUpdateFile(WriteFile("two.qbc", file));
  QTest::mouseClick(W->BitBtn_Send, Qt::LeftButton);
  EXPECT_EQ(W->ComState(), 1);
  EXPECT_TRUE(W->BitBtn_Cancel->isEnabled());
  EXPECT_EQ(W->ProgressBar_Trans->maximum(), file.size() / 256);  // 12
  EXPECT_EQ(W->Label_Progress->text(), "0 of 3136 bytes");

  // Straight to the block states; the opening commands are the core's concern.
  W->Eval_BootL_Comm(nullptr, Reply("RUZU,BOO,Initialized"));
  W->Eval_BootL_Comm(nullptr, Reply("RUZU,BOO,Initialized"));
  W->Eval_BootL_Comm(nullptr, Reply("RUZU,BOO,Initialized"));
  ASSERT_EQ(W->ComState(), 4);
  W->Timer_BootLTimer();
  EXPECT_EQ(W->Label_Progress->text(), "32 of 3136 bytes");
  const struct {
    const char* Reply;
    int Bar;
    QString Text;
  } steps[] = {
      {"RUZU,BOO,Next", 6, "1584 of 3136 bytes"},
      {"RUZU,BOO,Repeat", 12, "1584 of 3136 bytes"},
      {"RUZU,BOO,Next", 12, "3136 of 3136 bytes"},  // 18 units sent against a maximum of 12
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Reply);
    W->Eval_BootL_Comm(nullptr, Reply(step.Reply));
    W->Timer_BootLTimer();
    EXPECT_EQ(W->ProgressBar_Trans->value(), step.Bar);
    EXPECT_TRUE(W->Label_Progress->text().startsWith(step.Text)) << W->Label_Progress->text().toStdString();
  }
  EXPECT_TRUE(LogLines().contains("Transmission finished"));
  ASSERT_TRUE(test::WaitUntil([&] { return W->ComState() == 0; }, 2000));
  // Every byte went out: the bar stays full while the device checks the image.
  EXPECT_EQ(W->ProgressBar_Trans->value(), 12);
  EXPECT_EQ(W->Label_Progress->text(), "3136 of 3136 bytes sent");
  EXPECT_FALSE(W->BitBtn_Cancel->isEnabled());

  W->Eval_BootL_Comm(nullptr, Reply("RUZU,BOO,Restarting"));
  ASSERT_EQ(Boxes.Seen.size(), 1u);
  EXPECT_EQ(Boxes.Seen[0].Caption, "Information");
  EXPECT_EQ(Boxes.Seen[0].Text, "Update successfully finished.");
  EXPECT_EQ(LogLines().last(), "Update successfully finished.");
  EXPECT_EQ(W->ProgressBar_Trans->value(), 12);
  EXPECT_EQ(W->Panel_SW_old->text(), "9.9 (from the update file)");
  // Reopened with what the main window last read, the file's version stands until the device says more.
  W->SetCurrentFirmwareVersion(QStringLiteral("1.4.2"));
  W->reject();
  W->show();
  EXPECT_EQ(W->Panel_SW_old->text(), "9.9 (from the update file)");
  W->Eval_BootL_Comm(nullptr, Reply("RUZU,BOO,DEVICE,PN:QB-7,HW:3,BL:1.4,SW:9.9,DATE:050324,SNR:123456789"));
  EXPECT_EQ(W->Panel_SW_old->text(), "9.9");

  // A second start, cancelled while it waits for the bootloader.
  QTest::mouseClick(W->BitBtn_Send, Qt::LeftButton);
  W->Eval_BootL_Comm(nullptr, Reply("RUZU,BOO,Initialized"));
  W->Eval_BootL_Comm(nullptr, Reply("RUZU,BOO,Initialized"));
  ASSERT_EQ(W->ComState(), 3);
  QTest::mouseClick(W->BitBtn_Cancel, Qt::LeftButton);
  EXPECT_EQ(W->ComState(), 0);
  EXPECT_FALSE(W->BitBtn_Cancel->isEnabled());
  EXPECT_FALSE(W->Exchange().TimerActive());
  EXPECT_EQ(LogLines().mid(LogLines().size() - 2),
            QStringList(
                {"Cancelled by the user.", "The device is left in its bootloader: start the update again."}));
}

// Updates sent in full: the window idle again, waiting for the device's word, with what it records.
class FirmwareWindowAfterTheLastBlock : public FirmwareWindow {
 protected:
  void SetUp() override {
    FirmwareWindow::SetUp();
    W->SetRecorder(
        [](TUnitAction AAction) {
          TUnitRecord record;
          record.Action = AAction;
          return record;
        },
        [&](const TUnitRecord& ARecord) { Records.push_back(ARecord); });
    ShowWithPort(false);
  }

  void SendInFull(const QString& AName) {
    W->OpenUpdateFile(WriteFile(AName, QByteArray("SWver: 9.9\r\n\r\n") + QByteArray(32 + 100, '\0')));
    QTest::mouseClick(W->BitBtn_Send, Qt::LeftButton);
    for (const char* reply : {"RUZU,BOO,Initialized", "RUZU,BOO,Initialized", "RUZU,BOO,Initialized"})
      W->Eval_BootL_Comm(nullptr, Reply(reply));
    W->Timer_BootLTimer();
    W->Eval_BootL_Comm(nullptr, Reply("RUZU,BOO,Next"));
    W->Timer_BootLTimer();
    ASSERT_TRUE(LogLines().contains("Transmission finished"));
    ASSERT_TRUE(test::WaitUntil([&] { return !W->ExchangeRunning(); }, 2000));
  }

  const std::string Unconfirmed =
      "The whole update was sent, but the device did not confirm it: it may run the new firmware or still "
      "wait in its bootloader.";
  std::vector<TUnitRecord> Records;
};

// The port goes: the update is recorded once, as lost after the last block, and the loss is told once, by
// this window.
TEST_F(FirmwareWindowAfterTheLastBlock, APortLostIsRecordedOnceWithWhatIsKnown) {
  SendInFull("one.qbc");
  ASSERT_TRUE(Records.empty());
  EXPECT_TRUE(W->PortLost(QStringLiteral("The connection to /dev/ttyUSB0 was lost.")));
  ASSERT_EQ(Records.size(), 1u);
  EXPECT_EQ(Records[0].Action, uaFirmwareUpdate);
  EXPECT_FALSE(Records[0].Success);
  EXPECT_EQ(Records[0].Reason, "The connection was lost. " + Unconfirmed);
  ASSERT_EQ(Boxes.Seen.size(), 1u);
  EXPECT_EQ(Boxes.Seen[0].Text, "The connection to /dev/ttyUSB0 was lost.");
  EXPECT_FALSE(W->PortLost(QStringLiteral("The connection to /dev/ttyUSB0 was lost.")));
  W->Eval_BootL_Comm(nullptr, Reply("RUZU,BOO,Restarting"));
  EXPECT_EQ(Records.size(), 1u);
}

// Another start before the device has answered: the first update is on record under its own file.
TEST_F(FirmwareWindowAfterTheLastBlock, AnotherStartRecordsTheUnconfirmedUpdateUnderItsOwnFile) {
  SendInFull("first.qbc");
  SendInFull("second.qbc");
  ASSERT_EQ(Records.size(), 1u);
  EXPECT_EQ(Records[0].UpdateFile, "first.qbc");
  EXPECT_FALSE(Records[0].Success);
  EXPECT_EQ(Records[0].Reason,
            "The device did not confirm the update before the next exchange began. " + Unconfirmed);
  W->Eval_BootL_Comm(nullptr, Reply("RUZU,BOO,Restarting"));
  ASSERT_EQ(Records.size(), 2u);
  EXPECT_EQ(Records[1].UpdateFile, "second.qbc");
  EXPECT_TRUE(Records[1].Success);
}

}  // namespace
}  // namespace tidewren
