// Whether the device behind a lost port has come back, and under which name to open it again. What
// counts as the same device differs per system: on Linux the same path, one of the device's
// /dev/serial/by-id names or its USB serial number (an adapter plugged into another socket comes back
// as ttyUSB1); on Windows the same COM name, which Windows keeps for an adapter across sockets itself.
//
// PortIdentity and ReturnedPort look at the machine, one file per system (uQB.PortReturn_posix.cpp,
// uQB.PortReturn_win.cpp). The matching under them is a pure function of what they saw, built on both
// systems, so the tests on either check both.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace tidewren {

// One serial port as the system lists it at the moment.
struct TPortSeen {
  QString Location;      // /dev/ttyUSB0, COM3
  QStringList Aliases;   // the /dev/serial/by-id links to it
  QString SerialNumber;  // of a USB adapter; empty when it has none
};

// What was known of a port's device while it was there.
struct TPortIdentity {
  // The name it was opened by; empty for a port that cannot be told apart from the next one the system
  // makes under that name.
  QString Path;
  QStringList Aliases;
  QString SerialNumber;

  bool Watchable() const { return !Path.isEmpty(); }
};

// Linux ----------------------------------------------------------------------------------------------

// APath as opened, ATarget the device it leads to (the same for a device node, /dev/pts/3 for a link to
// a pseudo-terminal).
TPortIdentity UnixPortIdentity(const QString& APath, const QString& ATarget,
                               const std::vector<TPortSeen>& APorts);
// APathTarget is where AIdentity.Path leads now, empty when nothing is there.
QString UnixReturnedPort(const TPortIdentity& AIdentity, const QString& APathTarget,
                         const std::vector<TPortSeen>& APorts);

// Windows --------------------------------------------------------------------------------------------

TPortIdentity WindowsPortIdentity(const QString& APath);
QString WindowsReturnedPort(const TPortIdentity& AIdentity, const std::vector<TPortSeen>& APorts);

// This system ----------------------------------------------------------------------------------------

// Taken while the port is open, since a pulled adapter takes its by-id names and serial number along.
TPortIdentity PortIdentity(const QString& APath);
// The name to open the device by, now that it is back; empty while it is not. Lists the ports and looks
// at a few paths: a few milliseconds, nothing that waits on a device.
QString ReturnedPort(const TPortIdentity& AIdentity);

}  // namespace tidewren
