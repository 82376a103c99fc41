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
  connect(&FPort, &QSerialPort::readyRead, this, &TSerialLink::ReadPort);
  connect(&FPort, &QSerialPort::errorOccurred, this, &TSerialLink::PortError);
}

TSerialLink::~TSerialLink() {
  Close();
}

bool TSerialLink::Open(const QString& DevicePath, std::int32_t ABaudRate) {
  Close();
  FPortPath = DevicePath;
  FOpenError.clear();
  FPort.setPortName(PortSystemLocation(DevicePath));
  FPort.setBaudRate(ABaudRate);
  FPort.setDataBits(QSerialPort::Data8);
  FPort.setParity(QSerialPort::NoParity);
  FPort.setStopBits(QSerialPort::OneStop);
  FPort.setFlowControl(QSerialPort::NoFlowControl);
  if (!FPort.open(QIODevice::ReadWrite)) {
    FOpenError = DescribeOpenFailure(DevicePath, FPort.error(), FPort.errorString());
    FPort.clearError();
    return false;
  }
  // Some adapters power the transponder's interface or reset it from these lines. A pseudo-terminal
  // has no modem lines and refuses the call, which does no harm.
  FPort.setDataTerminalReady(false);
  FPort.setRequestToSend(false);
  // Whatever waited in the driver belongs to an earlier session.
  FPort.clear(QSerialPort::AllDirections);
  FPort.clearError();
  return true;
}

void TSerialLink::Close() {
  FLossPending = false;
  if (FPort.isOpen()) FPort.close();
  FPort.clearError();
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
  if (!FPort.isOpen()) return;
  const qint64 Written = FPort.write(Data, Count);
  if (Written > 0) FBytesWritten += static_cast<std::uint64_t>(Written);
}

// Qt emits no readyRead while one is being handled, and the handlers run inside it: data read in by
// their event processing would sit in the port's buffer until the device sent more. Look again before
// leaving.
void TSerialLink::ReadPort() {
  while (FPort.isOpen() && FPort.bytesAvailable() > 0) {
    const QByteArray Data = FPort.readAll();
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

// An unplugged adapter or a hung-up pseudo-terminal leaves the port open in Qt and floods us with read
// errors. The first one closes the port, through a queued call because Qt is still inside its own
// notifier here; the rest, until then, find the loss already pending.
void TSerialLink::PortError(QSerialPort::SerialPortError Error) {
  if (!FPort.isOpen() || FLossPending) return;
  if (Error != QSerialPort::ReadError && Error != QSerialPort::ResourceError &&
      Error != QSerialPort::PermissionError)
    return;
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
