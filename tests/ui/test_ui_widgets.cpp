#include <gtest/gtest.h>

#include <QInputDialog>

#include <QAccessible>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <cstring>
#include <string>

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "platform/uQB.PortSystem.h"
#include "settings/uQB.ServiceCode.h"
#include "settings/uQB.Settings.h"
#include "tests/ui/GuiHarness.h"
#include "ui/UnitBootL.h"
#include "ui/UnitMain.h"
#include "ui/UnitReset.h"
#include "ui/UnitTerminal.h"
#include "ui/uQB.AtoN_DataModul.h"

namespace tidewren {
namespace {

// The port names of the system the tests run on: COM ports on Windows, device paths on Linux.
bool OnWindows() {
  return tidewren::ExamplePortName().startsWith(QLatin1String("COM"));
}

using test::TBoxCloser;

// The five application objects as start-up makes them, the main window shown.
class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    StopLog = false;
    TidewrenSettings().remove(QLatin1String(SERVICE_CODE_SETTING));
    CreateApplicationObjects();
    FormMain->show();
  }
  void TearDown() override { DestroyApplicationObjects(); }

  static QStringList TerminalLines() { return FormTerminal->PlainText().split(QLatin1Char('\n')); }

  // A device reply as the link hands it to the engine: "$" back in front, CR kept.
  static void Reply(const std::string& Body) {
    FormMain->AtoN_DeviceScan().Eval_NMEA_ParameterResponse(NMEA_Sentence(Body) + "\r");
  }
};

TEST_F(Windows, StartInTheirInitialState) {
  EXPECT_EQ(FormMain->windowTitle(), "Tidewren (AIS-AtoN - Type 1)");
  EXPECT_EQ(FormMain->centralWidget()->size(), QSize(774, 494));
  EXPECT_EQ(FormMain->PageControl1->count(), 1);
  EXPECT_EQ(FormMain->PageControl1->tabText(0), "Static data");

  const struct {
    QWidget* Group;
    const char* Title;
    QRect Place;
  } groups[] = {
      {FormMain->GroupBox_Connect, "Connection and Status", {8, 8, 361, 171}},
      {FormMain->GroupBox_Static, "Set Static Data (AIS Message 21)", {8, 185, 361, 268}},
      {FormMain->GroupBox1, "How to connect", {384, 8, 369, 275}},
  };
  for (const auto& g : groups) {
    SCOPED_TRACE(g.Title);
    EXPECT_EQ(qobject_cast<QGroupBox*>(g.Group)->title(), g.Title);
    EXPECT_EQ(g.Group->geometry(), g.Place);
  }

  EXPECT_EQ(FormMain->Panel_Connect->text(), "Disconnected");
  EXPECT_TRUE(FormMain->BitBtn_Connect->isEnabled());
  EXPECT_FALSE(FormMain->BitBtn_Disconnect->isEnabled());
  EXPECT_EQ(FormMain->ComboBox_Port->count(), 0);
  EXPECT_EQ(FormMain->ComboBox_Port->currentText(), "Select COM-Port");
  EXPECT_EQ(FormMain->ProgressBar_Connect->maximum(), 30);
  EXPECT_EQ(FormMain->ProgressBar_Connect->value(), 0);
  EXPECT_FALSE(FormMain->SpeedButton_Admin->isEnabled());
  EXPECT_TRUE(FormMain->Edit_AdminID->text().isEmpty());
  EXPECT_FALSE(FormMain->Super_User());

  // Filled when the window shows, from the data module.
  ASSERT_EQ(FormMain->ComboBox_Type->count(), 32);
  EXPECT_EQ(FormMain->ComboBox_Type->itemText(0), "0: not specified");
  EXPECT_EQ(FormMain->ComboBox_Type->itemText(31), "31: Light Vessel/LANBY/Rigs");
  EXPECT_EQ(FormMain->Memo_Rules->toPlainText(), DataModule_AtoN->AtoN_Warning());
  EXPECT_TRUE(DataModule_AtoN->AtoN_Warning().contains("authorities  to use"));
  for (QComboBox* box : {FormMain->ComboBox_Type, FormMain->ComboBox_Interval, FormMain->ComboBox_UTC_Minute})
    EXPECT_TRUE(box->currentText().isEmpty()) << box->objectName().toStdString();
  for (QLabel* image : {FormMain->Image_Accu_0, FormMain->Image_Accu_025, FormMain->Image_Accu_050,
                        FormMain->Image_Accu_075, FormMain->Image_Accu_100})
    EXPECT_FALSE(image->isVisible());
  EXPECT_TRUE(FormMain->Label_AkkuCap->text().isEmpty());

  EXPECT_EQ(FormMain->MenuItem_File->title(), "File");
  EXPECT_EQ(FormMain->Update1->text(), "Update");
  EXPECT_EQ(FormMain->DevInfo->text(), "Device Info");
  EXPECT_EQ(FormMain->Exit1->text(), "Exit");
  EXPECT_EQ(FormMain->MenuItem_Help->actions(), QList<QAction*>({FormMain->UsersGuide, FormMain->About}));

  EXPECT_FALSE(FormTerminal->isVisible());
  EXPECT_EQ(FormTerminal->windowTitle(), "NMEA-Terminal");
  EXPECT_EQ(FormTerminal->size(), QSize(630, 800));
  EXPECT_EQ(FormTerminal->Memo_Terminal->toPlainText(), "Terminal");
  EXPECT_EQ(FormReset->windowTitle(), "Password");
  EXPECT_EQ(FormReset->size(), QSize(315, 107));
  EXPECT_EQ(FormReset->MaskEdit->echoMode(), QLineEdit::Password);
}

// The pictures are built into the program as resources: one missing or misnamed leaves its place blank,
// which nothing else would notice.
::testing::AssertionResult Drawn(const QPixmap& APicture, QSize ASize) {
  const QSize size = APicture.deviceIndependentSize().toSize();
  if (size != ASize)
    return ::testing::AssertionFailure() << "drawn at " << size.width() << "x" << size.height();
  const QImage image = APicture.toImage().convertToFormat(QImage::Format_ARGB32);
  bool opaque = false;
  bool varied = false;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      opaque = opaque || qAlpha(image.pixel(x, y)) == 255;
      varied = varied || image.pixel(x, y) != image.pixel(0, 0);
    }
  if (!opaque || !varied) return ::testing::AssertionFailure() << "blank";
  return ::testing::AssertionSuccess();
}

TEST_F(Windows, DrawEveryPictureAtTheSizeOfItsPlace) {
  for (QToolButton* button : {FormMain->SpeedButton_Admin, FormMain->SpeedButton_ShipName,
                              FormMain->SpeedButton_Type, FormMain->SpeedButton_Destination})
    EXPECT_TRUE(Drawn(button->icon().pixmap(QSize(23, 22)), QSize(23, 22)))
        << button->objectName().toStdString();
  EXPECT_TRUE(Drawn(FormMain->windowIcon().pixmap(QSize(23, 22)), QSize(23, 22)));
  EXPECT_TRUE(Drawn(FormMain->Image2->pixmap(), QSize(355, 249)));

  // A battery picture is drawn the first time a read shows it; reads at these levels show each of the five.
  TBoxCloser boxes;
  std::size_t reads = 0;
  for (int level : {0, 10, 30, 60, 100}) {
    FormMain->StartAtoNScan();
    Reply("AIAID,992111111,1,992111111,R,R");
    Reply("AIACF,992111111,1,,,,,0,2087,2088,2087,2088,1,40,0,R");
    Reply("AIACG,992111111,0,0,1,0,1,BUOY,0000000000,R");
    Reply("AICBR,992111111,21,0,24,2,2249,6000,0,24,0,1225,4500,R");
    Reply("RUZU,RES,ACCU," + std::to_string(level) + ",100,0,0,1230");
    Reply("RUZU,RES,VER,992111111,1,,,,SN000123,TW-ATON-1,1.4.2,B,2026-03-14");
    ASSERT_TRUE(boxes.WaitFor(++reads, 5000));
  }
  for (QLabel* image : {FormMain->Image_Accu_0, FormMain->Image_Accu_025, FormMain->Image_Accu_050,
                        FormMain->Image_Accu_075, FormMain->Image_Accu_100})
    EXPECT_TRUE(Drawn(image->pixmap(), QSize(82, 89))) << image->objectName().toStdString();
}

TEST_F(Windows, ConnectWithoutAPortSaysSoAndChangesNothing) {
  TBoxCloser boxes;
  FormMain->BitBtn_ConnectClick();
  ASSERT_TRUE(boxes.WaitFor(1, 5000));
  EXPECT_EQ(boxes.Seen[0].Caption, "Error");
  EXPECT_EQ(boxes.Seen[0].Text, "Select COM-Port first !");
  EXPECT_EQ(boxes.Seen[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(boxes.Seen[0].Buttons, 1);
  EXPECT_EQ(FormMain->Panel_Connect->text(), "Disconnected");
  EXPECT_TRUE(FormMain->BitBtn_Connect->isEnabled());

  // A typed path that does not exist names no port either.
  FormMain->ComboBox_Port->setEditText("/dev/tidewren-no-such-port");
  FormMain->BitBtn_ConnectClick();
  ASSERT_TRUE(boxes.WaitFor(2, 5000));
  EXPECT_EQ(boxes.Seen[1].Text, "Select COM-Port first !");
}

TEST_F(Windows, PortThatWillNotOpenStaysDisconnectedAndTellsWhyInTheLogAndTooltip) {
  TBoxCloser boxes;
  // Each system's words: "no such device" on Linux, "no such port" on Windows.
  FormMain->SetExtraPorts({OnWindows() ? "COM250" : "/dev/tidewren-no-such-port"});
  FormMain->BitBtn_ConnectClick();
  EXPECT_TRUE(boxes.Seen.empty());
  EXPECT_EQ(FormMain->Panel_Connect->text(), "Disconnected");
  EXPECT_TRUE(FormMain->BitBtn_Connect->isEnabled());
  EXPECT_FALSE(FormMain->BitBtn_Disconnect->isEnabled());
  EXPECT_TRUE(FormMain->Panel_Connect->toolTip().contains("no such"))
      << FormMain->Panel_Connect->toolTip().toStdString();
  EXPECT_TRUE(TerminalLines().last().contains("no such"));
  EXPECT_FALSE(FormTerminal->Memo_Terminal->toPlainText().contains("Start AtoN-Scan!"));
}

TEST_F(Windows, EnteringThePortBoxRescansKeepingAChoiceMadeBeforeTabbingPast) {
  FormMain->SetExtraPorts({"/dev/tidewren-pty-a", "/dev/tidewren-pty-b"});
  FormMain->ComboBox_Port->setCurrentIndex(1);
  // The window becoming active again hands the box its focus back; that is not entering it.
  QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(FormMain->ComboBox_Port, &back);
  EXPECT_EQ(FormMain->ComboBox_Port->currentIndex(), 1);

  // Tab through the window: the list is scanned afresh, the port chosen stays chosen.
  QFocusEvent tab(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(FormMain->ComboBox_Port, &tab);
  EXPECT_EQ(FormMain->Panel_Connect->text(), "Disconnected");
  EXPECT_EQ(FormMain->ComboBox_Port->currentText(), "/dev/tidewren-pty-b");
  // Named ports stay listed after every scan, behind whatever the system lists.
  ASSERT_EQ(ComPortListe.size(), FormMain->ComboBox_Port->count());
  EXPECT_EQ(ComPortListe.mid(ComPortListe.size() - 2),
            QStringList({"/dev/tidewren-pty-a", "/dev/tidewren-pty-b"}));
  EXPECT_EQ(NumberOfComs, ComPortListe.size());
  EXPECT_EQ(ComTry, 0);

  // A click into the box starts the choice afresh.
  QFocusEvent click(QEvent::FocusIn, Qt::MouseFocusReason);
  QApplication::sendEvent(FormMain->ComboBox_Port, &click);
  EXPECT_EQ(FormMain->ComboBox_Port->currentIndex(), -1);

  // On Windows a typed COM port is kept though no list names it (Bluetooth and virtual ports often
  // miss the list).
  if (OnWindows()) {
    FormMain->ComboBox_Port->setEditText("COM7");
    QApplication::sendEvent(FormMain->ComboBox_Port, &tab);
    EXPECT_EQ(FormMain->ComboBox_Port->currentText(), "COM7");
    return;
  }
  // A path typed in is kept while it exists, and dropped once it is gone.
  QTemporaryDir dir;
  const QString typed = dir.filePath("ttyUSB-adapter");
  QFile device(typed);
  ASSERT_TRUE(device.open(QIODevice::WriteOnly));
  device.close();
  FormMain->ComboBox_Port->setEditText(typed);
  QApplication::sendEvent(FormMain->ComboBox_Port, &tab);
  EXPECT_EQ(FormMain->ComboBox_Port->currentText(), typed);
  QFile::remove(typed);
  QApplication::sendEvent(FormMain->ComboBox_Port, &tab);
  EXPECT_NE(FormMain->ComboBox_Port->currentText(), typed);
}

// Stands in for the desktop's file opener: Help > "User's guide" goes through QDesktopServices.
class TUrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> Opened;
  Q_INVOKABLE void Open(const QUrl& AUrl) { Opened << AUrl; }
};

TEST_F(Windows, HelpOpensTheGuideAndSaysWhatThisIs) {
  // The guide where an installation keeps it, beside the program's folder: a Windows build looks nowhere
  // else.
  const QString installed =
      QCoreApplication::applicationDirPath() + QStringLiteral("/../share/doc/tidewren/guide.md");
  QDir().mkpath(QFileInfo(installed).absolutePath());
  QFile::remove(installed);
  ASSERT_TRUE(QFile::copy(QStringLiteral(TIDEWREN_TEST_GUIDE), installed));
  TUrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
  FormMain->UsersGuide->trigger();
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ASSERT_EQ(catcher.Opened.size(), 1);
  EXPECT_TRUE(catcher.Opened[0].toLocalFile().endsWith(QStringLiteral("/share/doc/tidewren/guide.md")))
      << catcher.Opened[0].toString().toStdString();
  EXPECT_TRUE(QFileInfo::exists(catcher.Opened[0].toLocalFile()));

  // A desktop with no program for Markdown (Windows as it comes) still shows the guide, in a window of
  // its own; the offscreen platform opens no URLs either.
  FormMain->UsersGuide->trigger();
  auto* browser = FormMain->findChild<QTextBrowser*>(QStringLiteral("TextBrowser_Guide"));
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Tidewren user's guide")));
  browser->window()->close();
  QFile::remove(installed);

  TBoxCloser boxes;
  FormMain->About->trigger();
  ASSERT_EQ(boxes.Seen.size(), 1u);
  EXPECT_EQ(boxes.Seen[0].Caption, "About Tidewren");
  for (const QString& said :
       {QStringLiteral("Tidewren 0."), QStringLiteral("Apache License 2.0"),
        QStringLiteral("GNU LGPL version 3"), QStringLiteral("Qt ") + QString::fromLatin1(qVersion())})
    EXPECT_TRUE(boxes.Seen[0].Text.contains(said)) << boxes.Seen[0].Text.toStdString();
  // The File menu keeps its entries, with the register and the configuration files between them.
  QStringList file;
  for (QAction* action : FormMain->MenuItem_File->actions())
    if (!action->isSeparator()) file << action->text();
  EXPECT_EQ(file, QStringList({"Update", "Device Info", "Unit history…", "Service report…", "On the air…",
                               "Register server…", "Save configuration…", "Open configuration…", "Exit"}));
  // Until this session writes, updates or checks a unit on the air there is no visit to report, and the
  // action itself refuses, whoever triggers it.
  EXPECT_FALSE(FormMain->ServiceReport->isEnabled());
  FormMain->ServiceReport->trigger();
  FormMain->ServiceReportClick();
  EXPECT_EQ(boxes.Seen.size(), 1u);
}

// The server's address is asked for in a dialog and kept in the setting; one that carries a password is
// refused without storing or repeating it, since the settings file is no place for a password.
TEST_F(Windows, RegisterServerIsSetWithoutAPassword) {
  TBoxCloser boxes;
  const auto Answer = [](const QString& AText) {
    QTimer::singleShot(0, [AText] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QInputDialog*>(widget); dialog != nullptr && dialog->isVisible()) {
          dialog->setTextValue(AText);
          dialog->accept();
        }
      }
    });
  };
  ASSERT_EQ(FormMain->RegisterSync(), nullptr);
  Answer(QStringLiteral("postgresql://ann:hunter2@registry.example/tidewren"));
  FormMain->RegisterServerAction->trigger();
  ASSERT_EQ(boxes.Seen.size(), 1u);
  EXPECT_TRUE(boxes.Seen[0].Text.contains("holds a password")) << boxes.Seen[0].Text.toStdString();
  EXPECT_FALSE(boxes.Seen[0].Text.contains("hunter2"));
  EXPECT_EQ(RegisterServer(), QString());
  EXPECT_EQ(FormMain->RegisterSync(), nullptr);

  // An address nobody answers at: kept, and the sync starts (and will say it cannot reach it).
  Answer(QStringLiteral("postgresql://127.0.0.1:1/tidewren?user=ann"));
  FormMain->RegisterServerAction->trigger();
  EXPECT_EQ(boxes.Seen.size(), 1u);
  EXPECT_EQ(RegisterServer(), "postgresql://127.0.0.1:1/tidewren?user=ann");
  ASSERT_NE(FormMain->RegisterSync(), nullptr);
  EXPECT_EQ(FormMain->RegisterSync()->Server(), RegisterServer());

  Answer(QString());
  FormMain->RegisterServerAction->trigger();
  EXPECT_EQ(RegisterServer(), QString());
  EXPECT_EQ(FormMain->RegisterSync(), nullptr);
}

// A configuration goes to a file in the format the command line reads, and back into the panel only
// through the panel's own checks.
TEST_F(Windows, ConfigurationFilesCarryThePanelAndAreCheckedOnTheWayBack) {
  TBoxCloser boxes;
  QTemporaryDir dir;
  FormMain->Edit_MMSI->setText("992333444");
  FormMain->Edit_Name->setText("east pier");
  FormMain->ComboBox_Type->setCurrentIndex(13);
  FormMain->ComboBox_Interval->setCurrentIndex(1);
  FormMain->ComboBox_UTC_Minute->setCurrentIndex(2);
  FormMain->Edit_FATDMA_Slot->setText("1200");
  const QString path = dir.filePath("east-pier.json");
  ASSERT_TRUE(FormMain->SaveConfiguration(path));
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QJsonObject o = QJsonDocument::fromJson(saved.readAll()).object();
  EXPECT_EQ(o["mmsi"].toInt(), 992333444);
  EXPECT_EQ(o["name"].toString(), "EAST PIER");
  EXPECT_EQ(o["type"].toInt(), 13);
  EXPECT_EQ(o["interval"].toInt(), 2);
  EXPECT_EQ(o["utc_minute"].toInt(), 2);
  EXPECT_EQ(o["slot"].toInt(), 1200);

  FormMain->ClearGUI_AtoN();
  ASSERT_TRUE(FormMain->OpenConfiguration(path));
  EXPECT_EQ(FormMain->Edit_MMSI->text(), "992333444");
  EXPECT_EQ(FormMain->Edit_Name->text(), "EAST PIER");
  EXPECT_EQ(FormMain->ComboBox_Type->currentIndex(), 13);
  EXPECT_EQ(FormMain->ComboBox_Interval->currentText(), "2 min");
  EXPECT_EQ(FormMain->ComboBox_UTC_Minute->currentText(), "2");
  EXPECT_EQ(FormMain->Edit_FATDMA_Slot->text(), "1200");
  EXPECT_TRUE(boxes.Seen.empty());

  // A slot the device cannot take: refused, the panel left as it was.
  QFile bad(dir.filePath("bad.json"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(R"({"mmsi": 992000001, "name": "X", "type": 1, "interval": 1, "utc_minute": 0, "slot": 3000})");
  bad.close();
  EXPECT_FALSE(FormMain->OpenConfiguration(bad.fileName()));
  ASSERT_EQ(boxes.Seen.size(), 1u);
  EXPECT_EQ(boxes.Seen[0].Text, "Wrong AtoN parameter! Please check!\nFATDMA-Slot");
  EXPECT_EQ(FormMain->Edit_MMSI->text(), "992333444");
  // Nor does a panel that fails its checks make a file.
  FormMain->Edit_MMSI->setText("0");
  EXPECT_FALSE(FormMain->SaveConfiguration(dir.filePath("none.json")));
  EXPECT_FALSE(QFile::exists(dir.filePath("none.json")));
}

TEST(ServiceCode, HashRoundTrip) {
  const QByteArray first = HashServiceCode("Tide-42");
  const QByteArray second = HashServiceCode("Tide-42");
  ASSERT_TRUE(first.startsWith("$argon2id$"));
  EXPECT_NE(first, second);  // salted
  EXPECT_TRUE(VerifyServiceCode(first, "Tide-42"));
  EXPECT_TRUE(VerifyServiceCode(second, "Tide-42"));
  for (const QByteArray& wrong :
       {QByteArray("Tide-4"), QByteArray("Tide-42 "), QByteArray("TIDE-42"), QByteArray()})
    EXPECT_FALSE(VerifyServiceCode(first, wrong)) << wrong.toStdString();
  QByteArray tampered = first;
  tampered[tampered.size() - 1] = tampered.endsWith('A') ? 'B' : 'A';
  EXPECT_FALSE(VerifyServiceCode(tampered, "Tide-42"));
  EXPECT_FALSE(VerifyServiceCode("", ""));
  EXPECT_FALSE(VerifyServiceCode("Tide-42", "Tide-42"));  // a code stored in the clear is not a hash
}

TEST_F(Windows, HotSpotsOpenTheTerminalAndThePasswordDialogWithAnyButton) {
  QTest::mousePress(FormMain->Shape_Debug, Qt::RightButton);
  EXPECT_TRUE(FormTerminal->isVisible());
  QTest::mousePress(FormMain->Shape_Debug, Qt::LeftButton);
  EXPECT_TRUE(FormTerminal->isVisible());

  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    bool shown = false;
    QTimer::singleShot(0, [&] {
      shown = FormReset->isVisible();
      FormReset->reject();
    });
    QTest::mousePress(FormMain->Shape_PassWord, button);
    EXPECT_TRUE(shown) << button;
  }
}

// The access code is only compared through its stored hash; Enter confirms, Esc cancels, and a wrong
// code is silent.
TEST_F(Windows, PasswordDialogKeysAndTheAccessCode) {
  const struct {
    bool Stored;
    const char* Typed;
    int Key;
    QDialog::DialogCode Result;
    bool ServiceMode;
  } rows[] = {
      {false, "Tide-42", Qt::Key_Return, QDialog::Accepted, false},  // no code set: nothing opens it
      {true, "tide-42", Qt::Key_Return, QDialog::Accepted, false},
      {true, "Tide-42 ", Qt::Key_Return, QDialog::Accepted, false},
      {true, "Tide-42", Qt::Key_Escape, QDialog::Rejected, false},
      {true, "Tide-42", Qt::Key_Enter, QDialog::Accepted, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Typed);
    TearDown();
    TidewrenSettings().remove(QLatin1String(SERVICE_CODE_SETTING));
    if (row.Stored) {
      ASSERT_TRUE(StoreServiceCode("Tide-42"));
    }
    CreateApplicationObjects();
    FormMain->show();

    TBoxCloser boxes;
    QString shown;
    QTimer::singleShot(0, [&] {
      FormReset->MaskEdit->clear();
      QTest::keyClicks(FormReset->MaskEdit, QString::fromLatin1(row.Typed));
      shown = FormReset->MaskEdit->displayText();
      QTest::keyClick(FormReset->MaskEdit, static_cast<Qt::Key>(row.Key));
    });
    FormMain->Shape_PassWordMouseDown();
    EXPECT_EQ(FormReset->result(), row.Result);
    EXPECT_EQ(shown, QString(static_cast<qsizetype>(std::strlen(row.Typed)), QLatin1Char('#')));
    EXPECT_EQ(FormMain->Super_User(), row.ServiceMode);
    EXPECT_EQ(FormMain->Edit_AdminID->text(), row.ServiceMode ? "Marivex" : "");
    EXPECT_TRUE(boxes.Seen.empty());
  }
  // Only the hash is kept.
  const QString stored = TidewrenSettings().value(QLatin1String(SERVICE_CODE_SETTING)).toString();
  EXPECT_TRUE(stored.startsWith("$argon2id$"));
  EXPECT_FALSE(stored.contains("Tide-42"));
}

TEST_F(Windows, TerminalStopStartClearAndHiding) {
  FormTerminal->show();
  FormTerminal->AddReceiveText("$AIAID,1*00\r");
  QTest::mouseClick(FormTerminal->BitBtn_Stop, Qt::LeftButton);
  FormTerminal->AddReceiveText("$DROPPED*00\r");
  FormMain->SendToDevice("$AIAIQ,AID*31");  // sent lines show while stopped
  EXPECT_EQ(TerminalLines(), QStringList({"←✗ $AIAID,1*00  (bad checksum)", "→✓ $AIAIQ,AID*31"}));

  // Closing hides; the log and the Stop state are there when it comes back.
  FormTerminal->close();
  EXPECT_FALSE(FormTerminal->isVisible());
  FormTerminal->AddReceiveText("$STILL-STOPPED*00\r");
  FormMain->Shape_DebugMouseDown();
  EXPECT_TRUE(FormTerminal->isVisible());
  EXPECT_EQ(TerminalLines().size(), 2);

  QTest::mouseClick(FormTerminal->BitBtn_Start, Qt::LeftButton);
  FormTerminal->AddReceiveText("$BACK*00\r");
  EXPECT_EQ(TerminalLines().last(), "←✗ $BACK*00  (bad checksum)");

  QTest::mouseClick(FormTerminal->BitBtn_Clear, Qt::LeftButton);
  EXPECT_TRUE(FormTerminal->Memo_Terminal->toPlainText().isEmpty());
  FormTerminal->AddReceiveText("$FIRST*00\r");
  EXPECT_EQ(FormTerminal->PlainText(), "←✗ $FIRST*00  (bad checksum)");
}

TEST(TerminalText, ControlAndHighBytesShowEscapedOnOneLine) {
  const struct {
    QString In;
    QString Shown;
  } rows[] = {
      {"$AIAID,1*00\r", "$AIAID,1*00"},
      {"plain", "plain"},
      {"", ""},
      {"\r", ""},
      {QString("a\rb\nc\td") + QChar(0) + "e\r\r", "a<0D>b<0A>c<09>d<00>e<0D>"},
      {QString("x") + QChar(0x7F) + QChar(0x80) + QChar(0xFF) + "~", "x<7F><80><FF>~"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.In.toStdString());
    EXPECT_EQ(TerminalText(row.In), row.Shown);
  }
  // A line of binary bytes stays one line of the log.
  FormTerminal = new TFormTerminal;
  QString binary;
  for (int b = 0; b < 256; ++b) binary += QChar(b);
  FormTerminal->AddLinkText(binary);
  EXPECT_EQ(FormTerminal->Memo_Terminal->document()->blockCount(), 2);
  delete FormTerminal;
  FormTerminal = nullptr;
}

// A read played through the engine without a port: each reply lands in its field, and the finished read
// validates the panel into the model.
TEST_F(Windows, ReadRepliesFillThePanelAndACompleteReadFillsTheModel) {
  TAtoN* model = TAtoN::GetInstance();
  model->SetMMSI(123456789);
  TBoxCloser boxes;
  FormMain->StartAtoNScan();
  Reply("AIAID,992111111,1,992111111,R,R");
  Reply("AIACF,992111111,1,,,,,0,2087,2088,2087,2088,1,40,0,R");
  Reply("AIACG,992111111,0,0,1,0,1,ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789WXYZ,0000000000,R");
  Reply("AICBR,992111111,21,0,24,2,2249,6000,0,24,0,1225,4500,R");
  Reply("RUZU,RES,ACCU,10,200,5,0,745");
  EXPECT_EQ(FormMain->Edit_MMSI->text(), "992111111");
  EXPECT_EQ(FormMain->ComboBox_Type->currentText(), "0: not specified");
  EXPECT_EQ(FormMain->Edit_Name->text(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789WXYZ");
  EXPECT_EQ(FormMain->ComboBox_Interval->currentText(), "1 min");
  EXPECT_EQ(FormMain->ComboBox_UTC_Minute->currentText(), "2");
  EXPECT_EQ(FormMain->Edit_FATDMA_Slot->text(), "2249");
  EXPECT_EQ(FormMain->Label_AkkuCap->text(), "5%, 7.45V");
  EXPECT_TRUE(FormMain->Image_Accu_025->isVisible());
  EXPECT_FALSE(FormMain->Image_Accu_0->isVisible());
  EXPECT_TRUE(boxes.Seen.empty());

  Reply("RUZU,RES,VER,992111111,1,,,,SN000123,TW-ATON-1,1.4.2,B,2026-03-14");
  ASSERT_TRUE(boxes.WaitFor(1, 5000));
  EXPECT_EQ(boxes.Seen[0].Caption, "Information");
  EXPECT_EQ(boxes.Seen[0].Text, "AtoN reading OK !");
  EXPECT_EQ(boxes.Seen[0].Icon, QMessageBox::Information);
  EXPECT_EQ(model->MMSI_Delete(), 123456789);
  EXPECT_EQ(model->MMSI(), 992111111);
  EXPECT_EQ(model->Name(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234567");
  EXPECT_EQ(model->Interval_A(), 4500);
  EXPECT_EQ(model->UTC_Min_A(), 2);
  EXPECT_EQ(model->UTC_Min_B(), 3);
  EXPECT_EQ(model->StartSlot_A(), 2249);
  EXPECT_EQ(model->SNO(), "SN000123");
  EXPECT_EQ(model->FW_Version(), "1.4.2");

  // Save refuses a bad slot before anything goes out, and the device's MMSI stays the one to delete.
  FormMain->Edit_MMSI->setText("992351222");
  FormMain->Edit_FATDMA_Slot->setText("2250");
  const QStringList before = TerminalLines();
  QTest::mouseClick(FormMain->BitBtn_Save, Qt::LeftButton);
  ASSERT_TRUE(boxes.WaitFor(2, 5000));
  EXPECT_EQ(boxes.Seen[1].Caption, "Error");
  EXPECT_EQ(boxes.Seen[1].Text, "Wrong AtoN parameter! Please check!");
  EXPECT_EQ(TerminalLines(), before);
  EXPECT_EQ(model->MMSI(), 992111111);

  // A lower-case name typed by the user shows as typed and goes to the model in upper case.
  FormMain->Edit_FATDMA_Slot->setText("7");
  FormMain->Edit_Name->setText("harbour buoy");
  QTest::mouseClick(FormMain->BitBtn_Save, Qt::LeftButton);
  EXPECT_EQ(boxes.Seen.size(), 2u);
  EXPECT_EQ(model->MMSI_Delete(), 992111111);
  EXPECT_EQ(model->MMSI(), 992351222);
  EXPECT_EQ(model->Name(), "HARBOUR BUOY");
  EXPECT_EQ(FormMain->Edit_Name->text(), "harbour buoy");
  EXPECT_TRUE(TerminalLines().last().startsWith("→✓ $AIAID,"));

  FormMain->ClearGUI_AtoN();
  for (QLineEdit* edit : {FormMain->Edit_MMSI, FormMain->Edit_Name, FormMain->Edit_FATDMA_Slot})
    EXPECT_TRUE(edit->text().isEmpty());
  EXPECT_TRUE(FormMain->ComboBox_Type->currentText().isEmpty());
  EXPECT_EQ(FormMain->Label_AkkuCap->text(), "5%, 7.45V");
  EXPECT_TRUE(FormMain->Image_Accu_025->isVisible());
  TAtoN::Release();
}

TEST_F(Windows, TypingIsLimitedButRepliesShowWhole) {
  FormMain->Edit_MMSI->clear();
  QTest::keyClicks(FormMain->Edit_MMSI, "1234567890");
  EXPECT_EQ(FormMain->Edit_MMSI->text(), "123456789");
  FormMain->Edit_Name->clear();
  QTest::keyClicks(FormMain->Edit_Name, QString(40, QLatin1Char('N')));
  EXPECT_EQ(FormMain->Edit_Name->text().size(), 34);
}

TEST_F(Windows, DeviceInfoShowsTheVersionsOfTheModel) {
  TAtoN* model = TAtoN::GetInstance();
  model->SetPartNo("TW-ATON-1");
  model->SetHW_version("B");
  model->SetFW_Version("1.4.2");
  model->SetProdDate("2026-03-14");
  model->SetSNO("SN000123");
  TAtoN::Release();

  TBoxCloser boxes;
  FormMain->DevInfo->trigger();
  ASSERT_TRUE(boxes.WaitFor(1, 5000));
  EXPECT_EQ(boxes.Seen[0].Caption, "Device-Information");
  EXPECT_EQ(boxes.Seen[0].Icon, QMessageBox::NoIcon);
  EXPECT_EQ(boxes.Seen[0].Text, "Part: TW-ATON-1\nHW-Ver: B\nSW-Ver: 1.4.2\nDate: 2026-03-14\nSNO: SN000123");
}

// The run ends when the main window closes, even with the terminal still open.
TEST_F(Windows, ExitEndsTheRunAndTakesTheTerminalAlong) {
  QTimer::singleShot(0, [] {
    FormMain->Shape_DebugMouseDown();
    FormMain->Exit1->trigger();
  });
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  deadline.start(5000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_FALSE(FormMain->isVisible());
  EXPECT_FALSE(FormTerminal->isVisible());
}

TEST_F(Windows, UpdateOpensTheFirmwareWindowWithTheServiceModeAndVersion) {
  bool config = true;
  QString caption;
  QTimer::singleShot(0, [&] {
    config = Form_BootL->ShowConfig();
    caption = Form_BootL->windowTitle();
    Form_BootL->reject();
  });
  FormMain->Update1->trigger();
  EXPECT_FALSE(config);
  EXPECT_EQ(caption, "Tidewren - Firmware Update");
}

// Beside the MMSI, what it is; Save asks before it writes one that is no AtoN's, and No sends nothing.
TEST_F(Windows, TheMMSIShowsItsFormAndSaveAsksBeforeWritingOneThatIsNoAtoNs) {
  QLabel* form = FormMain->Label_MMSIForm;
  QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(form);
  ASSERT_NE(spoken, nullptr);
  EXPECT_EQ(spoken->text(QAccessible::Name), "MMSI form");
  const std::pair<const char*, const char*> Rows[] = {
      {"992111001", "AtoN, physical, Germany"},
      {"992576001", "AtoN, virtual, Norway"},
      {"219123456", "ship, Denmark"},
      {"2001234", "coast station, unknown MID 200"},
      {"992110001", "AtoN of another kind, Germany"},
      {"", ""},
      {"99211x", ""},
  };
  for (const auto& [Typed, Shown] : Rows) {
    FormMain->Edit_MMSI->setText(QString::fromLatin1(Typed));
    EXPECT_EQ(form->text(), Shown) << Typed;
  }
  // Each key as it is typed.
  FormMain->Edit_MMSI->clear();
  QTest::keyClicks(FormMain->Edit_MMSI, "21912345");
  EXPECT_EQ(form->text(), "group of ships, Denmark");
  QTest::keyClicks(FormMain->Edit_MMSI, "6");
  EXPECT_EQ(form->text(), "ship, Denmark");
  EXPECT_EQ(spoken->text(QAccessible::Name), "ship, Denmark");

  TAtoN* model = TAtoN::GetInstance();
  TBoxCloser boxes;
  // Of each question (a box with No), whether No is its default.
  std::vector<bool> defaultNo;
  boxes.OnBox = [&](QMessageBox* Box) {
    if (Box->button(QMessageBox::No) != nullptr)
      defaultNo.push_back(Box->defaultButton() == Box->button(QMessageBox::No));
  };
  FormMain->StartAtoNScan();
  Reply("AIAID,992111111,1,992111111,R,R");
  Reply("AIACF,992111111,1,,,,,0,2087,2088,2087,2088,1,40,0,R");
  Reply("AIACG,992111111,0,0,1,0,1,NORTH PIER LIGHT,0000000000,R");
  Reply("AICBR,992111111,21,0,24,2,200,6000,0,24,0,1225,4500,R");
  Reply("RUZU,RES,ACCU,10,200,75,0,1230");
  Reply("RUZU,RES,VER,992111111,1,,,,SN000123,TW-ATON-1,1.4.2,B,2026-03-14");
  ASSERT_TRUE(boxes.WaitFor(1, 5000));
  EXPECT_EQ(form->text(), "AtoN, physical, Germany") << "as read";

  FormMain->Edit_MMSI->setText("219123456");
  const QStringList before = TerminalLines();
  FormMain->BitBtn_SaveClick();
  ASSERT_EQ(boxes.Seen.size(), 2u);
  EXPECT_EQ(boxes.Seen[1].Caption, "Warning");
  EXPECT_EQ(boxes.Seen[1].Icon, QMessageBox::Warning);
  EXPECT_EQ(boxes.Seen[1].Buttons, 2);
  EXPECT_EQ(boxes.Seen[1].Text,
            "MMSI 219123456 is of the form ship (Denmark), not an AtoN's (99MID1XXX physical or 99MID6XXX "
            "virtual).\n\nWrite it anyway?");
  EXPECT_EQ(defaultNo, std::vector<bool>{true});
  EXPECT_EQ(TerminalLines(), before) << "No sends nothing";
  EXPECT_EQ(model->MMSI(), 992111111) << "and the next Save still deletes what the device holds";
  EXPECT_FALSE(FormMain->JobRunning());

  boxes.Answer = QMessageBox::Yes;
  FormMain->BitBtn_SaveClick();
  ASSERT_EQ(boxes.Seen.size(), 3u);
  EXPECT_EQ(boxes.Seen[2].Text, boxes.Seen[1].Text);
  EXPECT_EQ(model->MMSI(), 219123456);
  EXPECT_EQ(model->MMSI_Delete(), 992111111);
  EXPECT_TRUE(TerminalLines().last().startsWith("→✓ $AIAID,992111111"))
      << TerminalLines().last().toStdString();
}

TEST_F(Windows, SaveAsksBeforeASchedulesSlotsMeetAnotherUnitsOnRecord) {
  TUnitRecord other;
  other.Uuid = "5a1c1a55-0000-4000-8000-000000000001";
  other.TimeUtc = "2026-12-01T08:00:00.000Z";
  other.Serial = "SN-CLASH-1";
  other.Action = uaRead;
  other.Success = true;
  other.After = TStaticValues{992441999, "OTHER LIGHT", 5, 1, 1777, 13500, 4, 1777, 13500};
  ASSERT_TRUE(FormMain->Register().Add(other));

  TAtoN* model = TAtoN::GetInstance();
  TBoxCloser boxes;
  FormMain->StartAtoNScan();
  Reply("AIAID,992111111,1,992111111,R,R");
  Reply("AIACF,992111111,1,,,,,0,2087,2088,2087,2088,1,5,0,R");
  Reply("AIACG,992111111,0,0,1,0,1,NORTH PIER LIGHT,0000000000,R");
  Reply("AICBR,992111111,21,0,24,1,1700,13500,0,24,4,1700,13500,R");
  Reply("RUZU,RES,ACCU,10,200,75,0,1230");
  Reply("RUZU,RES,VER,992111111,1,,,,SN000123,TW-ATON-1,1.4.2,B,2026-03-14");
  ASSERT_TRUE(boxes.WaitFor(1, 5000));

  FormMain->Edit_FATDMA_Slot->setText("1778");
  const QStringList before = TerminalLines();
  FormMain->BitBtn_SaveClick();
  ASSERT_EQ(boxes.Seen.size(), 2u);
  EXPECT_EQ(boxes.Seen[1].Caption, "Warning");
  EXPECT_TRUE(boxes.Seen[1].Text.startsWith(
      "This schedule transmits in the same slots as another unit on record:\n- SN-CLASH-1 (MMSI 992441999, "
      "\"OTHER LIGHT\"), position unknown: A: minutes 1, 7, 13, ..., 55, slot 1778"))
      << boxes.Seen[1].Text.toStdString();
  EXPECT_TRUE(boxes.Seen[1].Text.endsWith("\n\nWrite it anyway?"));
  EXPECT_EQ(TerminalLines(), before) << "No sends nothing";
  EXPECT_EQ(model->StartSlot_A(), 1700);
  EXPECT_FALSE(FormMain->JobRunning());

  // Two slots on: clear of the other unit's two, and Save writes without asking.
  FormMain->Edit_FATDMA_Slot->setText("1779");
  FormMain->BitBtn_SaveClick();
  EXPECT_EQ(boxes.Seen.size(), 2u);
  EXPECT_TRUE(FormMain->JobRunning());
  EXPECT_TRUE(TerminalLines().last().startsWith("→✓ $AIAID,992111111"))
      << TerminalLines().last().toStdString();
}

}  // namespace
}  // namespace tidewren

#include "test_ui_widgets.moc"
