#include "link/uQB.PortWatch.h"

namespace tidewren {

TPortWatch::TPortWatch(QObject* Parent) : QObject(Parent), FIdentify(PortIdentity), FFind(ReturnedPort) {
  FTimer.setInterval(LookIntervalMs);
  connect(&FTimer, &QTimer::timeout, this, &TPortWatch::Look);
}

void TPortWatch::SetSystem(TIdentify AIdentify, TFind AFind) {
  FIdentify = std::move(AIdentify);
  FFind = std::move(AFind);
}

void TPortWatch::Opened(const QString& APath) {
  FTimer.stop();
  FIdentity = FIdentify(APath);
}

bool TPortWatch::Lost(bool AEnabled) {
  FTimer.stop();
  if (!AEnabled || !FIdentity.Watchable()) return false;
  FTimer.start();
  return true;
}

void TPortWatch::Stop() {
  FTimer.stop();
  FIdentity = TPortIdentity();
}

void TPortWatch::Look() {
  if (!Watching()) return;
  // Busy: the device may well be back, but the read waits for what runs (or for the firmware window
  // that has the link) to end; the next look after that takes it.
  if (FMayOpen && !FMayOpen()) return;
  const QString Path = FFind(FIdentity);
  if (Path.isEmpty() || !FOpen) return;
  // A port that would not open yet is looked at again; one that opened is the window's.
  FTimer.stop();
  if (!FOpen(Path)) FTimer.start();
}

}  // namespace tidewren
