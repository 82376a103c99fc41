#include "platform/uQB.ConsoleSignals.h"

#include <windows.h>

#include <QMetaObject>
#include <atomic>
#include <csignal>

namespace tidewren {

namespace {

std::atomic<int> gLastSignal{0};
// The handler runs on a thread Windows starts for it. It reads the receiver under this lock, and the
// receiver's destructor clears it under the same lock, so an event is never posted to an object being
// destroyed; an SRW lock needs no construction or destruction that could race with that thread.
SRWLOCK gLock = SRWLOCK_INIT;
TConsoleSignals* gReceiver = nullptr;

void Post(int ASignal) {
  gLastSignal = ASignal;
  AcquireSRWLockShared(&gLock);
  // Posting is the one thing Qt allows from any thread; the call runs on the receiver's own.
  if (gReceiver) QMetaObject::invokeMethod(gReceiver, "Deliver", Qt::QueuedConnection);
  ReleaseSRWLockShared(&gLock);
}

BOOL WINAPI OnConsoleEvent(DWORD AEvent) {
  switch (AEvent) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      Post(SIGINT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      Post(SIGTERM);
      // Windows ends the process as soon as this returns (or after five seconds). Waiting here lets
      // the loop finish the run cleanly; the process's exit ends this thread.
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

TConsoleSignals::TConsoleSignals(QObject* Parent) : QObject(Parent) {}

TConsoleSignals::~TConsoleSignals() {
  if (!FInstalled) return;
  AcquireSRWLockExclusive(&gLock);
  gReceiver = nullptr;
  ReleaseSRWLockExclusive(&gLock);
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

bool TConsoleSignals::Install(QString& AError) {
  if (FInstalled) return true;
  AcquireSRWLockExclusive(&gLock);
  gReceiver = this;
  ReleaseSRWLockExclusive(&gLock);
  if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
    AcquireSRWLockExclusive(&gLock);
    gReceiver = nullptr;
    ReleaseSRWLockExclusive(&gLock);
    AError = QStringLiteral("SetConsoleCtrlHandler failed (error %1)").arg(GetLastError());
    return false;
  }
  FInstalled = true;
  return true;
}

bool TConsoleSignals::Received() {
  return gLastSignal != 0;
}

void TConsoleSignals::Deliver() {
  if (FOnSignal) FOnSignal(gLastSignal);
}

}  // namespace tidewren
