#include "link/uQB.BootL_QtTimer.h"

namespace tidewren {

TBootL_QtTimer::TBootL_QtTimer(QObject* Parent) : QObject(Parent) {
  // Blocks are paced by the bootloader's replies, not by this timer; but a coarse timer may run 5 % late on
  // every 100 ms tick of the opening, and nothing is gained by that.
  FTimer.setTimerType(Qt::PreciseTimer);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    if (FOnTick) FOnTick();
  });
}

void TBootL_QtTimer::Start(std::int32_t AInterval) {
  FTimer.start(AInterval < 0 ? 0 : AInterval);
}

void TBootL_QtTimer::Stop() {
  FTimer.stop();
}

}  // namespace tidewren
