#include "cli/CliSession.h"

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "link/uQB.WireText.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace tidewren {

namespace {

// A port that does not take its last bytes (an adapter stalled by flow control) must not keep the run
// alive for ever: past the line's own time plus this, it is closed regardless.
constexpr std::int64_t kCloseGraceMs = 2000;

}  // namespace

// UTF-8 everywhere: a Linux terminal takes it, and TConsoleUtf8 makes a Windows console take it, where
// the local 8-bit code page would print "→" as "?".
void PrintErr(const QString& AText) {
  std::fprintf(stderr, "%s\n", AText.toUtf8().constData());
  std::fflush(stderr);
}

void PrintOut(const QString& AText) {
  std::fprintf(stdout, "%s\n", AText.toUtf8().constData());
  std::fflush(stdout);
}

QString Readable(const std::string& ALine) {
  std::string_view Line = ALine;
  if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
  return FromDeviceText(NMEA_Printable(Line));
}

namespace {

// Far more than a read from the port brings, small enough to reach a reader without a wait.
constexpr std::size_t kStreamBytes = 64 * 1024;

}  // namespace

TStreamOut::TStreamOut() {
  FFlush.setSingleShot(true);
  FFlush.setInterval(0);
  connect(&FFlush, &QTimer::timeout, this, &TStreamOut::Flush);
}

TStreamOut::~TStreamOut() {
  Flush();
}

void TStreamOut::EndLine() {
  FBuffer += '\n';
  if (FBuffer.size() >= kStreamBytes) {
    Flush();
  } else if (!FFlush.isActive()) {
    FFlush.start();
  }
}

void TStreamOut::Flush() {
  FFlush.stop();
  if (FBuffer.empty()) return;
  std::fwrite(FBuffer.data(), 1, FBuffer.size(), stdout);
  std::fflush(stdout);
  FBuffer.clear();
}

TCliSession::TCliSession(TConsoleSignals& ASignals, bool AVerbose, QObject* Parent)
    : QObject(Parent), FSignals(ASignals), FVerbose(AVerbose) {
  FSignals.SetOnSignal([this](int) {
    if (FFinishing) return;
    if (FOnCancel) FOnCancel();
    if (FCancelEnds) {
      Finish(*FCancelEnds);
      return;
    }
    PrintErr(QStringLiteral("Cancelled."));
    Finish(exCancelled);
  });
  FLink.SetOnPortLost([this](const QString& Message) {
    if (FFinishing) return;
    if (FOnPortLost)
      FOnPortLost(Message);
    else
      PrintErr(Message);
    Finish(exPort);
  });
  if (FVerbose) {
    FLink.SetOnEcho([](const std::string& Text) { PrintErr(Readable(Text)); });
  }
}

TCliSession::~TCliSession() {
  FSignals.SetOnSignal(nullptr);
  FLink.Close();
}

bool TCliSession::Open(const QString& APort, std::int32_t ABaudRate) {
  if (FLink.Open(APort, ABaudRate)) return true;
  PrintErr(FLink.OpenError());
  return false;
}

void TCliSession::Finish(int ACode) {
  if (FFinishing) return;
  FFinishing = true;
  FExitCode = ACode;
  FDevice.Shut();
  FCloseBy.start();
  FCloseAfterMs = FDevice.MsUntilSent() + kCloseGraceMs;
  // Not from inside the handler that ended the run.
  QTimer::singleShot(0, this, [this] { CloseWhenSent(); });
}

// The port writes in the background; closing while it still holds bytes, or before the line has carried
// them, would cut off the last sentence. Once both are through, the run ends at once.
void TCliSession::CloseWhenSent() {
  const std::int64_t Wait = FDevice.MsUntilSent();
  const bool Pending = FLink.IsOpen() && (FLink.BytesToWrite() > 0 || Wait > 0);
  if (Pending && FCloseBy.elapsed() < FCloseAfterMs) {
    QTimer::singleShot(static_cast<int>(std::clamp<std::int64_t>(Wait, 1, 100)), this,
                       [this] { CloseWhenSent(); });
    return;
  }
  FLink.Close();
  QCoreApplication::exit(FExitCode);
}

int TCliSession::Exec(std::function<void()> AStart) {
  QTimer::singleShot(0, this, std::move(AStart));
  const int Code = QCoreApplication::exec();
  FLink.Close();
  return FFinishing ? FExitCode : Code;
}

}  // namespace tidewren
