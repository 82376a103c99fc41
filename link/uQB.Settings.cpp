/*
 * Gives access to the user's stored settings and picks the bootloader key.
 */
#include "link/uQB.Settings.h"

#include "firmware/uQB.BootL_Key.h"

namespace tidewren {

QSettings TidewrenSettings() {
  return QSettings(QStringLiteral("Tidewren"), QStringLiteral("Tidewren"));
}

QString BootloaderKey() {
  const QString Default =
      QString::fromLatin1(BootL_DefaultKey.data(), static_cast<qsizetype>(BootL_DefaultKey.size()));
  const QString Key = TidewrenSettings().value(QLatin1String(BOOTLOADER_KEY_SETTING), Default).toString();
  // A key stored as empty text counts as none; value() falls back only when the setting is
  // missing.
  return Key.isEmpty() ? Default : Key;
}

}  // namespace tidewren
