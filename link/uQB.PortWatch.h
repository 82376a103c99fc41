// Watches for the device of a lost port to come back, so the window can open it again by itself. While
// armed it asks, once a second, whether the device is back and whether the window may open it now; it
// never opens anything itself and never waits on a device, so a missing adapter costs the window a
// port listing a second. The command-line tool has none: a script is told of the loss and decides.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "platform/uQB.PortReturn.h"

namespace tidewren {

class TPortWatch : public QObject {
  Q_OBJECT

 public:
  // What the system says of a port; the platform's by default, fakes in the tests.
  using TIdentify = std::function<TPortIdentity(const QString& APath)>;
  using TFind = std::function<QString(const TPortIdentity& AIdentity)>;
  // Whether the window could open the port and read now: nothing runs and nobody else holds the link.
  using TMayOpen = std::function<bool()>;
  // Opens APath and starts the read; false when the port would not open yet (udev may not have set
  // its permissions), to be tried again on the next look.
  using TOpen = std::function<bool(const QString& APath)>;

  static constexpr int LookIntervalMs = 1000;

  explicit TPortWatch(QObject* Parent = nullptr);

  void SetSystem(TIdentify AIdentify, TFind AFind);
  void SetMayOpen(TMayOpen Value) { FMayOpen = std::move(Value); }
  void SetOpen(TOpen Value) { FOpen = std::move(Value); }

  // The port at APath is open: its device is known from now on, and any watch ends.
  void Opened(const QString& APath);
  // The open port failed under us. Watches for its device when AEnabled and the device can be known
  // again; true when it does.
  bool Lost(bool AEnabled);
  // The technician chose otherwise (Disconnect, another port): no watch, and nothing known.
  void Stop();

  bool Watching() const { return FTimer.isActive(); }
  // The name the port was opened by, for the words the window shows.
  const QString& PortPath() const { return FIdentity.Path; }

  // One look, as the timer takes it; the tests call it in place of waiting.
  void Look();

 private:
  QTimer FTimer;
  TPortIdentity FIdentity;
  TIdentify FIdentify;
  TFind FFind;
  TMayOpen FMayOpen;
  TOpen FOpen;
};

}  // namespace tidewren
