// A new register record stamped with what the Qt layer knows and the core does not: a fresh identifier,
// the time in UTC, the technician, this host and the port. The window and the command line fill in the
// rest from what the device said.
#pragma once

#include <QString>

#include "device/uQB.UnitRecord.h"

namespace tidewren {

TUnitRecord StampedUnitRecord(TUnitAction AAction, const QString& APort);

}  // namespace tidewren
