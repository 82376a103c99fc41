// Serial ports as the system names them: the name a port is opened by for the user's choice, the typed
// names the window's port box accepts, and why a port would not open, in the system's own words.
#pragma once

#include <QString>

#include "platform/uQB.PortWords.h"

namespace tidewren {

// What a port is opened by for APort: on Linux a bare name (ttyUSB0) under /dev and a path as it
// stands; on Windows COM3 and \\.\COM12 unchanged.
QString PortSystemLocation(const QString& APort);

// A port name typed into the window's port box, as the port to open, or empty when it names none: on
// Linux a path that exists (a pseudo-terminal, a /dev/serial/by-id link); on Windows COM7 or \\.\COM12
// in any case, which need not be listed (a Bluetooth or virtual port is often missing from the list).
QString TypedPortName(const QString& ATyped);

// Why APort would not open, for the user; AFailure and AReason are what the system answered. May look
// at the device itself, so call it right after the failure.
QString DescribeOpenFailure(const QString& APort, TPortFailure AFailure, const QString& AReason);

// A port name as the help texts show one: /dev/ttyUSB0, COM3.
QString ExamplePortName();

}  // namespace tidewren
