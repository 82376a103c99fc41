// The bootloader exchange's timer as the exchange sees it, so that the Qt timer of the link layer and the
// tests' fake clock can both drive it without either knowing the exchange.
#pragma once

#include <cstdint>

namespace tidewren {

// The state machine's timer. Ticks go to TBootL_Exchange::Timer_BootLTimer.
class IBootL_Timer {
 public:
  virtual ~IBootL_Timer() = default;
  // Ticks every AInterval ms from now on, replacing whatever was scheduled. An interval of 0 asks for a tick
  // as soon as the event loop is free (never inside the caller); the exchange sets its interval again on
  // that tick, so a periodic zero timer does not spin.
  virtual void Start(std::int32_t AInterval) = 0;
  virtual void Stop() = 0;
};

}  // namespace tidewren
