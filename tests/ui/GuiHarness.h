// Helpers for driving the windows in a test: message boxes are noted and closed as they appear, so no
// test is ever left waiting on a modal box, and every wait is bounded.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

#include "tests/link/QtWait.h"
#include "ui/UnitMain.h"
#include "ui/UnitTerminal.h"

namespace tidewren::test {

struct TSeenBox {
  QString Caption;
  QString Text;
  QMessageBox::Icon Icon;
  int Buttons;
};

// While it lives, every message box that shows is written down and closed with its OK button, also
// when it opens inside a handler the test called directly.
class TBoxCloser {
 public:
  TBoxCloser() {
    FTimer.setInterval(5);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start();
  }

  // Called with the box before it is closed (for a picture of it, say).
  std::function<void(QMessageBox*)> OnBox;
  std::vector<TSeenBox> Seen;
  // A question (a box without OK) is answered with this when the box offers it, and rejected otherwise,
  // which takes its safe default.
  QMessageBox::StandardButton Answer = QMessageBox::NoButton;
  // A button of the box with this caption is pressed before any other, when the box has one.
  QString Press;

  bool WaitFor(std::size_t Count, int TimeoutMs) {
    return WaitUntil([&] { return Seen.size() >= Count; }, TimeoutMs);
  }

 private:
  void Poll() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box == nullptr || !box->isVisible()) continue;
      Seen.push_back({box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size())});
      if (OnBox) OnBox(box);
      QAbstractButton* ok = box->button(QMessageBox::Ok);
      QAbstractButton* answer = Answer != QMessageBox::NoButton ? box->button(Answer) : nullptr;
      QAbstractButton* pressed = nullptr;
      for (QAbstractButton* button : box->buttons())
        if (!Press.isEmpty() && button->text() == Press) pressed = button;
      if (pressed != nullptr) {
        pressed->click();
      } else if (ok != nullptr) {
        ok->click();
      } else if (answer != nullptr) {
        answer->click();
      } else {
        box->reject();
      }
    }
  }

  QTimer FTimer;
};

// While it lives, TIDEWREN_HOME names AFolder (a null QString unsets it), so the settings and the unit
// register are the test's own whatever ran before in the process; afterwards it is as it was.
class TScopedHome {
 public:
  explicit TScopedHome(const QString& AFolder)
      : FWasSet(qEnvironmentVariableIsSet("TIDEWREN_HOME")), FBefore(qgetenv("TIDEWREN_HOME")) {
    if (AFolder.isNull())
      qunsetenv("TIDEWREN_HOME");
    else
      qputenv("TIDEWREN_HOME", AFolder.toLocal8Bit());
  }
  ~TScopedHome() {
    if (FWasSet)
      qputenv("TIDEWREN_HOME", FBefore);
    else
      qunsetenv("TIDEWREN_HOME");
  }
  TScopedHome(const TScopedHome&) = delete;
  TScopedHome& operator=(const TScopedHome&) = delete;

 private:
  bool FWasSet;
  QByteArray FBefore;
};

// Makes the windows as the program does at start, offers APort in the port box and presses Connect: the
// read then runs as the user's would.
inline void ConnectWindowsTo(const QString& APort) {
  StopLog = false;
  CreateApplicationObjects();
  FormMain->SetExtraPorts({APort});
  FormMain->show();
  FormMain->BitBtn_Connect->click();
}

}  // namespace tidewren::test
