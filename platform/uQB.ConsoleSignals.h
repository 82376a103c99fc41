// Ctrl-C (and SIGTERM on Linux, Ctrl-Break and a closed console window on Windows) reach the event loop
// as a call on its own thread. The system's handler only notes the signal and wakes the loop; what a
// cancel means is decided there, between two sends, so no send is cut short. A prompt blocked in
// ReadHiddenLine gives up on it.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace tidewren {

class TConsoleSignals : public QObject {
  Q_OBJECT

 public:
  explicit TConsoleSignals(QObject* Parent = nullptr);
  ~TConsoleSignals() override;

  // Installs the handlers; one object at a time. Needs the application object (the event loop's).
  bool Install(QString& AError);
  // Called on the event loop for every signal received, with SIGINT or SIGTERM as the number.
  void SetOnSignal(std::function<void(int ASignal)> Value) { FOnSignal = std::move(Value); }
  // True once a signal has arrived, for code that runs before the event loop.
  static bool Received();

 private:
  Q_INVOKABLE void Deliver();

  // What wakes the loop on this system, when it needs an object for that.
  std::unique_ptr<QObject> FWaker;
  bool FInstalled = false;
  std::function<void(int)> FOnSignal;
};

}  // namespace tidewren
