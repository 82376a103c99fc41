#include "platform/uQB.PortSystem.h"

#include "platform/uQB.PortWords.h"

namespace tidewren {

QString PortSystemLocation(const QString& APort) {
  // The port puts \\.\ before a name that lacks it; anything else would second-guess it.
  return APort;
}

QString TypedPortName(const QString& ATyped) {
  return WindowsPortName(ATyped);
}

// The failure is the answer Windows gave to CreateFile, so there is nothing more to ask: unlike Linux,
// no permission bits or groups stand between the user and a COM port.
QString DescribeOpenFailure(const QString& APort, TPortFailure AFailure, const QString& AReason) {
  return WindowsOpenFailure(APort, AFailure, AReason);
}

QString ExamplePortName() {
  return QStringLiteral("COM3");
}

}  // namespace tidewren
