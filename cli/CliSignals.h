// Ctrl-C and SIGTERM reach the event loop through a self-pipe. The handler only notes the signal and
// writes one byte; what a cancel means is decided on the loop, between two sends, so no send is cut short.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <functional>

namespace tidewren {

class TCliSignals : public QObject {
  Q_OBJECT

 public:
  explicit TCliSignals(QObject* Parent = nullptr);
  ~TCliSignals() override;

  // Installs the handlers for SIGINT and SIGTERM. A blocking read interrupted by them returns EINTR
  // rather than going on, so a prompt can give up.
  bool Install(QString& AError);
  // Called on the event loop for every signal received.
  void SetOnSignal(std::function<void(int ASignal)> Value) { FOnSignal = std::move(Value); }
  // True once a signal has arrived, for code that runs before the event loop.
  static bool Received();

 private:
  void Drain();

  QSocketNotifier* FNotifier = nullptr;
  bool FInstalled = false;
  std::function<void(int)> FOnSignal;
};

}  // namespace tidewren
