// A new register record stamped with what the Qt layer knows and the core does not: a fresh identifier,
// the time in UTC, the technician, this host and the port. The window and the command line fill in the
// rest from what the device said.
#pragma once

#include <QString>

#include "device/uQB.UnitRecord.h"

namespace tidewren {

TUnitRecord StampedUnitRecord(TUnitAction AAction, const QString& APort);

// "MMSI 992111222 is the current MMSI of unit SN000123 ("NORTH PIER"), programmed 2026-12-15 08:54 UTC
// by anna." for the duplicate guard, window and command line alike.
QString HolderText(std::int32_t AMMSI, const TUnitRecord& AHolder);

// Said before a duplicate check that could not fetch the team's latest records; ALastSync is the last
// sync as the caller shows times, empty for never.
QString LocalOnlyCheckText(const QString& ALastSync);

}  // namespace tidewren
