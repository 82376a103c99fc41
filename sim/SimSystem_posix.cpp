#include <QFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/SimServer.h"
#include "sim/SimSystem.h"

namespace tidewren {

namespace {

int gSignalPipe[2] = {-1, -1};

// What the handler tells the loop: end the run, or pull the adapter out and plug it in again.
constexpr char kQuitByte = 1;
constexpr char kReplugByte = 2;

void OnSignal(int ASignal) {
  const int saved = errno;
  const char byte = ASignal == SIGUSR1 ? kReplugByte : kQuitByte;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

QString ErrnoText(const char* AWhat) {
  return QStringLiteral("%1: %2").arg(AWhat, std::strerror(errno));
}

class TSimPtyWire final : public TSimWire {
 public:
  ~TSimPtyWire() override;
  bool Open(const QString& ALinkPath, QString& AError);

  QString PortName() const override { return FPortName; }
  qint64 Read(char* AData, qint64 ASize, QString& AError) override;
  qint64 Write(const char* AData, qint64 ASize) override;
  void SetWatching(bool AOn) override {
    if (FNotifier) FNotifier->setEnabled(AOn);
  }
  bool Watching() const override { return FNotifier && FNotifier->isEnabled(); }

 private:
  int FMaster = -1;
  int FSlave = -1;
  QString FPortName;
  QString FLinkMade;
  std::unique_ptr<QSocketNotifier> FNotifier;
};

TSimPtyWire::~TSimPtyWire() {
  FNotifier.reset();
  if (FMaster >= 0) ::close(FMaster);
  if (FSlave >= 0) ::close(FSlave);
  if (!FLinkMade.isEmpty()) {
    // Only remove the link if it still points at our device; another run may have taken the path.
    const QByteArray link = QFile::encodeName(FLinkMade);
    char target[4096];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target);
    if (n > 0 && QFile::decodeName(QByteArray(target, static_cast<qsizetype>(n))) == FPortName)
      ::unlink(link.constData());
  }
}

bool TSimPtyWire::Open(const QString& ALinkPath, QString& AError) {
  FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (FMaster < 0) {
    AError = ErrnoText("posix_openpt");
    return false;
  }
  const char* name = nullptr;
  if (::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0 || (name = ::ptsname(FMaster)) == nullptr) {
    AError = ErrnoText("grantpt/unlockpt/ptsname");
    return false;
  }
  FPortName = QString::fromLocal8Bit(name);
  // Holding the tool's side open ourselves keeps the master from reading EIO each time the tool closes
  // the port, which it does between sessions.
  FSlave = ::open(name, O_RDWR | O_NOCTTY);
  if (FSlave < 0) {
    AError = ErrnoText("open slave");
    return false;
  }
  termios tio{};
  if (::tcgetattr(FSlave, &tio) == 0) {
    // Raw, so that neither side's line discipline rewrites CR, LF or echoes anything back.
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B19200);
    ::cfsetospeed(&tio, B19200);
    ::tcsetattr(FSlave, TCSANOW, &tio);
  }
  const int flags = ::fcntl(FMaster, F_GETFL);
  if (flags < 0 || ::fcntl(FMaster, F_SETFL, flags | O_NONBLOCK) < 0) {
    AError = ErrnoText("fcntl");
    return false;
  }

  if (!ALinkPath.isEmpty()) {
    const QByteArray link = QFile::encodeName(ALinkPath);
    struct stat st {};
    // A link left by a killed run is replaced; anything else at that path is not ours to remove.
    if (::lstat(link.constData(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        AError = QStringLiteral("--link: %1 exists and is not a symbolic link").arg(ALinkPath);
        return false;
      }
      ::unlink(link.constData());
    }
    if (::symlink(name, link.constData()) != 0) {
      AError = ErrnoText("symlink");
      return false;
    }
    FLinkMade = ALinkPath;
  }

  FNotifier = std::make_unique<QSocketNotifier>(FMaster, QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, FNotifier.get(), [this] { Readable(); });
  return true;
}

qint64 TSimPtyWire::Read(char* AData, qint64 ASize, QString& AError) {
  for (;;) {
    const ssize_t n = ::read(FMaster, AData, static_cast<std::size_t>(ASize));
    if (n > 0) return n;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return 0;
    // Cannot happen while we hold the tool's side open.
    AError = QStringLiteral("reading the pseudo-terminal failed: %1")
                 .arg(n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("end of file"));
    return -1;
  }
}

qint64 TSimPtyWire::Write(const char* AData, qint64 ASize) {
  // Short or refused (EAGAIN) when the tool's input queue is full.
  const ssize_t n = ::write(FMaster, AData, static_cast<std::size_t>(ASize));
  return n > 0 ? n : 0;
}

}  // namespace

bool Sim_HasPseudoTerminal() {
  return true;
}

std::unique_ptr<TSimWire> Sim_OpenPseudoTerminal(const QString& ALinkPath, QString& AError) {
  auto wire = std::make_unique<TSimPtyWire>();
  if (!wire->Open(ALinkPath, AError)) return nullptr;
  return wire;
}

bool Sim_InstallSignalHandlers(TSimServer& AServer, QString& AError) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) {
    AError = ErrnoText("socketpair");
    return false;
  }
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &AServer);
  QObject::connect(notifier, &QSocketNotifier::activated, &AServer, [&AServer, notifier] {
    char byte = 0;
    [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], &byte, 1);
    if (byte == kReplugByte) {
      AServer.Replug();
      return;
    }
    notifier->setEnabled(false);
    AServer.Quit(0);
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) ::sigaction(sig, &sa, nullptr);
  // A closed standard output must not kill the run; the pseudo-terminal never raises SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

void Sim_WatchStdin(TSimServer& AServer) {
  if (::fcntl(STDIN_FILENO, F_GETFD) < 0) return;
  auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &AServer);
  QObject::connect(notifier, &QSocketNotifier::activated, &AServer, [&AServer, notifier] {
    char buf[256];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      notifier->setEnabled(false);
      AServer.Quit(0);
    }
  });
}

}  // namespace tidewren
