#include "device/uQB.AtoN.h"

#include <limits>

namespace tidewren {

TAtoN* TAtoN::FInstance = nullptr;
std::int32_t TAtoN::FInstanceCnt = 0;

TAtoN* TAtoN::GetInstance() {
  if (FInstance == nullptr) FInstance = new TAtoN();
  // The count only ever matters for Release; saturating keeps it defined should a caller loop on GetInstance.
  if (FInstanceCnt < std::numeric_limits<std::int32_t>::max()) ++FInstanceCnt;
  return FInstance;
}

void TAtoN::Release() {
  if (FInstanceCnt <= 0) return;
  --FInstanceCnt;
  if (FInstanceCnt == 0) {
    // Clear the pointer first so a later GetInstance builds a fresh record instead of handing out freed
    // memory.
    TAtoN* const Doomed = FInstance;
    FInstance = nullptr;
    delete Doomed;
  }
}

std::int32_t TAtoN::InstanceCount() {
  return FInstanceCnt;
}

}  // namespace tidewren
