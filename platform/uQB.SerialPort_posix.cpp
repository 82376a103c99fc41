/*
 * Implements TSerialPort on top of QSerialPort and lists the machine's ports through
 * QSerialPortInfo. Open sets the line up and sorts a failure into FFailure and FReason. From then
 * on the Qt port's readyRead is passed on as ReadyRead, and a read, resource or permission error
 * as Failed. The data calls look at isOpen first and answer 0 or an empty array when the port is
 * closed.
 */
#include <QSerialPort>
#include <QSerialPortInfo>

#include "platform/uQB.SerialPort.h"

namespace tidewren {

std::vector<TPortListed> AvailablePorts() {
  std::vector<TPortListed> Ports;
  for (const QSerialPortInfo& Info : QSerialPortInfo::availablePorts())
    Ports.push_back({Info.portName(), Info.systemLocation(), Info.description(), Info.manufacturer(),
                     Info.serialNumber()});
  return Ports;
}

class TSerialPort::TImpl {
 public:
  QSerialPort Port;
};

TSerialPort::TSerialPort(QObject* Parent) : QObject(Parent), FImpl(std::make_unique<TImpl>()) {
  QSerialPort& Port = FImpl->Port;
  connect(&Port, &QSerialPort::readyRead, this, &TSerialPort::ReadyRead);
  // A vanished device comes as a read, resource or permission error, whichever call noticed it first.
  connect(&Port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError AError) {
    // A failing open() raises this signal too, while the port is not open yet. Open reports that
    // case through its return value and FFailure, so it must not come out as Failed as well.
    if (!FImpl->Port.isOpen()) return;
    if (AError == QSerialPort::ReadError || AError == QSerialPort::ResourceError ||
        AError == QSerialPort::PermissionError)
      emit Failed();
  });
}

TSerialPort::~TSerialPort() {
  Close();
}

bool TSerialPort::Open(const QString& ALocation, std::int32_t ABaudRate, bool AWrite) {
  // Opening an open port starts a new session: the old one ends here, and its failure and reason
  // are wiped below.
  Close();
  FFailure = TPortFailure::None;
  FReason.clear();
  QSerialPort& Port = FImpl->Port;
  Port.setPortName(ALocation);
  Port.setBaudRate(ABaudRate);
  Port.setDataBits(QSerialPort::Data8);
  Port.setParity(QSerialPort::NoParity);
  Port.setStopBits(QSerialPort::OneStop);
  Port.setFlowControl(QSerialPort::NoFlowControl);
  if (!Port.open(AWrite ? QIODevice::ReadWrite : QIODevice::ReadOnly)) {
    switch (Port.error()) {
      case QSerialPort::DeviceNotFoundError:
        FFailure = TPortFailure::NotFound;
        break;
      case QSerialPort::PermissionError:
        FFailure = TPortFailure::Denied;
        break;
      default:
        FFailure = TPortFailure::Other;
        break;
    }
    // The text has to be taken before clearError resets it.
    FReason = Port.errorString();
    Port.clearError();
    return false;
  }
  if (AWrite) {
    // A pseudo-terminal has no modem lines and refuses these, which does no harm.
    Port.setDataTerminalReady(false);
    Port.setRequestToSend(false);
  }
  // Bytes that waited in the buffers before this session would otherwise be read as its first
  // data.
  Port.clear(QSerialPort::AllDirections);
  Port.clearError();
  return true;
}

void TSerialPort::Close() {
  if (FImpl->Port.isOpen()) FImpl->Port.close();
  FImpl->Port.clearError();
}

bool TSerialPort::IsOpen() const {
  return FImpl->Port.isOpen();
}

qint64 TSerialPort::Write(const char* AData, qint64 ACount) {
  if (!FImpl->Port.isOpen()) return 0;
  // QSerialPort gives -1 on an error; the caller sees that as 0 bytes taken.
  const qint64 Taken = FImpl->Port.write(AData, ACount);
  return Taken > 0 ? Taken : 0;
}

qint64 TSerialPort::BytesToWrite() const {
  return FImpl->Port.isOpen() ? FImpl->Port.bytesToWrite() : 0;
}

qint64 TSerialPort::BytesAvailable() const {
  return FImpl->Port.isOpen() ? FImpl->Port.bytesAvailable() : 0;
}

qint64 TSerialPort::Read(char* AData, qint64 AMax) {
  if (!FImpl->Port.isOpen()) return 0;
  const qint64 Got = FImpl->Port.read(AData, AMax);
  return Got > 0 ? Got : 0;
}

QByteArray TSerialPort::ReadAll() {
  return FImpl->Port.isOpen() ? FImpl->Port.readAll() : QByteArray();
}

}  // namespace tidewren
