#include "platform/uQB.PortReturn.h"

namespace tidewren {

namespace {

// A pseudo-terminal's number goes to whichever terminal opens next: a path under /dev/pts that comes
// back is someone else's session, not the device. A link to one (the simulator's --link) is a name
// its maker keeps.
bool RecycledName(const QString& APath) {
  return APath.startsWith(QLatin1String("/dev/pts/"));
}

QString ComName(const QString& APort) {
  const QString Name = APort.trimmed().toUpper();
  return Name.startsWith(QLatin1String("\\\\.\\")) ? Name.mid(4) : Name;
}

}  // namespace

TPortIdentity UnixPortIdentity(const QString& APath, const QString& ATarget,
                               const std::vector<TPortSeen>& APorts) {
  TPortIdentity Identity;
  if (APath.isEmpty() || RecycledName(APath)) return Identity;
  Identity.Path = APath;
  for (const TPortSeen& Port : APorts) {
    if (Port.Location != ATarget && Port.Location != APath) continue;
    Identity.Aliases = Port.Aliases;
    Identity.SerialNumber = Port.SerialNumber;
  }
  return Identity;
}

QString UnixReturnedPort(const TPortIdentity& AIdentity, const QString& APathTarget,
                         const std::vector<TPortSeen>& APorts) {
  if (!AIdentity.Watchable()) return {};
  if (!APathTarget.isEmpty()) {
    // Another adapter in the socket the unit's was in takes over its ttyUSB name; its serial number
    // gives it away.
    bool Other = false;
    for (const TPortSeen& Port : APorts) {
      if (Port.Location == APathTarget && !AIdentity.SerialNumber.isEmpty() && !Port.SerialNumber.isEmpty() &&
          Port.SerialNumber != AIdentity.SerialNumber)
        Other = true;
    }
    if (!Other) return AIdentity.Path;
  }
  for (const TPortSeen& Port : APorts) {
    for (const QString& Alias : Port.Aliases)
      if (AIdentity.Aliases.contains(Alias)) return Alias;
  }
  if (AIdentity.SerialNumber.isEmpty()) return {};
  for (const TPortSeen& Port : APorts) {
    if (Port.SerialNumber == AIdentity.SerialNumber)
      return Port.Aliases.isEmpty() ? Port.Location : Port.Aliases.front();
  }
  return {};
}

TPortIdentity WindowsPortIdentity(const QString& APath) {
  TPortIdentity Identity;
  if (!ComName(APath).startsWith(QLatin1String("COM"))) return Identity;
  Identity.Path = APath;
  return Identity;
}

QString WindowsReturnedPort(const TPortIdentity& AIdentity, const std::vector<TPortSeen>& APorts) {
  if (!AIdentity.Watchable()) return {};
  const QString Name = ComName(AIdentity.Path);
  for (const TPortSeen& Port : APorts)
    if (ComName(Port.Location) == Name) return AIdentity.Path;
  return {};
}

}  // namespace tidewren
