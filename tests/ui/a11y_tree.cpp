// Prints the tool's windows as a screen reader finds them: the accessibility tree of each window, one
// node a line (role, "name", value, description, states, actions), then its tab order. Hidden nodes are
// left out, as a screen reader leaves them out.
// Usage: tidewren_a11y_tree [--read] [main|terminal|air|password|firmware ...]   (default: all five)
//   --read  connect to tidewren-sim first, so the fields show a station's values
#include <QAccessible>
#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <cstdio>

#include "tests/e2e/SimHarness.h"
#include "tests/ui/A11yHarness.h"
#include "tests/ui/GuiHarness.h"
#include "ui/UnitAir.h"
#include "ui/UnitBootL.h"
#include "ui/UnitMain.h"
#include "ui/UnitReset.h"
#include "ui/UnitTerminal.h"

using namespace tidewren;

namespace {

void PrintTree(QWidget* Window) {
  test::WalkAccessible(test::AccessibleOf(Window), [](QAccessibleInterface* Iface, int Depth) {
    if (Iface->state().invisible) return false;
    std::printf("%*s%s\n", Depth * 2, "", qPrintable(test::DescribeAccessible(Iface)));
    return true;
  });
}

// Where Tab goes, from the window on, as far as the chain comes round.
void PrintTabOrder(QWidget* Window) {
  QStringList order;
  QWidget* widget = Window;
  for (int guard = 0; guard < 200; ++guard) {
    widget = widget->nextInFocusChain();
    if (widget == Window) break;
    if (!widget->isVisible() || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus)) continue;
    // A drop-down's edit field passes its focus on to the drop-down.
    if (widget->window() != Window || widget->focusProxy() != nullptr) continue;
    QAccessibleInterface* iface = test::AccessibleOf(widget);
    const QString name = iface ? test::SpokenName(iface) : QString();
    order << QStringLiteral("%1 \"%2\"").arg(iface ? test::RoleName(iface->role()) : QString(), name);
  }
  std::printf("Tab order: %s\n\n", qPrintable(order.join(QStringLiteral(" -> "))));
}

void Print(QWidget* Window) {
  PrintTree(Window);
  PrintTabOrder(Window);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QAccessible::setActive(true);

  bool read = false;
  QStringList windows;
  for (const QString& argument : app.arguments().mid(1)) {
    if (argument == QLatin1String("--read")) {
      read = true;
    } else if (QStringList{"main", "terminal", "air", "password", "firmware"}.contains(argument)) {
      windows << argument;
    } else {
      std::fprintf(stderr, "usage: %s [--read] [main|terminal|air|password|firmware ...]\n", argv[0]);
      return 2;
    }
  }
  if (windows.isEmpty()) windows = {"main", "terminal", "air", "password", "firmware"};

  test::TSimProcess sim;
  test::TBoxCloser boxes;
  CreateApplicationObjects();
  if (read) {
    if (!sim.Start({QStringLiteral("--no-pacing")})) {
      std::fprintf(stderr, "the simulator did not start\n");
      return 1;
    }
    FormMain->SetExtraPorts({sim.PtyPath()});
  }
  FormMain->show();
  if (read) {
    FormMain->BitBtn_ConnectClick();
    if (!boxes.WaitFor(1, 15000)) {
      std::fprintf(stderr, "no result after the read\n");
      return 1;
    }
  }

  for (const QString& window : windows) {
    if (window == QLatin1String("main")) {
      Print(FormMain);
    } else if (window == QLatin1String("terminal")) {
      FormTerminal->show();
      Print(FormTerminal);
      FormTerminal->hide();
    } else if (window == QLatin1String("air")) {
      FormAir->show();
      Print(FormAir);
      FormAir->hide();
    } else if (window == QLatin1String("password")) {
      QTimer::singleShot(0, [] {
        Print(FormReset);
        FormReset->reject();
      });
      FormMain->Shape_PassWordMouseDown();
    } else {
      // The service tab shows as it does in service mode. Without a read the port is closed, and the
      // window would close at once: it is opened as Update opens it, with the port counted as open.
      FormMain->ServiceAccessGranted();
      QTimer::singleShot(0, [] {
        Print(Form_BootL);
        Form_BootL->PageControl2->setCurrentWidget(Form_BootL->TabSheet_Config);
        std::printf("-- with the tab \"Config\" open:\n");
        Print(Form_BootL);
        Form_BootL->PageControl2->setCurrentWidget(Form_BootL->TabSheet3);
        Form_BootL->reject();
      });
      if (read) {
        FormMain->Update1Click();
      } else {
        Form_BootL->SetProductName(QLatin1String(PROD_NAME));
        Form_BootL->SetCOM_PortIsOpen(true);
        Form_BootL->SetShowConfig(FormMain->Super_User());
        Form_BootL->exec();
      }
    }
  }
  DestroyApplicationObjects();
  return 0;
}
