#include "platform/uQB.PrivateSettings.h"

namespace tidewren {

// QFile::setPermissions on Windows only flips the read-only attribute, which keeps nobody out. An INI
// file (in the folder TIDEWREN_HOME names) takes the access rules of its folder, which whoever chose the
// folder set; in the user's profile they keep others out. The registry key under HKEY_CURRENT_USER is
// the user's alone, and its "file name" is a registry path, not a folder to create.
bool KeepSettingsPrivate(const QSettings& ASettings) {
  switch (ASettings.format()) {
    case QSettings::NativeFormat:
    case QSettings::Registry32Format:
    case QSettings::Registry64Format:
      return true;
    default:
      return !ASettings.fileName().isEmpty();
  }
}

}  // namespace tidewren
