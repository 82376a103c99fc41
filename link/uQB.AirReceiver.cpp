#include "link/uQB.AirReceiver.h"

#include <vector>

#include "platform/uQB.PortSystem.h"

namespace tidewren {

TAirReceiver::TAirReceiver(QObject* Parent) : QObject(Parent) {
  connect(&FPort, &TSerialPort::ReadyRead, this, &TAirReceiver::ReadPort);
  connect(&FPort, &TSerialPort::Failed, this, &TAirReceiver::PortFailed);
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
  // Read-only: a receiver is told nothing by this tool.
  if (!FPort.Open(PortSystemLocation(APort), ABaudRate, false)) {
    FError = DescribeOpenFailure(APort, FPort.Failure(), FPort.Reason());
    return false;
  }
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
  FPort.Close();
  FUdp.Close();
  FCapture.Reset();
  FDescription.clear();
  FError.clear();
}

bool TAirReceiver::IsOpen() const {
  return FPort.IsOpen() || FUdp.IsOpen();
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
  while (FPort.IsOpen() && FPort.BytesAvailable() > 0) {
    const QByteArray Data = FPort.ReadAll();
    Feed(std::string_view(Data.constData(), static_cast<std::size_t>(Data.size())));
  }
}

// As on the unit's link: an unplugged adapter may report its failure again and again; the first report
// closes the port, through a queued call because the port is still inside its notifier.
void TAirReceiver::PortFailed() {
  if (!FPort.IsOpen() || FLossPending) return;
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
