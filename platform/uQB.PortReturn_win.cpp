
#include "platform/uQB.PortReturn.h"
#include "platform/uQB.SerialPort.h"

namespace tidewren {

TPortIdentity PortIdentity(const QString& APath) {
  return WindowsPortIdentity(APath);
}

// Windows lists a COM port only while its device is there, and keeps an adapter's COM name across
// sockets; the list alone says whether it is back.
QString ReturnedPort(const TPortIdentity& AIdentity) {
  if (!AIdentity.Watchable()) return {};
  std::vector<TPortSeen> Ports;
  for (const TPortListed& Listed : AvailablePorts()) Ports.push_back({Listed.Name, {}, {}});
  return WindowsReturnedPort(AIdentity, Ports);
}

}  // namespace tidewren
