// The user's settings of organisation and application "Tidewren", shared by the window and the
// command-line tool.
#pragma once

#include <QSettings>
#include <QString>

namespace tidewren {

inline constexpr char BOOTLOADER_KEY_SETTING[] = "BootloaderKey";

QSettings TidewrenSettings();

// The key that opens the device's bootloader: the setting when one is stored, the devices' usual key
// otherwise. It is not a secret of ours, but a device line with a different key must not need a rebuild.
QString BootloaderKey();

}  // namespace tidewren
