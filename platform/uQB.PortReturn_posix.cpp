#include <QDir>
#include <QFileInfo>

#include "platform/uQB.PortReturn.h"
#include "platform/uQB.SerialPort.h"
#include "platform/uQB.PortWords.h"

namespace tidewren {

namespace {

// udev's stable names; a pulled adapter's link goes with it and comes back with it.
constexpr char kById[] = "/dev/serial/by-id";

std::vector<TPortSeen> PortsNow() {
  std::vector<TPortSeen> Ports;
  for (const TPortListed& Listed : AvailablePorts()) Ports.push_back({Listed.Location, {}, Listed.SerialNumber});
  const QDir ById(QString::fromLatin1(kById));
  for (const QFileInfo& Link : ById.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
    const QString Target = Link.canonicalFilePath();
    for (TPortSeen& Port : Ports)
      if (Port.Location == Target) Port.Aliases << Link.absoluteFilePath();
  }
  return Ports;
}

// Where a path leads now: empty when nothing is there, a dangling link included.
QString TargetNow(const QString& APath) {
  return QFileInfo(UnixPortLocation(APath)).canonicalFilePath();
}

}  // namespace

TPortIdentity PortIdentity(const QString& APath) {
  return UnixPortIdentity(APath, TargetNow(APath), PortsNow());
}

QString ReturnedPort(const TPortIdentity& AIdentity) {
  if (!AIdentity.Watchable()) return {};
  return UnixReturnedPort(AIdentity, TargetNow(AIdentity.Path), PortsNow());
}

}  // namespace tidewren
