#include "sim/SimServer.h"

#include "codec/uQB.NMEA_Codec_AtoN.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tidewren {

namespace {

// Received lines waiting for their wire time; past this the master is not read until they drain, which
// pushes back on a peer that writes faster than the simulated line could carry.
constexpr std::size_t kRxBacklogLimit = 64 * 1024;
// Nor is it read further ahead of the simulated wire than this, so a flood waits in the kernel's buffer
// and the writer feels the line's real rate.
constexpr double kRxAheadMs = 200;
// Bytes waiting to be sent; replies beyond it are dropped (the peer is not reading).
constexpr std::size_t kTxBacklogLimit = 1024 * 1024;
// Paced writes go out in slices on this period, sized to the rate.
constexpr int kWritePeriodMs = 5;
constexpr std::size_t kLongLineBytes = 1500;

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

QString ErrnoText(const char* AWhat) {
  return QStringLiteral("%1: %2").arg(AWhat, std::strerror(errno));
}

}  // namespace

TSimServer::TSimServer(TSimOptions AOptions, QObject* AParent)
    : QObject(AParent),
      FOptions(std::move(AOptions)),
      FStation(FOptions.Values, FOptions.Faults, FOptions.Boot) {
  FPumpTimer.setSingleShot(true);
  FPumpTimer.setTimerType(Qt::PreciseTimer);
  connect(&FPumpTimer, &QTimer::timeout, this, &TSimServer::Pump);
  FWriteTimer.setSingleShot(true);
  FWriteTimer.setTimerType(Qt::PreciseTimer);
  connect(&FWriteTimer, &QTimer::timeout, this, &TSimServer::WriteSome);
  FBootWindow.setSingleShot(true);
  connect(&FBootWindow, &QTimer::timeout, this, [this] { FStation.CloseBootWindow(); });
  if (FOptions.Pacing) FByteMs = 10.0 * 1000.0 / FOptions.Baud;  // 8N1: start, 8 data and stop bit
}

TSimServer::~TSimServer() {
  ClosePty();
}

bool TSimServer::Start(QString& AError) {
  FClock.start();
  FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (FMaster < 0) {
    AError = ErrnoText("posix_openpt");
    return false;
  }
  const char* name = nullptr;
  if (::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0 || (name = ::ptsname(FMaster)) == nullptr) {
    AError = ErrnoText("grantpt/unlockpt/ptsname");
    ClosePty();
    return false;
  }
  FPortName = QString::fromLocal8Bit(name);
  // Holding the tool's side open ourselves keeps the master from reading EIO each time the tool closes
  // the port, which it does between sessions.
  FSlave = ::open(name, O_RDWR | O_NOCTTY);
  if (FSlave < 0) {
    AError = ErrnoText("open slave");
    ClosePty();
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
    ClosePty();
    return false;
  }

  if (!FOptions.LinkPath.isEmpty()) {
    const QByteArray link = QFile::encodeName(FOptions.LinkPath);
    struct stat st {};
    // A link left by a killed run is replaced; anything else at that path is not ours to remove.
    if (::lstat(link.constData(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        AError = QStringLiteral("--link: %1 exists and is not a symbolic link").arg(FOptions.LinkPath);
        ClosePty();
        return false;
      }
      ::unlink(link.constData());
    }
    if (::symlink(name, link.constData()) != 0) {
      AError = ErrnoText("symlink");
      ClosePty();
      return false;
    }
    FLinkMade = FOptions.LinkPath;
  }

  if (!FOptions.TranscriptPath.isEmpty()) {
    FTranscript.setFileName(FOptions.TranscriptPath);
    if (!FTranscript.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      AError = QStringLiteral("--transcript: %1").arg(FTranscript.errorString());
      ClosePty();
      return false;
    }
  }

  FMasterNotifier = new QSocketNotifier(FMaster, QSocketNotifier::Read, this);
  connect(FMasterNotifier, &QSocketNotifier::activated, this, &TSimServer::ReadMaster);

  if (!FOptions.IgnoreStdin && ::fcntl(STDIN_FILENO, F_GETFD) >= 0) {
    FStdinNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(FStdinNotifier, &QSocketNotifier::activated, this, [this] {
      char buf[256];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        FStdinNotifier->setEnabled(false);
        Quit(0);
      }
    });
  }

  WriteState();
  return true;
}

void TSimServer::Quit(int ACode) {
  QMetaObject::invokeMethod(
      this, [ACode] { QCoreApplication::exit(ACode); }, Qt::QueuedConnection);
}

void TSimServer::ClosePty() {
  delete FMasterNotifier;
  FMasterNotifier = nullptr;
  if (FMaster >= 0) ::close(FMaster);
  if (FSlave >= 0) ::close(FSlave);
  FMaster = FSlave = -1;
  if (!FLinkMade.isEmpty()) {
    // Only remove the link if it still points at our device; another run may have taken the path.
    const QByteArray link = QFile::encodeName(FLinkMade);
    char target[4096];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target);
    if (n > 0 && QFile::decodeName(QByteArray(target, static_cast<qsizetype>(n))) == FPortName)
      ::unlink(link.constData());
    FLinkMade.clear();
  }
}

void TSimServer::ReadMaster() {
  char buf[4096];
  for (;;) {
    if (FRxQueuedBytes >= kRxBacklogLimit || FRxBusyUntil - Now() > kRxAheadMs) {
      FMasterNotifier->setEnabled(false);
      break;
    }
    const ssize_t n = ::read(FMaster, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      // Cannot happen while we hold the tool's side open; stop watching rather than spin on it.
      std::fprintf(stderr, "tidewren-sim: reading the pseudo-terminal failed: %s\n",
                   n < 0 ? std::strerror(errno) : "end of file");
      FRxFailed = true;
      FMasterNotifier->setEnabled(false);
      break;
    }
    // The bytes arrived at once through the pseudo-terminal; on a real line they would still be on the
    // wire, so each line or block counts as received only when its last byte would have arrived.
    const double start = std::max(Now(), FRxBusyUntil);
    FRxChunks.push_back(TRxChunk{start, std::string(buf, static_cast<std::size_t>(n))});
    FRxQueuedBytes += static_cast<std::size_t>(n);
    FRxBusyUntil = start + static_cast<double>(n) * FByteMs;
  }
  Pump();
}

void TSimServer::Pump() {
  double rxDue = -1;
  for (;;) {
    // The next unit is found afresh each time: the one before may have switched the station between
    // lines and raw blocks.
    TSimUnit unit;
    rxDue = -1;
    while (!FRxChunks.empty()) {
      TRxChunk& chunk = FRxChunks.front();
      const std::string_view rest = std::string_view(chunk.Data).substr(chunk.Pos);
      unit = FStation.Peek(rest);
      if (unit.End != TSimUnit::None) {
        rxDue = chunk.Start + static_cast<double>(chunk.Pos + unit.End) * FByteMs;
        break;
      }
      // Nothing ends in these bytes; they only fill the station's buffers, so when does not matter.
      FStation.Feed(rest);
      FRxQueuedBytes -= rest.size();
      FRxChunks.pop_front();
    }
    const double now = Now();
    const bool rxReady = rxDue >= 0 && rxDue <= now;
    const bool txReady = !FTxQueue.empty() && FTxQueue.front().Due <= now;
    if (rxReady && (!txReady || rxDue <= FTxQueue.front().Due)) {
      Handle(unit);
      if (FMaster < 0) return;  // hung up
    } else if (txReady) {
      TTxItem item = std::move(FTxQueue.front());
      FTxQueue.pop_front();
      Enqueue(item.Bytes);
    } else {
      break;
    }
  }
  double next = -1;
  if (FMasterNotifier && !FMasterNotifier->isEnabled() && !FRxFailed) {
    if (FRxQueuedBytes < kRxBacklogLimit / 2 && FRxBusyUntil - Now() <= kRxAheadMs / 2) {
      FMasterNotifier->setEnabled(true);
    } else {
      next = FRxBusyUntil - kRxAheadMs / 2;
    }
  }
  if (rxDue >= 0 && (next < 0 || rxDue < next)) next = rxDue;
  if (!FTxQueue.empty() && (next < 0 || FTxQueue.front().Due < next)) next = FTxQueue.front().Due;
  if (next >= 0) FPumpTimer.start(static_cast<int>(std::ceil(std::max(0.0, next - Now()))));
}

void TSimServer::Handle(const TSimUnit& AUnit) {
  TRxChunk& chunk = FRxChunks.front();
  const std::string bytes = chunk.Data.substr(chunk.Pos, AUnit.End);
  chunk.Pos += AUnit.End;
  FRxQueuedBytes -= AUnit.End;
  if (chunk.Pos == chunk.Data.size()) FRxChunks.pop_front();

  ++FLinesReceived;
  Log("<-", AUnit.Shown);
  if (FOptions.HangupAfter > 0 && FLinesReceived >= FOptions.HangupAfter) {
    Hangup();
    return;
  }
  const TSimAnswer answer = FStation.Feed(bytes);
  if (answer.Changed) WriteState();
  if (answer.Hangup) {
    Hangup();
    return;
  }
  if (answer.OpenWindow) FBootWindow.start(FOptions.BootWindowMs);
  if (FOptions.Silent) return;
  const double delay = FOptions.DelayMs + (answer.Flash ? FOptions.FlashDelayMs : 0);
  for (const std::string& reply : answer.Replies) {
    ++FRepliesMade;
    if (FOptions.DropEvery > 0 && FRepliesMade % FOptions.DropEvery == 0) continue;
    double due = Now() + delay;
    if (!FFirstQueued) due += FOptions.LateFirstMs;
    FFirstQueued = true;
    // The device answers in order: a reply made while a late one still waits goes out after it.
    if (!FTxQueue.empty()) due = std::max(due, FTxQueue.back().Due);
    FTxQueue.push_back(TTxItem{due, reply});
  }
}

std::string TSimServer::Noise(std::string_view AReply) {
  // Deterministic, so a failing run can be repeated byte for byte. Never "$": noise must not start a line.
  auto next = [this] {
    FNoiseSeed ^= FNoiseSeed << 13;
    FNoiseSeed ^= FNoiseSeed >> 17;
    FNoiseSeed ^= FNoiseSeed << 5;
    return FNoiseSeed;
  };
  std::string noise;
  const std::size_t count = 4 + next() % 16;
  for (std::size_t i = 0; i < count; ++i) {
    auto byte = static_cast<char>(next() & 0xFF);
    noise += byte == '$' ? '#' : byte;
  }
  noise += "\r\n";
  // The tail of a sentence whose head was lost: a line without its "$".
  noise += AReply.substr(AReply.size() / 2);
  return noise;
}

void TSimServer::Enqueue(const std::string& AReply) {
  std::string wire;
  if (FOptions.Noise) {
    const std::string noise = Noise(AReply);
    Log("->", noise);
    wire += noise;
  }
  if (FOptions.LongLines) {
    std::string longLine = "$RUZU,LONG,";
    longLine.resize(kLongLineBytes - 2, 'X');
    longLine += "\r\n";
    Log("->", longLine);
    wire += longLine;
  }
  Log("->", AReply);
  wire += AReply;
  if (FTx.size() - FTxPos + wire.size() > kTxBacklogLimit) {
    if (!FOverflowReported) std::fprintf(stderr, "tidewren-sim: the tool is not reading; replies dropped\n");
    FOverflowReported = true;
    return;
  }
  if (FTxPos == FTx.size()) {
    FTx.clear();
    FTxPos = 0;
    FTxEpoch = Now();
    FTxSentSinceEpoch = 0;
  }
  FTx += wire;
  WriteSome();
}

void TSimServer::WriteSome() {
  if (FMaster < 0) {
    FWriteTimer.stop();
    return;
  }
  std::size_t allowed = FTx.size() - FTxPos;
  bool blocked = false;
  if (FByteMs > 0) {
    // Byte k of a burst is due when it would have left the wire, k + 1 byte times after the burst began.
    const auto due = static_cast<std::size_t>((Now() - FTxEpoch) / FByteMs + 1e-6);
    allowed = std::min(allowed, due > FTxSentSinceEpoch ? due - FTxSentSinceEpoch : 0);
  }
  if (allowed > 0) {
    const ssize_t n = ::write(FMaster, FTx.data() + FTxPos, allowed);
    if (n > 0) {
      FTxPos += static_cast<std::size_t>(n);
      FTxSentSinceEpoch += static_cast<std::size_t>(n);
    }
    if (n < static_cast<ssize_t>(allowed)) {
      // The tool's input queue is full; pace afresh from when it takes bytes again instead of bursting.
      FTxEpoch = Now();
      FTxSentSinceEpoch = 0;
      blocked = true;
    }
  }
  if (FTxPos == FTx.size()) {
    FTx.clear();
    FTxPos = 0;
    FWriteTimer.stop();
    return;
  }
  if (FTxPos > 64 * 1024) {
    FTx.erase(0, FTxPos);
    FTxPos = 0;
  }
  // Slices on a short period, but the last one exactly when its final byte is due, so a short reply
  // leaves no later than the wire would let it.
  double wait = kWritePeriodMs;
  if (FByteMs > 0 && !blocked) {
    const double allDue = FTxEpoch + static_cast<double>(FTxSentSinceEpoch + (FTx.size() - FTxPos)) * FByteMs;
    wait = std::min(wait, allDue - Now());
  }
  FWriteTimer.start(std::max(1, static_cast<int>(std::ceil(wait))));
}

void TSimServer::Hangup() {
  FPumpTimer.stop();
  FWriteTimer.stop();
  FBootWindow.stop();
  FRxChunks.clear();
  FTxQueue.clear();
  ClosePty();
  Quit(0);
}

void TSimServer::WriteState() {
  if (FOptions.StatePath.isEmpty()) return;
  const TSimValues& v = FStation.Values();
  QJsonObject o;
  o["mmsi"] = v.MMSI;
  o["type"] = v.Typ;
  o["name"] = QString::fromLatin1(v.Name.data(), static_cast<qsizetype>(v.Name.size()));
  o["utc_min_a"] = v.UTC_Min_A;
  o["slot_a"] = v.StartSlot_A;
  o["interval_a"] = v.Interval_A;
  o["utc_min_b"] = v.UTC_Min_B;
  o["slot_b"] = v.StartSlot_B;
  o["interval_b"] = v.Interval_B;
  o["accu_charge"] = v.AccuCharge;
  o["accu_capacity"] = v.AccuCapacity;
  o["accu_voltage"] = v.AccuVoltage;
  auto text = [](const std::string& s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
  };
  o["serial"] = text(v.Serial);
  o["part_no"] = text(v.PartNo);
  o["sw_version"] = text(v.SW_Ver);
  o["hw_version"] = text(v.HW_Ver);
  o["prod_date"] = text(v.ProdDate);
  o["aid_deleted"] = v.AID_Deleted;
  o["id_hw_rev"] = v.Id_HwRev;
  o["id_serial"] = text(v.Id_Serial);
  o["id_model"] = text(v.Id_Model);
  o["id_date"] = text(v.Id_Date);
  const TSimUpdates& u = FStation.Updates();
  o["update_ok"] = u.Ok;
  o["update_failed"] = u.Failed;
  o["image_crc"] =
      u.ImageCRC ? QStringLiteral("%1").arg(*u.ImageCRC, 8, 16, QLatin1Char('0')).toUpper() : QString();
  QSaveFile file(FOptions.StatePath);
  if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(o).toJson(QJsonDocument::Compact)) < 0 ||
      !file.commit()) {
    std::fprintf(stderr, "tidewren-sim: cannot write the state file: %s\n", qPrintable(file.errorString()));
  }
}

void TSimServer::Log(const char* ADirection, std::string_view AData) {
  if (!FTranscript.isOpen()) return;
  // One entry per line: the line end that framed it is implied, anything else unusual is shown.
  if (AData.size() >= 2 && AData.substr(AData.size() - 2) == "\r\n") AData.remove_suffix(2);
  const std::string entry =
      std::to_string(FClock.elapsed()) + " " + ADirection + " " + NMEA_Printable(AData) + "\n";
  FTranscript.write(entry.data(), static_cast<qint64>(entry.size()));
  FTranscript.flush();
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
    notifier->setEnabled(false);
    AServer.Quit(0);
  });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  // A closed standard output must not kill the run; the pseudo-terminal never raises SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

}  // namespace tidewren
