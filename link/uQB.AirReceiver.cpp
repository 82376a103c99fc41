#include "link/uQB.AirReceiver.h"

#include <vector>

#include "platform/uQB.PortSystem.h"

namespace tidewren {

TAirReceiver::TAirReceiver(QObject* Parent) : QObject(Parent) {
  connect(&FPort, &QSerialPort::readyRead, this, &TAirReceiver::ReadPort);
  connect(&FPort, &QSerialPort::errorOccurred, this, &TAirReceiver::PortError);
  FUdp.SetOnDatagram([this](const QByteArray& Datagram) {
    Feed(std::string_view(Datagram.constData(), static_cast<std::size_t>(Datagram.size())), true);
  });
}

TAirReceiver::~TAirReceiver() {
  Close();
}

bool TAirReceiver::OpenSerial(const QString& APort, std::int32_t ABaudRate) {
  Close();
  FPortPath = APort;
  FPort.setPortName(PortSystemLocation(APort));
  FPort.setBaudRate(ABaudRate);
  FPort.setDataBits(QSerialPort::Data8);
  FPort.setParity(QSerialPort::NoParity);
  FPort.setStopBits(QSerialPort::OneStop);
  FPort.setFlowControl(QSerialPort::NoFlowControl);
  // Read-only: a receiver is told nothing by this tool.
  if (!FPort.open(QIODevice::ReadOnly)) {
    FError = DescribeOpenFailure(APort, FPort.error(), FPort.errorString());
    FPort.clearError();
    return false;
  }
  FPort.clear(QSerialPort::Input);
  FPort.clearError();
  FDescription = QStringLiteral("%1 at %2 baud").arg(APort).arg(ABaudRate);
  return true;
}

bool TAirReceiver::OpenUdp(std::uint16_t APort) {
  Close();
  if (!FUdp.Open(APort)) {
    FError = FUdp.Error();
    return false;
  }
  FDescription = QStringLiteral("UDP port %1").arg(APort);
  return true;
}

void TAirReceiver::Close() {
  FLossPending = false;
  if (FPort.isOpen()) FPort.close();
  FPort.clearError();
  FUdp.Close();
  FCapture.Reset();
  FDescription.clear();
  FError.clear();
}

bool TAirReceiver::IsOpen() const {
  return FPort.isOpen() || FUdp.IsOpen();
}

void TAirReceiver::Feed(std::string_view ABytes, bool ADatagram) {
  std::vector<std::string> Lines = FCapture.Feed(ABytes);
  // Senders often leave the line end off the last line of a datagram.
  if (ADatagram && FCapture.InLine()) {
    for (std::string& Line : FCapture.Feed("\n")) Lines.push_back(std::move(Line));
  }
  for (const std::string& Line : Lines) {
    if (!FOnLine) continue;
    FOnLine(!Line.empty() && Line[0] == '!' ? Line : "$" + Line);
  }
}

void TAirReceiver::ReadPort() {
  while (FPort.isOpen() && FPort.bytesAvailable() > 0) {
    const QByteArray Data = FPort.readAll();
    Feed(std::string_view(Data.constData(), static_cast<std::size_t>(Data.size())));
  }
}

// As on the unit's link: an unplugged adapter floods us with errors; the first closes the port, through a
// queued call because Qt is still inside its notifier.
void TAirReceiver::PortError(QSerialPort::SerialPortError AError) {
  if (!FPort.isOpen() || FLossPending) return;
  if (AError != QSerialPort::ReadError && AError != QSerialPort::ResourceError &&
      AError != QSerialPort::PermissionError)
    return;
  FLossPending = true;
  QMetaObject::invokeMethod(this, &TAirReceiver::PortLost, Qt::QueuedConnection);
}

void TAirReceiver::PortLost() {
  if (!FLossPending) return;
  const QString Message = QStringLiteral("The connection to the receiver on %1 was lost.").arg(FPortPath);
  Close();
  if (FOnLost) FOnLost(Message);
}

}  // namespace tidewren
