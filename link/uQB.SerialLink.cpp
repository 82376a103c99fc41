#include "link/uQB.SerialLink.h"

#include <QCoreApplication>

#include "platform/uQB.PortSystem.h"

namespace tidewren {

TSerialLink::TSerialLink(QObject* Parent) : QObject(Parent) {
  FTimer_Scan.setSingleShot(true);
  // A coarse timer may fire up to 5 % early, which would shorten the device's 1000 ms to answer.
  FTimer_Scan.setTimerType(Qt::PreciseTimer);
  connect(&FTimer_Scan, &QTimer::timeout, this, [this] {
    FTimer_Scan.stop();
    if (FOnTimeOut) FOnTimeOut();
  });
  connect(&FPort, &TSerialPort::ReadyRead, this, &TSerialLink::ReadPort);
  connect(&FPort, &TSerialPort::Failed, this, &TSerialLink::PortFailed);
}

TSerialLink::~TSerialLink() {
  Close();
}

bool TSerialLink::Open(const QString& DevicePath, std::int32_t ABaudRate) {
  Close();
  FPortPath = DevicePath;
  FOpenError.clear();
  if (!FPort.Open(PortSystemLocation(DevicePath), ABaudRate, true)) {
    FOpenError = DescribeOpenFailure(DevicePath, FPort.Failure(), FPort.Reason());
    return false;
  }
  return true;
}

void TSerialLink::Close() {
  FLossPending = false;
  FPort.Close();
  FCapture.Reset();
  FPending.clear();
}

void TSerialLink::SendToDevice(const std::string& AData) {
  if (FOnEcho) FOnEcho(" -> " + AData);
  std::string Line;
  Line.reserve(AData.size() + 2);
  Line.append(AData).append("\r\n");
  Write(Line.data(), static_cast<qint64>(Line.size()));
  QCoreApplication::processEvents();
}

void TSerialLink::SendTextToDevice(const std::string& AData) {
  Write(AData.data(), static_cast<qint64>(AData.size()));
  QCoreApplication::processEvents();
}

void TSerialLink::SendBufToDevice(const void* Buf, std::int32_t Count) {
  if (Buf == nullptr || Count <= 0) return;
  Write(static_cast<const char*>(Buf), Count);
}

void TSerialLink::StopTimeOut() {
  FTimer_Scan.stop();
}

void TSerialLink::StartTimeOut(std::int32_t AInterval) {
  FTimer_Scan.stop();
  FTimer_Scan.setInterval(AInterval < 0 ? 0 : AInterval);
  FTimer_Scan.start();
}

void TSerialLink::FirmwareUpdate(bool AStarted) {
  FFirmwareUpdate_Started = AStarted;
}

void TSerialLink::ResetCounters() {
  FBytesWritten = 0;
  FBytesRead = 0;
}

// One write call per send, so a block reaches the driver whole and in order with what came before.
void TSerialLink::Write(const char* Data, qint64 Count) {
  if (!FPort.IsOpen()) return;
  const qint64 Written = FPort.Write(Data, Count);
  if (Written > 0) FBytesWritten += static_cast<std::uint64_t>(Written);
}

// The port announces no bytes while an announcement is being handled, and the handlers run inside it:
// data read in by their event processing would sit in the port's buffer until the device sent more. Look
// again before leaving.
void TSerialLink::ReadPort() {
  while (FPort.IsOpen() && FPort.BytesAvailable() > 0) {
    const QByteArray Data = FPort.ReadAll();
    FBytesRead += static_cast<std::uint64_t>(Data.size());
    for (std::string& Line :
         FCapture.Feed(std::string_view(Data.constData(), static_cast<std::size_t>(Data.size()))))
      FPending.push_back(std::move(Line));
    DeliverPending();
  }
}

// The receivers may run pending events (the engine sends from inside its handler, and a send processes
// events), so more data can arrive while a line is being handled. Such lines wait here and are handed on
// by the outer call once the current handler returns: lines always arrive in order and never nested.
void TSerialLink::DeliverPending() {
  if (FDelivering) return;
  FDelivering = true;
  while (!FPending.empty()) {
    const std::string Line = std::move(FPending.front());
    FPending.pop_front();
    const bool AIS = !Line.empty() && Line[0] == '!';
    if (FFirmwareUpdate_Started) {
      // The bootloader speaks "$" lines only; AIS lines during an update are nobody's business.
      if (!AIS && FOnFirmwareLine) FOnFirmwareLine(Line);
    } else if (FOnLine) {
      FOnLine(AIS ? Line : "$" + Line);
    }
  }
  FDelivering = false;
}

// An unplugged adapter or a hung-up pseudo-terminal leaves the port open and may report its failure
// again and again. The first report closes the port, through a queued call because the port is still
// inside its own notifier here; the rest, until then, find the loss already pending.
void TSerialLink::PortFailed() {
  if (!FPort.IsOpen() || FLossPending) return;
  FLossPending = true;
  QMetaObject::invokeMethod(this, &TSerialLink::PortLost, Qt::QueuedConnection);
}

void TSerialLink::PortLost() {
  // Closed (and maybe reopened) by the user since the error: nothing left to report.
  if (!FLossPending) return;
  Close();
  if (FOnPortLost) FOnPortLost(QStringLiteral("The connection to %1 was lost.").arg(FPortPath));
}

}  // namespace tidewren
