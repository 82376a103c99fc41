// A read against tidewren-sim driven only through the accessibility interfaces, as a screen reader or
// an automation tool would drive it: the named tree is proven usable, not only present.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QElapsedTimer>
#include <QMessageBox>

#include "tests/e2e/SimHarness.h"
#include "tests/ui/A11yHarness.h"
#include "ui/UnitMain.h"
#include "ui/UnitTerminal.h"

namespace tidewren {
namespace {

using test::AccessibleOf;
using test::FindAccessible;
using test::WaitUntil;

struct TReadBox {
  QString Caption;
  QString Text;
  bool ClosedByOK = false;
};

// Waits for a message box anywhere in the application, reads it and presses its OK button, all through
// the accessibility tree. The box runs modally inside this wait; one that will not close is closed
// directly after a while, so a failing test ends instead of hanging.
bool ReadAndCloseMessage(TReadBox& Box, int TimeoutMs) {
  QObject* pressed = nullptr;
  QElapsedTimer since_press;
  return WaitUntil(
      [&] {
        QAccessibleInterface* alert = test::FindInApplication(QAccessible::AlertMessage);
        if (alert == nullptr) return pressed != nullptr;
        if (pressed == alert->object()) {
          if (since_press.elapsed() > 5000) qobject_cast<QMessageBox*>(alert->object())->reject();
          return false;
        }
        Box.Caption = alert->text(QAccessible::Name);
        Box.Text = alert->text(QAccessible::Value);
        QAccessibleInterface* ok = FindAccessible(alert, QAccessible::PushButton, QStringLiteral("OK"));
        if (ok != nullptr && ok->actionInterface() != nullptr) {
          ok->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
          Box.ClosedByOK = true;
        }
        pressed = alert->object();
        since_press.start();
        return false;
      },
      TimeoutMs);
}

class AccessibleToolAgainstSimulator : public ::testing::Test {
 protected:
  void TearDown() override { DestroyApplicationObjects(); }

  test::TSimProcess Sim;
};

TEST_F(AccessibleToolAgainstSimulator, ReadsAStationThroughTheNamedTree) {
  ASSERT_TRUE(Sim.Start({"--no-pacing"}));
  StopLog = false;
  CreateApplicationObjects();
  FormMain->show();
  QAccessibleInterface* main = AccessibleOf(FormMain);

  // The port is typed into the port box, found by its name.
  QAccessibleInterface* port = FindAccessible(main, QAccessible::EditableText, "Select serial COM port");
  ASSERT_NE(port, nullptr);
  ASSERT_NE(port->editableTextInterface(), nullptr);
  const int typed = port->textInterface()->characterCount();
  port->editableTextInterface()->replaceText(0, typed, Sim.PtyPath());
  EXPECT_EQ(port->text(QAccessible::Value), Sim.PtyPath());

  QAccessibleInterface* connect = FindAccessible(main, QAccessible::PushButton, "Connect");
  ASSERT_NE(connect, nullptr);
  connect->actionInterface()->doAction(QAccessibleActionInterface::pressAction());

  TReadBox box;
  ASSERT_TRUE(ReadAndCloseMessage(box, 15000));
  EXPECT_EQ(box.Caption, "Information");
  EXPECT_EQ(box.Text, "AtoN reading OK !");
  EXPECT_TRUE(box.ClosedByOK);

  // What was read, as the tree tells it.
  QAccessibleInterface* mmsi = FindAccessible(main, QAccessible::EditableText, "MMSI");
  ASSERT_NE(mmsi, nullptr);
  EXPECT_EQ(mmsi->text(QAccessible::Value), "992111111");
  QAccessibleInterface* type = FindAccessible(main, QAccessible::EditableText, "Type");
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->text(QAccessible::Value), "1: Reference point");
  EXPECT_NE(FindAccessible(main, QAccessible::StaticText, "Connected"), nullptr);
  EXPECT_NE(FindAccessible(main, QAccessible::StaticText, "75%, 12.30V"), nullptr);
  QAccessibleInterface* battery = FindAccessible(main, QAccessible::Graphic, "Battery");
  ASSERT_NE(battery, nullptr);
  EXPECT_EQ(battery->text(QAccessible::Description), "Battery 75 %");
}

}  // namespace
}  // namespace tidewren
