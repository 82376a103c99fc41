#include "platform/uQB.PortSystem.h"

#include "platform/uQB.PortWords.h"

namespace tidewren {

QString PortSystemLocation(const QString& APort) {
  // Qt puts \\.\ before a name that lacks it; anything else would second-guess it.
  return APort;
}

QString TypedPortName(const QString& ATyped) {
  return WindowsPortName(ATyped);
}

// Qt keeps the answer Windows gave to CreateFile, so there is nothing more to ask: unlike Linux, no
// permission bits or groups stand between the user and a COM port.
QString DescribeOpenFailure(const QString& APort, QSerialPort::SerialPortError AError,
                            const QString& AReason) {
  return WindowsOpenFailure(APort, AError, AReason);
}

QString ExamplePortName() {
  return QStringLiteral("COM3");
}

}  // namespace tidewren
