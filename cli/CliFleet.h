// The fleet and its slot plan from the unit register, for the office's scripts: "tidewren-cli fleet" and
// "tidewren-cli slots". Both read the whole register (after a sync with the team's server, when there is
// one) and print plain text, or JSON or CSV for a program.
#pragma once

#include "records/uQB.Fleet.h"

namespace tidewren {

struct TFleetArgs {
  bool Json = false;
  bool Csv = false;
  unsigned Filters = ffNone;  // TFleetFilter, every one must match
};

int RunFleet(const TFleetArgs& AArgs);
int RunSlots(bool AJson);

}  // namespace tidewren
