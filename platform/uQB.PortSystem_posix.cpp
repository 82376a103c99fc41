#include "platform/uQB.PortSystem.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "platform/uQB.PortWords.h"

namespace tidewren {

namespace {

QString GroupName(gid_t Gid) {
  if (const group* Group = ::getgrgid(Gid)) return QString::fromLocal8Bit(Group->gr_name);
  return QString::number(Gid);
}

}  // namespace

QString PortSystemLocation(const QString& APort) {
  return UnixPortLocation(APort);
}

QString TypedPortName(const QString& ATyped) {
  const QString Typed = ATyped.trimmed();
  if (Typed.startsWith(QLatin1Char('/')) && QFileInfo::exists(Typed)) return Typed;
  return {};
}

// Qt reports a missing permission and a port held by another program alike (both end in its
// PermissionError); the user needs to know which of the two to fix.
QString DescribeOpenFailure(const QString& APort, TPortFailure AFailure, const QString& AReason) {
  // Qt opened a bare name under /dev; look at the same file.
  const QByteArray Native = QFile::encodeName(UnixPortLocation(APort));
  struct stat Status {};
  if (::stat(Native.constData(), &Status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ENXIO || errno == ENODEV)
      return UnixNoSuchDevice(APort);
  } else if (::access(Native.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
    return PermissionAdvice(APort, Status.st_mode, GroupName(Status.st_gid));
  }
  switch (AFailure) {
    case TPortFailure::NotFound:
      return UnixNoSuchDevice(APort);
    case TPortFailure::Denied:
      return UnixPortInUse(APort);
    default:
      return QStringLiteral("Cannot open %1: %2.").arg(APort, AReason);
  }
}

QString ExamplePortName() {
  return QStringLiteral("/dev/ttyUSB0");
}

}  // namespace tidewren
