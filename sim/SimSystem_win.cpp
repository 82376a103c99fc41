#include <windows.h>

#include <QObject>

#include <thread>

#include "sim/SimServer.h"
#include "sim/SimSystem.h"

namespace tidewren {

namespace {

// Ctrl-C and the end of standard input are noticed on threads of their own (the console's handler
// thread, our reader). They reach the server through a child of it that lives on the server's thread:
// under this lock they post it a call, which ends the run there; its destructor takes the same lock, so
// nothing is posted to an object being destroyed. An SRW lock needs no construction or destruction that
// could race with those threads.
SRWLOCK gLock = SRWLOCK_INIT;
class TSimQuitter;
TSimQuitter* gQuitter = nullptr;

class TSimQuitter final : public QObject {
 public:
  explicit TSimQuitter(TSimServer& AServer) : QObject(&AServer), FServer(AServer) {}
  ~TSimQuitter() override {
    AcquireSRWLockExclusive(&gLock);
    if (gQuitter == this) gQuitter = nullptr;
    ReleaseSRWLockExclusive(&gLock);
  }

  // A posted call runs on the loop, never inside the server's destructor: the server is whole there.
  void Post() {
    QMetaObject::invokeMethod(
        this, [this] { FServer.Quit(0); }, Qt::QueuedConnection);
  }

 private:
  TSimServer& FServer;
};

void QuitServer() {
  AcquireSRWLockShared(&gLock);
  if (gQuitter) gQuitter->Post();
  ReleaseSRWLockShared(&gLock);
}

void Attach(TSimServer& AServer) {
  AcquireSRWLockExclusive(&gLock);
  if (gQuitter == nullptr) gQuitter = new TSimQuitter(AServer);
  ReleaseSRWLockExclusive(&gLock);
}

BOOL WINAPI OnConsoleEvent(DWORD AEvent) {
  // A closed console window or a logoff is left to Windows' own handler, which ends the process at once:
  // every state file is already whole, and the port closes with the process.
  if (AEvent != CTRL_C_EVENT && AEvent != CTRL_BREAK_EVENT) return FALSE;
  QuitServer();
  return TRUE;
}

}  // namespace

bool Sim_HasPseudoTerminal() {
  return false;
}

std::unique_ptr<TSimWire> Sim_OpenPseudoTerminal(const QString&, QString& AError) {
  AError = QStringLiteral(
      "Windows has no pseudo-terminals: give --serial-port COMn, one end of a null-modem pair (a com0com "
      "virtual pair, or two serial adapters joined by a null-modem cable), and connect Tidewren to the "
      "other end");
  return nullptr;
}

bool Sim_InstallSignalHandlers(TSimServer& AServer, QString& AError) {
  Attach(AServer);
  if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
    AError = QStringLiteral("SetConsoleCtrlHandler failed (error %1)").arg(GetLastError());
    return false;
  }
  return true;
}

void Sim_WatchStdin(TSimServer& AServer) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return;
  Attach(AServer);
  // A console handle or a pipe cannot be watched from the event loop (QSocketNotifier takes sockets
  // only), so a thread blocks in ReadFile instead. It is never joined: a read of the console cannot be
  // called off, and the process's end ends the thread. Ctrl-Z, Enter on a console reads as nothing or as
  // the byte 0x1A itself, depending on the console; a pipe fails with ERROR_BROKEN_PIPE once its writer
  // has closed it. Any of them ends the run.
  std::thread([input] {
    char buffer[256];
    DWORD count = 0;
    while (ReadFile(input, buffer, sizeof buffer, &count, nullptr) && count > 0 && buffer[0] != '\x1a') {
    }
    QuitServer();
  }).detach();
}

}  // namespace tidewren
