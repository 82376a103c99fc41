#include "platform/uQB.PrivateSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tidewren {

bool KeepSettingsPrivate(const QSettings& ASettings) {
  const QString Path = ASettings.fileName();
  if (Path.isEmpty()) return false;
  const QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
  if (!QFile::exists(Path)) {
    if (!QDir().mkpath(QFileInfo(Path).absolutePath())) return false;
    QFile Created(Path);
    // Owner-only from the moment it exists; another process creating it first is as good.
    if (!Created.open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerOnly) && !QFile::exists(Path))
      return false;
  }
  return QFile::setPermissions(Path, OwnerOnly);
}

}  // namespace tidewren
