#include <QMetaObject>

#include "platform/uQB.SerialPort.h"
#include "sim/SimWire.h"

namespace tidewren {

namespace {

// Bytes the port may hold before the line counts as full. The paced writer hands over a few bytes
// every few milliseconds; more than this waiting means the port drains slower than the simulated line.
constexpr qint64 kWriteQueueLimit = 4096;

class TSimSerialWire final : public TSimWire {
 public:
  bool Open(const QString& APort, int ABaud, QString& AError);

  QString PortName() const override { return FName; }
  qint64 Read(char* AData, qint64 ASize, QString& AError) override;
  qint64 Write(const char* AData, qint64 ASize) override;
  void SetWatching(bool AOn) override;
  bool Watching() const override { return FWatching; }

 private:
  void Notify();

  TSerialPort FPort;
  QString FName;
  QString FLost;  // why the port is gone; empty while it serves
  bool FWatching = true;
};

bool TSimSerialWire::Open(const QString& APort, int ABaud, QString& AError) {
  FName = APort;
  if (!FPort.Open(APort, ABaud, true)) {
    AError = QStringLiteral("--serial-port: cannot open %1 at %2 baud: %3").arg(APort).arg(ABaud).arg(FPort.Reason());
    return false;
  }
  QObject::connect(&FPort, &TSerialPort::ReadyRead, &FPort, [this] {
    if (FWatching) Readable();
  });
  // A vanished device (an adapter pulled, the other end of a virtual pair closed) may be reported on
  // every read until the port is closed: it is noted once and handed on through Read. The system's text
  // for it is whatever the last failed call left behind, so it is not shown.
  QObject::connect(&FPort, &TSerialPort::Failed, &FPort, [this] {
    if (!FLost.isEmpty()) return;
    FLost = QStringLiteral(
                "the serial port %1 is gone (unplugged, or the other end of a virtual pair was closed)")
                .arg(FName);
    Notify();
  });
  return true;
}

qint64 TSimSerialWire::Read(char* AData, qint64 ASize, QString& AError) {
  if (!FLost.isEmpty()) {
    AError = FLost;
    return -1;
  }
  return FPort.Read(AData, ASize);
}

qint64 TSimSerialWire::Write(const char* AData, qint64 ASize) {
  if (!FLost.isEmpty() || FPort.BytesToWrite() >= kWriteQueueLimit) return 0;
  return FPort.Write(AData, ASize);
}

void TSimSerialWire::SetWatching(bool AOn) {
  const bool resumed = AOn && !FWatching;
  FWatching = AOn;
  // The port announces bytes only as they arrive; those that came while we were not watching are announced
  // here, on the loop, since the caller may be in the middle of handling what came before.
  if (resumed && (FPort.BytesAvailable() > 0 || !FLost.isEmpty())) Notify();
}

void TSimSerialWire::Notify() {
  QMetaObject::invokeMethod(
      &FPort,
      [this] {
        if (FWatching) Readable();
      },
      Qt::QueuedConnection);
}

}  // namespace

std::unique_ptr<TSimWire> Sim_OpenSerialPort(const QString& APort, int ABaud, QString& AError) {
  auto wire = std::make_unique<TSimSerialWire>();
  if (!wire->Open(APort, ABaud, AError)) return nullptr;
  return wire;
}

}  // namespace tidewren
