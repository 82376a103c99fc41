// The firmware-update window against tidewren-sim's bootloader on a pseudo-terminal, opened from the
// menu as a technician opens it: updates that succeed, are asked to repeat a block, fail, or lose the
// line; and the service tab writing and reading the identity. Every wait is bounded.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "firmware/CRC.h"
#include "firmware/uQB.BootL_UpdateFile.h"
#include "tests/e2e/SimHarness.h"
#include "tests/ui/GuiHarness.h"
#include "ui/UnitBootL.h"
#include "ui/UnitMain.h"
#include "ui/UnitTerminal.h"

namespace tidewren {
namespace {

using test::TBoxCloser;
using test::WaitUntil;

// What the simulator records of the image it received: the CRC-32 of everything after the 32-byte block.
QString ImageCrc(const QByteArray& File) {
  const std::string_view bytes(File.constData(), static_cast<std::size_t>(File.size()));
  const std::optional<TUpdateHeader> header = ScanUpdateHeader(bytes);
  if (!header) return {};
  const std::string_view image = bytes.substr(header->Text.size() + BootL_IVSize);
  TCRCDef def;
  CRCInit(def, CRC_32CCITT);
  CRCCode(def, image.data(), static_cast<std::uint32_t>(image.size()));
  return QStringLiteral("%1").arg(CRCDone(def), 8, 16, QLatin1Char('0')).toUpper();
}

class FirmwareAgainstSimulator : public ::testing::Test {
 protected:
  void TearDown() override {
    DestroyApplicationObjects();
    Sim.reset();
  }

  // The simulator with Arguments, the windows connected to it after their first read.
  void Connect(QStringList Arguments) {
    ASSERT_TRUE(Dir.isValid());
    Arguments << "--no-pacing"
              << "--state" << StatePath();
    Sim = std::make_unique<test::TSimProcess>();
    ASSERT_TRUE(Sim->Start(Arguments));
    test::ConnectWindowsTo(Sim->PtyPath());
    ASSERT_TRUE(Boxes.WaitFor(1, 10000));
    ASSERT_EQ(Boxes.Seen[0].Text, "AtoN reading OK !");
    Boxes.Seen.clear();
  }

  // An update file from the simulator's generator; its image starts with CR, LF, 0x00 and 0xFF.
  QString MakeUpdate(int Size) {
    const QString path = Dir.filePath("update.qbc");
    QProcess make;
    make.start(QStringLiteral(TIDEWREN_SIM_PATH),
               {"--make-update", path, "--size", QString::number(Size), "--version", "2.0.0"});
    EXPECT_TRUE(make.waitForFinished(10000));
    EXPECT_EQ(make.exitCode(), 0);
    return path;
  }

  // Body runs inside the window, opened modally from the menu; the window closes after it.
  void InUpdateWindow(const std::function<void()>& Body) {
    QTimer::singleShot(0, [&] {
      Body();
      Form_BootL->reject();
    });
    FormMain->Update1->trigger();
  }

  QJsonObject WaitForState(const std::function<bool(const QJsonObject&)>& Done) {
    QJsonObject state;
    WaitUntil(
        [&] {
          state = test::ReadJsonFile(StatePath());
          return Done(state);
        },
        5000);
    return state;
  }

  QString StatePath() const { return Dir.filePath("state.json"); }
  static QString Log() { return Form_BootL->Memo_Log->toPlainText(); }

  QTemporaryDir Dir;
  std::unique_ptr<test::TSimProcess> Sim;
  TBoxCloser Boxes;
};

// Six data blocks and a short last one; the simulator checks length and CRC-32 of what arrived, so a
// byte lost or changed anywhere between file and wire fails the update.
TEST_F(FirmwareAgainstSimulator, UpdateEndsInSuccessAndTheStationHasTheImage) {
  Connect({});
  const QString path = MakeUpdate(9000);
  InUpdateWindow([&] {
    EXPECT_EQ(Form_BootL->Panel_SW_old->text(), "1.4.2");
    Form_BootL->OpenUpdateFile(path);
    EXPECT_EQ(Form_BootL->Panel_SW_new->text(), "2.0.0");
    QTest::mouseClick(Form_BootL->BitBtn_Send, Qt::LeftButton);
    ASSERT_TRUE(Boxes.WaitFor(1, 10000));
    // The success may come before the tick that ends the exchange.
    EXPECT_TRUE(WaitUntil([] { return !Form_BootL->Exchange().TimerActive(); }, 2000));
  });
  EXPECT_EQ(Boxes.Seen[0].Caption, "Information");
  EXPECT_EQ(Boxes.Seen[0].Text, "Update successfully finished.");
  const QJsonObject state =
      WaitForState([](const QJsonObject& s) { return s.value("update_ok").toInt() > 0; });
  EXPECT_EQ(state.value("update_ok").toInt(), 1);
  EXPECT_EQ(state.value("update_failed").toInt(), 0);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(state.value("image_crc").toString(), ImageCrc(file.readAll()));
  EXPECT_EQ(state.value("sw_version").toString(), "2.0.0");

  const QString log = Log();
  EXPECT_TRUE(log.contains("-->$RUZU,SET,RESET*1F\n"));
  EXPECT_TRUE(
      log.contains("-->$RUZU,BOO,SYwcpsjnmx*46\nRUZU,BOO,Initialized*06\nGot init sequence.\n"
                   "--> send IV and header\n"));
  EXPECT_EQ(log.count("--> send data block"), 6);
  EXPECT_TRUE(log.contains("Transmission finished\nRUZU,BOO,Restarting*7D"));
  EXPECT_EQ(Form_BootL->Label_Progress->text().toStdString(), "9032 of 9032 bytes sent");
  // The lines went to the window only, while it was open.
  EXPECT_FALSE(FormTerminal->Memo_Terminal->toPlainText().contains("RUZU,BOO,Next"));
}

TEST_F(FirmwareAgainstSimulator, RepeatedBlockIsSentAgainAndTheUpdateStillSucceeds) {
  Connect({"--boot-repeat", "2"});
  const QString path = MakeUpdate(5000);
  InUpdateWindow([&] {
    Form_BootL->OpenUpdateFile(path);
    QTest::mouseClick(Form_BootL->BitBtn_Send, Qt::LeftButton);
    ASSERT_TRUE(Boxes.WaitFor(1, 10000));
  });
  EXPECT_EQ(Boxes.Seen[0].Text, "Update successfully finished.");
  EXPECT_TRUE(Log().contains("RUZU,BOO,Repeat"));
  EXPECT_EQ(Log().count("--> send data block"), 5);  // four blocks, one twice
  EXPECT_EQ(WaitForState([](const QJsonObject& s) { return s.value("update_ok").toInt() > 0; })
                .value("update_ok")
                .toInt(),
            1);
}

TEST_F(FirmwareAgainstSimulator, ErrorFromTheBootloaderCancelsTheUpdate) {
  Connect({"--boot-error", "2"});
  const QString path = MakeUpdate(9000);
  InUpdateWindow([&] {
    Form_BootL->OpenUpdateFile(path);
    QTest::mouseClick(Form_BootL->BitBtn_Send, Qt::LeftButton);
    ASSERT_TRUE(Boxes.WaitFor(1, 10000));
    EXPECT_TRUE(WaitUntil([] { return Form_BootL->ComState() == 0; }, 2000));
    // Nothing more goes out and nothing more is reported.
    EXPECT_FALSE(WaitUntil([&] { return Boxes.Seen.size() > 1; }, 500));
  });
  EXPECT_EQ(Boxes.Seen[0].Caption, "ERROR");
  EXPECT_EQ(Boxes.Seen[0].Text, "Data currupted - Cancel");
  EXPECT_EQ(Boxes.Seen[0].Icon, QMessageBox::Critical);
  EXPECT_TRUE(Log().contains("Data corrupted - Cancel."));
  EXPECT_EQ(Log().count("--> send data block"), 2);
  EXPECT_EQ(Form_BootL->ProgressBar_Trans->value(), 0);
  EXPECT_EQ(WaitForState([](const QJsonObject& s) { return s.value("update_failed").toInt() > 0; })
                .value("update_ok")
                .toInt(),
            0);
}

// The station hangs up on receiving block 3: one loss message, the exchange ends, and neither bar nor text
// ever claimed more than blocks 0 to 3.
TEST_F(FirmwareAgainstSimulator, HangUpMidTransferGivesOneLossMessageAndResetsTheExchange) {
  Connect({"--boot-hangup", "3"});
  const QString path = MakeUpdate(20000);
  int highest_bar = 0;
  InUpdateWindow([&] {
    QObject::connect(Form_BootL->ProgressBar_Trans, &QProgressBar::valueChanged,
                     [&](int Value) { highest_bar = std::max(highest_bar, Value); });
    Form_BootL->OpenUpdateFile(path);
    QTest::mouseClick(Form_BootL->BitBtn_Send, Qt::LeftButton);
    ASSERT_TRUE(Boxes.WaitFor(1, 10000));
    EXPECT_FALSE(WaitUntil([&] { return Boxes.Seen.size() > 1; }, 1000));
    EXPECT_EQ(Form_BootL->ComState(), 0);
    EXPECT_FALSE(Form_BootL->Exchange().TimerActive());
    EXPECT_FALSE(Form_BootL->BitBtn_Cancel->isEnabled());
  });
  QObject::disconnect(Form_BootL->ProgressBar_Trans, &QProgressBar::valueChanged, nullptr, nullptr);
  ASSERT_EQ(Boxes.Seen.size(), 1u);
  EXPECT_EQ(Boxes.Seen[0].Caption, "Error");
  EXPECT_TRUE(Boxes.Seen[0].Text.contains(Sim->PtyPath())) << Boxes.Seen[0].Text.toStdString();
  EXPECT_EQ(highest_bar, 3 * (1552 / 256));
  EXPECT_EQ(Form_BootL->ProgressBar_Trans->value(), 0);
  EXPECT_EQ(Form_BootL->Label_Progress->text().toStdString(), "4688 of 20032 bytes sent");  // blocks 0 to 3
  EXPECT_EQ(FormMain->Panel_Connect->text(), "Disconnected");
  EXPECT_FALSE(FormMain->VaComm_Std().FirmwareUpdate_Started());
}

// Fills the identity grid and presses "Config Kestavan".
void WriteIdentity() {
  Form_BootL->PageControl2->setCurrentWidget(Form_BootL->TabSheet_Config);
  QTableWidget* grid = Form_BootL->StringGrid_Config;
  grid->item(0, 1)->setText("7");
  grid->item(1, 1)->setText("SN9876543");
  grid->item(2, 1)->setText("AB12");
  grid->item(3, 1)->setText("050324");
  QTest::mouseClick(Form_BootL->BitBtn_SendConfig, Qt::LeftButton);
}

QString Cell(int Row) {
  return Form_BootL->StringGrid_Config->item(Row, 1)->text();
}

// Service mode: the identity goes to the station and is confirmed by what it reports after a restart, a
// factory reset takes it back, and "Read Config" shows what the station's bootloader reports.
TEST_F(FirmwareAgainstSimulator, ServiceTabWritesResetsAndReadsTheIdentity) {
  Connect({"--boot-window", "1500"});
  FormMain->ServiceAccessGranted();
  InUpdateWindow([&] {
    ASSERT_GE(Form_BootL->PageControl2->indexOf(Form_BootL->TabSheet_Config), 0);
    WriteIdentity();
    // One exchange at a time.
    for (QPushButton* button :
         {Form_BootL->BitBtn_SendConfig, Form_BootL->BitBtn_ReadConf, Form_BootL->Button_Now,
          Form_BootL->BitBtn_FactoryReset, Form_BootL->BitBtnOpenCrypt})
      EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    ASSERT_TRUE(Boxes.WaitFor(1, 15000));
    EXPECT_EQ(Boxes.Seen[0].Text, "Config successfully finished.");
    // The grid shows what the device reported after the write.
    EXPECT_EQ(Cell(0), "7");
    EXPECT_EQ(Cell(1), "SN9876543");
    EXPECT_EQ(Cell(2), "AB12");
    EXPECT_EQ(Cell(3), "050324");
    EXPECT_EQ(Log().split('\n').last(), "Config successfully finished.");
    QJsonObject state = test::ReadJsonFile(StatePath());
    EXPECT_EQ(state.value("id_hw_rev").toInt(), 7);
    EXPECT_EQ(state.value("id_serial").toString(), "SN9876543");
    EXPECT_EQ(state.value("id_model").toString(), "AB12");
    EXPECT_EQ(state.value("id_date").toString(), "050324");
    EXPECT_TRUE(Form_BootL->BitBtn_FactoryReset->isEnabled());

    // Just restarted, the bootloader listens for nothing but its key for a moment: press until it is
    // taken, as a technician would.
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(WaitUntil(
        [&] {
          if (since.elapsed() > 400) {
            QTest::mouseClick(Form_BootL->BitBtn_FactoryReset, Qt::LeftButton);
            since.restart();
          }
          return test::ReadJsonFile(StatePath()).value("id_serial").toString() == "SN000123";
        },
        8000));
    EXPECT_TRUE(WaitUntil([] { return Log().contains("-->$RUZU,SET,FACTORY*1E\nRUZU,RES,ACK"); }, 5000));

    for (int row = 0; row < 3; ++row) Form_BootL->StringGrid_Config->item(row, 1)->setText(QString());
    QTest::mouseClick(Form_BootL->BitBtn_ReadConf, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !Cell(2).isEmpty(); }, 5000));
    EXPECT_EQ(Cell(0), "2");
    EXPECT_EQ(Cell(1), "SN000123");
    EXPECT_EQ(Cell(2), "TW01");
    EXPECT_EQ(Cell(3), "140326");
    EXPECT_EQ(Cell(5), "1.4.2");
  });
  EXPECT_EQ(Boxes.Seen.size(), 1u);
}

TEST_F(FirmwareAgainstSimulator, AnIdentityTheStationDidNotTakeIsReportedWithWhatItHolds) {
  Connect({"--boot-ignore-config"});
  FormMain->ServiceAccessGranted();
  InUpdateWindow([&] {
    WriteIdentity();
    ASSERT_TRUE(Boxes.WaitFor(1, 15000));
  });
  EXPECT_EQ(Boxes.Seen[0].Caption, "Error");
  const QString text = Boxes.Seen[0].Text;
  EXPECT_TRUE(text.startsWith("The device did not take the configuration:")) << text.toStdString();
  EXPECT_TRUE(text.contains("Serial-Number: written SN9876543, device reports SN000123"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("Hardware-Revision: written 7, device reports 2")) << text.toStdString();
  EXPECT_EQ(Cell(1), "SN000123") << "the grid shows what the device holds";
  EXPECT_TRUE(Form_BootL->BitBtn_SendConfig->isEnabled());
}

// A second press of Start mid-transfer would send the file again as continuation blocks.
TEST_F(FirmwareAgainstSimulator, ADoubleStartSendsTheFileOnce) {
  Connect({"--flash-delay", "50"});
  const QString path = MakeUpdate(9000);
  InUpdateWindow([&] {
    Form_BootL->OpenUpdateFile(path);
    QTest::mouseClick(Form_BootL->BitBtn_Send, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([] { return Log().contains("--> send data block"); }, 10000));
    QTest::mouseClick(Form_BootL->BitBtn_Send, Qt::LeftButton);
    Form_BootL->BitBtn_SendClick();
    ASSERT_TRUE(Boxes.WaitFor(1, 15000));
    EXPECT_TRUE(WaitUntil([] { return !Form_BootL->Exchange().TimerActive(); }, 2000));
  });
  EXPECT_EQ(Boxes.Seen[0].Text, "Update successfully finished.");
  EXPECT_EQ(Log().count("Sending Initstring."), 1);
  EXPECT_EQ(Log().count("--> send IV and header"), 1);
  const QJsonObject state =
      WaitForState([](const QJsonObject& s) { return s.value("update_ok").toInt() > 0; });
  EXPECT_EQ(state.value("update_ok").toInt(), 1);
  EXPECT_EQ(state.value("update_failed").toInt(), 0);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(state.value("image_crc").toString(), ImageCrc(file.readAll()));
  // After success the bar stays full and the version says where it comes from.
  EXPECT_EQ(Form_BootL->ProgressBar_Trans->value(), Form_BootL->ProgressBar_Trans->maximum());
  EXPECT_EQ(Form_BootL->Panel_SW_old->text(), "2.0.0 (from the update file)");
  EXPECT_EQ(Log().split('\n').last(), "Update successfully finished.");
}

// Closing mid-transfer asks; the default keeps the window and the exchange, which then ends well.
TEST_F(FirmwareAgainstSimulator, ClosingMidTransferAsksAndKeepsTheExchange) {
  Connect({"--flash-delay", "200"});
  const QString path = MakeUpdate(9000);
  InUpdateWindow([&] {
    Form_BootL->OpenUpdateFile(path);
    QTest::mouseClick(Form_BootL->BitBtn_Send, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([] { return Log().contains("--> send data block"); }, 10000));
    Form_BootL->close();  // the close button; Escape takes the same way
    ASSERT_EQ(Boxes.Seen.size(), 1u);
    EXPECT_EQ(Boxes.Seen[0].Caption, "Warning");
    EXPECT_EQ(Boxes.Seen[0].Buttons, 2);
    EXPECT_TRUE(Form_BootL->isVisible());
    EXPECT_TRUE(Form_BootL->Exchange().TimerActive());
    ASSERT_TRUE(Boxes.WaitFor(2, 15000));
    EXPECT_TRUE(WaitUntil([] { return !Form_BootL->Exchange().TimerActive(); }, 2000));
  });
  EXPECT_EQ(Boxes.Seen[1].Text, "Update successfully finished.");
  EXPECT_EQ(WaitForState([](const QJsonObject& s) { return s.value("update_ok").toInt() > 0; })
                .value("update_ok")
                .toInt(),
            1);
}

}  // namespace
}  // namespace tidewren
