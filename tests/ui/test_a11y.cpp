// The windows as a screen reader and a keyboard user meet them, offscreen: every control named in the
// words the window shows, status texts that say their state, the hot spots as buttons, and Tab going
// through each window in reading order without getting stuck.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <string>

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "tests/ui/A11yHarness.h"
#include "tests/ui/GuiHarness.h"
#include "ui/UnitAir.h"
#include "ui/UnitBootL.h"
#include "ui/UnitFleet.h"
#include "ui/UnitHistory.h"
#include "ui/UnitMain.h"
#include "ui/UnitReset.h"
#include "ui/UnitTerminal.h"

namespace tidewren {
namespace {

using test::AccessibleOf;
using test::SpokenName;
using test::WaitUntil;

// The controls under Window a person can use that have no name of their own: none at all, or only
// the title of the group box around them, which is what Qt falls back to. Each as its path.
QStringList UnnamedControls(QWidget* Window) {
  QStringList unnamed;
  std::function<void(QAccessibleInterface*, const QString&, const QString&, int)> visit =
      [&](QAccessibleInterface* Iface, const QString& Group, const QString& Path, int Depth) {
        if (Iface == nullptr || Iface->state().invisible || Depth > test::kMaxAccessibleDepth) return;
        const QAccessible::Role role = Iface->role();
        const QString here = Path + QLatin1Char('/') + test::RoleName(role) + QLatin1Char('[') +
                             (Iface->object() ? Iface->object()->objectName() : QString()) + QLatin1Char(']');
        const QString name = SpokenName(Iface).trimmed();
        if (test::IsControlRole(role) && !Iface->state().disabled && (name.isEmpty() || name == Group)) {
          unnamed << here + QStringLiteral(" \"") + name + QLatin1Char('"');
        }
        const QString inner = role == QAccessible::Grouping ? Iface->text(QAccessible::Name) : Group;
        for (int i = 0; i < Iface->childCount(); ++i) visit(Iface->child(i), inner, here, Depth + 1);
      };
  visit(AccessibleOf(Window), QString(), QString(), 0);
  return unnamed;
}

// Tab from Start on, as a keyboard user presses it, until focus comes back to Start: the focused
// widgets' names in order. A widget that keeps the Tab key ends the walk early, and so shows.
QStringList TabWalk(QWidget* Start, int Limit = 30) {
  QWidget* window = Start->window();
  Start->setFocus(Qt::TabFocusReason);
  QStringList order;
  for (int i = 0; i < Limit; ++i) {
    QWidget* focused = window->focusWidget();
    if (focused == nullptr) break;
    QTest::keyClick(focused, Qt::Key_Tab);
    QWidget* next = window->focusWidget();
    if (next == Start) break;
    order << (next ? next->objectName() : QStringLiteral("(none)"));
    if (next == focused) break;
  }
  return order;
}

// The five application objects as start-up makes them, the main window shown and active.
class Accessibility : public ::testing::Test {
 protected:
  void SetUp() override {
    StopLog = false;
    CreateApplicationObjects();
    FormMain->show();
    FormMain->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FormMain));
  }
  void TearDown() override { DestroyApplicationObjects(); }

  // As Update shows it with the port open and service mode on, but not modally, so the test goes on.
  static void ShowFirmwareWindow() {
    Form_BootL->SetProductName(QStringLiteral("Tidewren"));
    Form_BootL->SetCOM_PortIsOpen(true);
    Form_BootL->SetShowConfig(true);
    Form_BootL->SetCurrentFirmwareVersion(QStringLiteral("1.4.2"));
    Form_BootL->show();
  }

  // Runs Check while the modal dialog opened by Open is up, then closes the dialog.
  static void WhileModal(QDialog* Dialog, const std::function<void()>& Open,
                         const std::function<void()>& Check) {
    bool checked = false;
    QTimer::singleShot(0, [&] {
      if (!WaitUntil([&] { return Dialog->isVisible(); }, 5000)) return;
      Check();
      checked = true;
      Dialog->reject();
    });
    Open();
    EXPECT_TRUE(checked) << Dialog->objectName().toStdString() << " did not show";
  }
};

TEST_F(Accessibility, EveryControlAPersonCanUseHasAName) {
  QStringList unnamed = UnnamedControls(FormMain);

  FormTerminal->show();
  unnamed << UnnamedControls(FormTerminal);
  FormAir->show();
  unnamed << UnnamedControls(FormAir);
  FormAir->hide();

  WhileModal(
      FormReset, [] { FormMain->Shape_PassWordMouseDown(); }, [&] { unnamed << UnnamedControls(FormReset); });

  // Both tabs: the page that is not shown is hidden from a screen reader too.
  ShowFirmwareWindow();
  unnamed << UnnamedControls(Form_BootL);
  Form_BootL->PageControl2->setCurrentWidget(Form_BootL->TabSheet_Config);
  unnamed << UnnamedControls(Form_BootL);
  Form_BootL->hide();

  // A message, as every result and error of the tool is shown.
  bool seen = false;
  QTimer::singleShot(0, [&] {
    WaitUntil(
        [&] {
          auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          if (box == nullptr) return false;
          unnamed << UnnamedControls(box);
          seen = true;
          box->accept();
          return true;
        },
        5000);
  });
  FormMain->BitBtn_ConnectClick();  // no port chosen: "Select COM-Port first !"
  EXPECT_TRUE(seen);

  EXPECT_TRUE(unnamed.isEmpty()) << "unnamed controls:\n" << unnamed.join(QLatin1Char('\n')).toStdString();
}

TEST_F(Accessibility, ControlsAreNamedInTheWordsTheWindowShows) {
  ShowFirmwareWindow();
  Form_BootL->PageControl2->setCurrentWidget(Form_BootL->TabSheet_Config);
  const struct {
    QWidget* Control;
    QAccessible::Role Role;
    const char* Name;
  } rows[] = {
      {FormMain->ComboBox_Port, QAccessible::ComboBox, "Select serial COM port"},
      // Where the port is typed: the drop-down's edit field carries the name too.
      {FormMain->ComboBox_Port->lineEdit(), QAccessible::EditableText, "Select serial COM port"},
      {FormMain->BitBtn_Connect, QAccessible::PushButton, "Connect"},
      {FormMain->Edit_AdminID, QAccessible::EditableText, "Administrator ID"},
      {FormMain->Edit_ProgDate, QAccessible::EditableText, "Date"},
      {FormMain->Edit_MMSI, QAccessible::EditableText, "MMSI"},
      {FormMain->Edit_Name, QAccessible::EditableText, "Name"},
      {FormMain->ComboBox_Type, QAccessible::ComboBox, "Type"},
      {FormMain->ComboBox_Interval, QAccessible::ComboBox, "Reporting Interval"},
      {FormMain->ComboBox_UTC_Minute, QAccessible::ComboBox, "UTC-Minute (Start)"},
      {FormMain->Edit_FATDMA_Slot, QAccessible::EditableText, "FATDMA-Slot"},
      {FormMain->BitBtn_Save, QAccessible::PushButton, "Save to Device"},
      {FormMain->Shape_Debug, QAccessible::PushButton, "NMEA terminal"},
      {FormMain->Shape_PassWord, QAccessible::PushButton, "Service access"},
      {FormTerminal->Memo_Terminal, QAccessible::EditableText, "NMEA terminal log"},
      {FormReset->MaskEdit, QAccessible::EditableText, "Password"},
      {Form_BootL->Edit_Crypt, QAccessible::EditableText, "Update file"},
      {Form_BootL->StringGrid_Config, QAccessible::Table, "Configuration"},
      {Form_BootL->Memo_Log, QAccessible::EditableText, "Firmware update log"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    QAccessibleInterface* iface = AccessibleOf(row.Control);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), row.Role);
    EXPECT_EQ(SpokenName(iface), row.Name);
  }
  // Filled in, a drop-down still says which field it is.
  FormMain->ComboBox_Type->setCurrentIndex(1);
  EXPECT_EQ(SpokenName(AccessibleOf(FormMain->ComboBox_Type)), "Type");
  EXPECT_EQ(AccessibleOf(FormMain->ComboBox_Type)->text(QAccessible::Value), "1: Reference point");
}

TEST_F(Accessibility, StatusTextsSayTheirStateAndTheBatteryPictureItsLevel) {
  QAccessibleInterface* panel = AccessibleOf(FormMain->Panel_Connect);
  EXPECT_EQ(panel->text(QAccessible::Name), "Disconnected");
  EXPECT_EQ(panel->text(QAccessible::Description), "Connection state");

  // Before a read the battery text is empty: it says what it is, not the group it sits in.
  QAccessibleInterface* battery = AccessibleOf(FormMain->Label_AkkuCap);
  EXPECT_EQ(battery->text(QAccessible::Name), "Battery");

  test::TBoxCloser boxes;
  FormMain->StartAtoNScan();
  const char* replies[] = {
      "AIAID,992111111,1,992111111,R,R", "AIACF,992111111,1,,,,,0,2087,2088,2087,2088,1,40,0,R",
      "AIACG,992111111,0,0,1,0,1,BUOY,0000000000,R", "AICBR,992111111,21,0,24,2,2249,6000,0,24,0,1225,4500,R",
      "RUZU,RES,ACCU,10,200,5,0,745"};
  for (const char* reply : replies) {
    FormMain->AtoN_DeviceScan().Eval_NMEA_ParameterResponse(NMEA_Sentence(reply) + "\r");
  }
  EXPECT_EQ(battery->text(QAccessible::Name), "5%, 7.45V");
  QAccessibleInterface* picture =
      test::FindAccessible(AccessibleOf(FormMain), QAccessible::Graphic, "Battery");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->object(), FormMain->Image_Accu_025);
  EXPECT_EQ(picture->text(QAccessible::Description), "Battery 5 %");

  ShowFirmwareWindow();
  EXPECT_EQ(AccessibleOf(Form_BootL->Panel_SW_old)->text(QAccessible::Name), "1.4.2");
  EXPECT_EQ(AccessibleOf(Form_BootL->Panel_SW_new)->text(QAccessible::Name), "Update Firmware version");
}

// Everything the application offers to assistive technology, every window and every node.
QList<QAccessibleInterface*> WholeTree() {
  QList<QAccessibleInterface*> nodes;
  test::WalkAccessible(AccessibleOf(qApp), [&](QAccessibleInterface* Iface, int) {
    nodes << Iface;
    return true;
  });
  return nodes;
}

// Hidden is not absent: whatever a window hides must read as invisible, and a tab that is not shown must
// not be offered at all. Outside service mode no service control is anywhere in the tree.
TEST_F(Accessibility, NothingHiddenIsReachableAndServiceControlsExistOnlyInServiceMode) {
  FormTerminal->show();
  Form_BootL->SetProductName(QStringLiteral("Tidewren"));
  Form_BootL->SetCOM_PortIsOpen(true);
  Form_BootL->SetShowConfig(false);
  Form_BootL->show();
  const QStringList service = {"Config",          "Configuration", "Read Config",
                               "Config Kestavan", "Now",           "Factory Reset"};
  const auto offered = [&] {
    QStringList found;
    QStringList hiddenButOffered;
    for (QAccessibleInterface* node : WholeTree()) {
      const bool invisible = node->state().invisible;
      if (!invisible && service.contains(node->text(QAccessible::Name)))
        found << test::DescribeAccessible(node);
      if (auto* widget = qobject_cast<QWidget*>(node->object()); widget && !widget->isVisible() && !invisible)
        hiddenButOffered << test::DescribeAccessible(node);
      if (auto* tabs = qobject_cast<QTabBar*>(node->object()); tabs && node->role() == QAccessible::PageTab) {
        const int index = node->parent()->indexOfChild(node);
        if (!invisible && !tabs->isTabVisible(index)) hiddenButOffered << test::DescribeAccessible(node);
      }
    }
    return std::make_pair(found, hiddenButOffered);
  };
  const auto [outside, hidden] = offered();
  EXPECT_TRUE(outside.isEmpty()) << outside.join('\n').toStdString();
  EXPECT_TRUE(hidden.isEmpty()) << hidden.join('\n').toStdString();

  // Called other than through a control, the service actions still refuse.
  const QString log = Form_BootL->Memo_Log->toPlainText();
  Form_BootL->BitBtn_ReadConfClick();
  Form_BootL->BitBtn_FactoryResetClick();
  Form_BootL->BitBtn_SendConfigClick();
  EXPECT_EQ(Form_BootL->Memo_Log->toPlainText(), log) << "nothing was sent";
  EXPECT_EQ(Form_BootL->ComState(), 0);

  Form_BootL->SetShowConfig(true);
  EXPECT_FALSE(offered().first.isEmpty()) << "in service mode the page is there";
  Form_BootL->SetShowConfig(false);
  EXPECT_TRUE(offered().first.isEmpty()) << "leaving service mode takes it away again";
}

// One exchange at a time, also for a tool that presses buttons through the accessibility interface.
TEST_F(Accessibility, AnExchangeLeavesOnlyCancelToPress) {
  ShowFirmwareWindow();
  QTemporaryDir dir;
  QFile file(dir.filePath("fw.qbc"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("SWver: 9.9\r\n\r\n" + QByteArray(32 + 1552, '\x5A'));
  file.close();
  Form_BootL->OpenUpdateFile(file.fileName());
  QAccessibleInterface* start = AccessibleOf(Form_BootL->BitBtn_Send);
  ASSERT_FALSE(start->state().disabled);

  // A press through the interface is an animated click: it lands a moment later.
  const auto starts = [] { return Form_BootL->Memo_Log->toPlainText().count("Sending Initstring."); };
  start->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(WaitUntil([&] { return starts() == 1; }, 2000));
  start->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_FALSE(WaitUntil([&] { return starts() > 1; }, 500)) << "a second exchange started";
  EXPECT_EQ(Form_BootL->ComState(), 1);

  for (QWidget* control : std::initializer_list<QWidget*>{
           Form_BootL->BitBtn_Send, Form_BootL->BitBtnOpenCrypt, Form_BootL->BitBtn_Info,
           Form_BootL->BitBtn_ReadConf, Form_BootL->BitBtn_SendConfig, Form_BootL->Button_Now,
           Form_BootL->BitBtn_FactoryReset})
    EXPECT_TRUE(AccessibleOf(control)->state().disabled) << control->objectName().toStdString();
  QAccessibleInterface* cancel = AccessibleOf(Form_BootL->BitBtn_Cancel);
  EXPECT_FALSE(cancel->state().disabled);

  cancel->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(WaitUntil([] { return Form_BootL->ComState() == 0; }, 2000));
  EXPECT_FALSE(start->state().disabled) << "however it ended, the buttons come back";
  EXPECT_FALSE(AccessibleOf(Form_BootL->BitBtn_FactoryReset)->state().disabled);
  EXPECT_TRUE(cancel->state().disabled);
}

TEST_F(Accessibility, HotSpotsStayInvisibleAndOpenTheirWindowsByPressActionOrKey) {
  // Nothing of them shows on the picture until the keyboard reaches one.
  auto panel_picture = [] { return FormMain->Panel1->grab().toImage(); };
  const QImage with_spots = panel_picture();
  FormMain->Shape_PassWord->hide();
  FormMain->Shape_Debug->hide();
  EXPECT_EQ(panel_picture(), with_spots);
  FormMain->Shape_PassWord->show();
  FormMain->Shape_Debug->show();
  FormMain->Shape_Debug->setFocus(Qt::TabFocusReason);
  EXPECT_NE(panel_picture(), with_spots);

  QAccessibleInterface* main = AccessibleOf(FormMain);
  QAccessibleInterface* terminal = test::FindAccessible(main, QAccessible::PushButton, "NMEA terminal");
  ASSERT_NE(terminal, nullptr);
  ASSERT_NE(terminal->actionInterface(), nullptr);
  terminal->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(WaitUntil([] { return FormTerminal->isVisible(); }, 5000));

  QAccessibleInterface* service = test::FindAccessible(main, QAccessible::PushButton, "Service access");
  ASSERT_NE(service, nullptr);
  bool opened = false;
  service->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // The press arrives later, as a click does; the dialog then runs modally inside this wait.
  EXPECT_TRUE(WaitUntil(
      [&] {
        if (FormReset->isVisible()) {
          opened = true;
          FormReset->reject();
        }
        return opened && !FormReset->isVisible();
      },
      5000));

  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
    FormTerminal->hide();
    QTest::keyClick(FormMain->Shape_Debug, key);
    EXPECT_TRUE(FormTerminal->isVisible()) << key;
  }
  WhileModal(
      FormReset, [] { QTest::keyClick(FormMain->Shape_PassWord, Qt::Key_Space); }, [] {});
}

TEST_F(Accessibility, TabFollowsTheReadingOrderInEveryWindow) {
  EXPECT_EQ(TabWalk(FormMain->PageControl1->tabBar()),
            QStringList({"ComboBox_Port", "BitBtn_Connect", "Edit_AdminID", "Edit_ProgDate", "Edit_MMSI",
                         "Edit_Name", "ComboBox_Type", "ComboBox_Interval", "ComboBox_UTC_Minute",
                         "Edit_FATDMA_Slot", "BitBtn_Save", "Shape_PassWord", "Shape_Debug", "Memo_Rules"}));

  FormTerminal->show();
  FormTerminal->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(FormTerminal));
  // The log is editable, yet Tab leaves it for the buttons.
  EXPECT_EQ(
      TabWalk(FormTerminal->Memo_Terminal),
      QStringList({"BitBtn_Stop", "BitBtn_Start", "BitBtn_Clear", "CheckBox_DecodeAIS", "CheckBox_TimeStamps",
                   "BitBtn_SaveLog", "Edit_Filter", "ComboBox_Kind", "Edit_Send"}));
  FormTerminal->hide();

  FormAir->show();
  FormAir->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(FormAir));
  // With no unit read and no receiver open, Wait, Cancel, Close and the UDP port take no focus; of the two
  // sources, Tab reaches the chosen one, the arrow keys the other.
  EXPECT_EQ(TabWalk(FormAir->Memo_AirCheck),
            QStringList({"RadioButton_AirSerial", "ComboBox_AirPort", "ComboBox_AirBaud", "BitBtn_AirOpen",
                         "ListView_Air", "StringGrid_AirReport", "BitBtn_AirClear"}));
  FormAir->hide();

  WhileModal(
      FormReset, [] { FormMain->Shape_PassWordMouseDown(); },
      [] {
        EXPECT_EQ(TabWalk(FormReset->MaskEdit), QStringList({"BitBtn1", "BitBtn2"}));
      });

  ShowFirmwareWindow();
  Form_BootL->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form_BootL));
  QTabBar* tabs = Form_BootL->PageControl2->tabBar();
  // Start Update waits for a good file, and a disabled button takes no focus.
  EXPECT_EQ(TabWalk(tabs),
            QStringList({"BitBtnOpenCrypt", "BitBtn_Info", "Edit_Crypt", "Memo_Update", "Memo_Log"}));
  // The grid's cells are reached with the arrow keys; Tab goes on to the buttons.
  Form_BootL->PageControl2->setCurrentWidget(Form_BootL->TabSheet_Config);
  EXPECT_EQ(TabWalk(tabs), QStringList({"StringGrid_Config", "BitBtn_ReadConf", "BitBtn_SendConfig",
                                        "Button_Now", "BitBtn_FactoryReset", "Memo_Log"}));
}

// A screen reader announces a window as it opens only when its role says window; a plain widget made a
// top level reads as a filler.
TEST_F(Accessibility, EveryWindowIsAnnouncedAsAWindowByItsTitle) {
  ShowFirmwareWindow();
  FormMain->UnitHistoryClick();
  auto* history = FormMain->findChild<TFormHistory*>();
  ASSERT_NE(history, nullptr);
  const struct {
    QWidget* Window;
    QAccessible::Role Role;
    const char* Name;
  } rows[] = {
      {FormMain, QAccessible::Window, "Tidewren (AIS-AtoN - Type 1)"},
      {FormTerminal, QAccessible::Window, "NMEA-Terminal"},
      {FormAir, QAccessible::Window, "On the air"},
      {history, QAccessible::Window, "Unit history"},
      {history->Fleet(), QAccessible::Window, "Fleet"},
      {FormReset, QAccessible::Dialog, "Password"},
      {Form_BootL, QAccessible::Dialog, "Tidewren - Firmware Update"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Window->objectName().toStdString());
    QAccessibleInterface* iface = AccessibleOf(row.Window);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), row.Role) << test::RoleName(iface->role()).toStdString();
    EXPECT_EQ(iface->text(QAccessible::Name), row.Name);
  }

  // Reached from the application, as assistive technology walks it, with its log and buttons inside.
  FormTerminal->show();
  QAccessibleInterface* terminal =
      test::FindInApplication(QAccessible::Window, QStringLiteral("NMEA-Terminal"));
  ASSERT_NE(terminal, nullptr);
  EXPECT_EQ(terminal->object(), FormTerminal);
  EXPECT_EQ(terminal->parent(), AccessibleOf(qApp));
  EXPECT_NE(test::FindAccessible(terminal, QAccessible::EditableText, QStringLiteral("NMEA terminal log")),
            nullptr);
  EXPECT_NE(test::FindAccessible(terminal, QAccessible::PushButton, QStringLiteral("Clear")), nullptr);
}

}  // namespace
}  // namespace tidewren
