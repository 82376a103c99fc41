#include "ui/uQB.WindowPlace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "settings/uQB.Settings.h"

namespace tidewren {

namespace {

// Apart enough that the two frames read as two windows.
constexpr int kGap = 8;

// Watches its window: places it at its first showing and keeps where it stands.
class TWindowPlace : public QObject {
 public:
  TWindowPlace(QWidget* AWindow, QWidget* AParent) : QObject(AWindow), FWindow(AWindow), FParent(AParent) {
    AWindow->installEventFilter(this);
    // A window still open at the end gets no hide event before it is destroyed.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
      if (FWindow->isVisible()) Keep();
    });
  }

 protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
    if (AWatched == FWindow) {
      if (AEvent->type() == QEvent::Show && !FPlaced) {
        FPlaced = true;
        Place();
      } else if (AEvent->type() == QEvent::Hide && FPlaced) {
        Keep();
      }
    }
    return QObject::eventFilter(AWatched, AEvent);
  }

 private:
  void Place() {
    if (FWindow->restoreGeometry(WindowPlace(FWindow->objectName()))) return;
    if (!FParent) return;
    const QScreen* screen = FParent->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // Before its first showing the window's frame is not known yet; the parent's frame says how much the
    // window system adds around it.
    const QSize decoration = FParent->frameGeometry().size() - FParent->geometry().size();
    const QSize frame = FWindow->size() + decoration;
    FWindow->move(BesidePosition(FParent->frameGeometry(), frame, screen->availableGeometry()));
  }

  void Keep() { SetWindowPlace(FWindow->objectName(), FWindow->saveGeometry()); }

  QWidget* FWindow;
  QPointer<QWidget> FParent;
  bool FPlaced = false;
};

}  // namespace

void PlaceBesideParent(QWidget* AWindow, QWidget* AParent) {
  new TWindowPlace(AWindow, AParent);
}

QPoint BesidePosition(const QRect& AParent, const QSize& AFrame, const QRect& AArea) {
  QPoint at(AParent.right() + 1 + kGap, AParent.top());
  if (at.x() + AFrame.width() > AArea.right() + 1) {
    at.setX(AParent.left() - kGap - AFrame.width());
    if (at.x() < AArea.left()) at = AParent.center() - QPoint(AFrame.width() / 2, AFrame.height() / 2);
  }
  at.setX(std::max(AArea.left(), std::min(at.x(), AArea.right() + 1 - AFrame.width())));
  at.setY(std::max(AArea.top(), std::min(at.y(), AArea.bottom() + 1 - AFrame.height())));
  return at;
}

}  // namespace tidewren
