// Keeping the user's settings from other users: the service code's hash among them is no secret by
// itself, but nobody else needs to try codes against it.
#pragma once

#include <QSettings>

namespace tidewren {

// Makes the store behind ASettings the user's alone, as its kind of store allows: on Linux its file
// (the native one or an INI file) is created empty when missing and made owner-only; on Windows the
// registry (HKEY_CURRENT_USER) is the user's already and a file keeps the access rules of its folder,
// so there is nothing to do. Call it before the first value goes in, so the file is never readable by
// others, and again after sync, which may have replaced the file. False when it could not be done.
bool KeepSettingsPrivate(const QSettings& ASettings);

}  // namespace tidewren
