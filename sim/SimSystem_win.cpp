#include <windows.h>

#include <QObject>

#include <thread>

#include "sim/SimServer.h"
#include "sim/SimSystem.h"

namespace tidewren {

namespace {

// Ctrl-C and the end of standard input are noticed on threads of their own (the console's handler
// thread, our reader). They reach the server only through its Quit, which posts a call to the event
// loop, and only under this lock, which the server's going away takes too, so nothing is posted to a
// server being destroyed. An SRW lock needs no construction or destruction that could race with them.
SRWLOCK gLock = SRWLOCK_INIT;
TSimServer* gServer = nullptr;

void QuitServer() {
  AcquireSRWLockShared(&gLock);
  if (gServer) gServer->Quit(0);
  ReleaseSRWLockShared(&gLock);
}

// Clears the server's address when the server goes, as a child of it.
class TSimServerGuard final : public QObject {
 public:
  explicit TSimServerGuard(TSimServer& AServer) : QObject(&AServer) {
    AcquireSRWLockExclusive(&gLock);
    gServer = &AServer;
    ReleaseSRWLockExclusive(&gLock);
  }
  ~TSimServerGuard() override {
    AcquireSRWLockExclusive(&gLock);
    gServer = nullptr;
    ReleaseSRWLockExclusive(&gLock);
  }
};

void Guard(TSimServer& AServer) {
  if (AServer.findChild<TSimServerGuard*>(QString(), Qt::FindDirectChildrenOnly) == nullptr)
    new TSimServerGuard(AServer);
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
  Guard(AServer);
  if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
    AError = QStringLiteral("SetConsoleCtrlHandler failed (error %1)").arg(GetLastError());
    return false;
  }
  return true;
}

void Sim_WatchStdin(TSimServer& AServer) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return;
  Guard(AServer);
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
