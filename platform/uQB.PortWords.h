// Serial port names and the words for a port that would not open, for Linux and for Windows. Pure
// functions of a name, an error and what the system reported, built on both systems: each system's
// port file picks its own, and the tests on either system check both.
#pragma once

#include <QString>

namespace tidewren {

// Why a serial port would not open, as the system answered.
enum class TPortFailure { None, NotFound, Denied, Other };

// Linux ----------------------------------------------------------------------------------------------

// Where Qt opens APort: a bare name (ttyUSB0) under /dev, a path as it stands.
QString UnixPortLocation(const QString& APort);

// What to do about a device that may not be opened, given its permission bits and owning group.
QString PermissionAdvice(const QString& APort, unsigned AMode, const QString& AGroup);
QString UnixNoSuchDevice(const QString& APort);
QString UnixPortInUse(const QString& APort);

// Windows --------------------------------------------------------------------------------------------

// A typed COM port as Windows names it: "COM7" for "com7" or "COM7", "\\.\COM12" for "\\.\com12";
// empty for anything else.
QString WindowsPortName(const QString& ATyped);

// Why APort would not open, from what Windows said: "access denied" is the only answer Windows gives
// for a port another program holds, "not found" means no port of that name. The port is named as people
// name it (COM3 for \\.\COM3).
QString WindowsOpenFailure(const QString& APort, TPortFailure AFailure, const QString& AReason);

// Both ------------------------------------------------------------------------------------------------

// "Cannot open PORT: REASON." with the system's own text, which may come with its full stop.
QString OtherOpenFailure(const QString& APort, const QString& AReason);

}  // namespace tidewren
