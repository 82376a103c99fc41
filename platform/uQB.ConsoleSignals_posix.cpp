/*
 * Turns SIGINT and SIGTERM into a call on the event loop. The signal handler stores the number and
 * writes a byte to one end of a socket pair; a notifier on the other end wakes the loop, which
 * empties the socket and calls Deliver. This state is global because a signal handler is given no
 * object.
 */
#include "platform/uQB.ConsoleSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace tidewren {

namespace {

int gPipe[2] = {-1, -1};
volatile std::sig_atomic_t gLastSignal = 0;
struct sigaction gOldInt {};
struct sigaction gOldTerm {};

void OnSignal(int ASignal) {
  // write() may change errno under the code that was interrupted.
  const int saved = errno;
  gLastSignal = ASignal;
  const char byte = static_cast<char>(ASignal);
  // A full pipe already holds a wake-up; losing this byte loses nothing.
  [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TConsoleSignals::TConsoleSignals(QObject* Parent) : QObject(Parent) {}

TConsoleSignals::~TConsoleSignals() {
  if (!FInstalled) return;
  ::sigaction(SIGINT, &gOldInt, nullptr);
  ::sigaction(SIGTERM, &gOldTerm, nullptr);
  // The notifier goes before its descriptor is closed, and after the old signal handlers are back.
  FWaker.reset();
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

bool TConsoleSignals::Install(QString& AError) {
  if (FInstalled) return true;
  // Non-blocking, so the signal handler cannot stall on a full socket and the draining read ends
  // on an empty one.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gPipe) != 0) {
    AError = QStringLiteral("socketpair: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: the access-code prompt blocks in read() and must see Ctrl-C.
  action.sa_flags = 0;
  ::sigaction(SIGINT, &action, &gOldInt);
  ::sigaction(SIGTERM, &action, &gOldTerm);
  FInstalled = true;
  auto Notifier = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
  connect(Notifier.get(), &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    // Signals that pile up are drained together and give one call, with the latest number.
    while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
    }
    Deliver();
  });
  FWaker = std::move(Notifier);
  return true;
}

bool TConsoleSignals::Received() {
  return gLastSignal != 0;
}

void TConsoleSignals::Deliver() {
  if (FOnSignal) FOnSignal(static_cast<int>(gLastSignal));
}

}  // namespace tidewren
