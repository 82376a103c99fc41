#include "cli/CliSession.h"

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "link/uQB.WireText.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

namespace tidewren {

namespace {

// Beyond the line's own time: the port hands its buffer to the driver on the next turns of the loop.
constexpr std::int64_t kCloseMarginMs = 100;

}  // namespace

void PrintErr(const QString& AText) {
  std::fprintf(stderr, "%s\n", AText.toLocal8Bit().constData());
  std::fflush(stderr);
}

void PrintOut(const QString& AText) {
  std::fprintf(stdout, "%s\n", AText.toLocal8Bit().constData());
  std::fflush(stdout);
}

QString Readable(const std::string& ALine) {
  std::string_view Line = ALine;
  if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
  return FromDeviceText(NMEA_Printable(Line));
}

TCliSession::TCliSession(TCliSignals& ASignals, bool AVerbose, QObject* Parent)
    : QObject(Parent), FSignals(ASignals), FVerbose(AVerbose) {
  FSignals.SetOnSignal([this](int) {
    if (FFinishing) return;
    if (FOnCancel) FOnCancel();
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

bool TCliSession::Open(const QString& APort) {
  if (FLink.Open(APort)) return true;
  PrintErr(FLink.OpenError());
  return false;
}

void TCliSession::Finish(int ACode) {
  if (FFinishing) return;
  FFinishing = true;
  FExitCode = ACode;
  FDevice.Shut();
  QTimer::singleShot(FDevice.MsUntilSent() + kCloseMarginMs, this, [this] {
    FLink.Close();
    QCoreApplication::exit(FExitCode);
  });
}

int TCliSession::Exec(std::function<void()> AStart) {
  QTimer::singleShot(0, this, std::move(AStart));
  const int Code = QCoreApplication::exec();
  FLink.Close();
  return FFinishing ? FExitCode : Code;
}

}  // namespace tidewren
