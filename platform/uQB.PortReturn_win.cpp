#include <QSerialPortInfo>

#include "platform/uQB.PortReturn.h"

namespace tidewren {

TPortIdentity PortIdentity(const QString& APath) {
  return WindowsPortIdentity(APath);
}

// Windows lists a COM port only while its device is there, and keeps an adapter's COM name across
// sockets; the list alone says whether it is back.
QString ReturnedPort(const TPortIdentity& AIdentity) {
  if (!AIdentity.Watchable()) return {};
  std::vector<TPortSeen> Ports;
  for (const QSerialPortInfo& Info : QSerialPortInfo::availablePorts())
    Ports.push_back({Info.portName(), {}, {}});
  return WindowsReturnedPort(AIdentity, Ports);
}

}  // namespace tidewren
