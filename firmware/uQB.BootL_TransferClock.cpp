/*
 * Derives a transfer's rate, time left and silence from two byte totals and three timestamps. Each
 * BlockSent after the first takes the previous total as acknowledged; Rate divides that by the
 * time since the first block, and SecondsLeft and Text build on it. Text reports silence before
 * any rate.
 */
#include "firmware/uQB.BootL_TransferClock.h"

#include <algorithm>

namespace tidewren {

void TBootL_TransferClock::Reset() {
  *this = TBootL_TransferClock();
}

void TBootL_TransferClock::BlockSent(std::int64_t ANowMs, std::size_t ABytesSent) {
  if (!FStarted) {
    FStarted = true;
    FStartMs = ANowMs;
    FLastReplyMs = ANowMs;
  } else if (FSent > FAcknowledged) {
    // Sending totals 32 and then 1584 acknowledges 32, stamped with the second send's time.
    FAcknowledged = FSent;
    FAcknowledgedMs = ANowMs;
  }
  FSent = ABytesSent;
}

void TBootL_TransferClock::Replied(std::int64_t ANowMs) {
  FLastReplyMs = std::max(FLastReplyMs, ANowMs);
}

std::optional<double> TBootL_TransferClock::Rate() const {
  // No elapsed time yet means nothing to divide by.
  if (FAcknowledged == 0 || FAcknowledgedMs <= FStartMs) return std::nullopt;
  const double Rate =
      static_cast<double>(FAcknowledged) * 1000.0 / static_cast<double>(FAcknowledgedMs - FStartMs);
  return std::min(Rate, LineBytesPerSecond);
}

std::optional<std::int64_t> TBootL_TransferClock::SecondsLeft(std::size_t ATotal) const {
  const std::optional<double> PerSecond = Rate();
  if (!PerSecond) return std::nullopt;
  const std::size_t Left = ATotal > FAcknowledged ? ATotal - FAcknowledged : 0;
  // Adding 0.5 before truncation rounds to nearest: 4000 bytes at 1600 B/s, 2.5 s, gives 3.
  return static_cast<std::int64_t>(static_cast<double>(Left) / *PerSecond + 0.5);
}

std::optional<std::int64_t> TBootL_TransferClock::QuietSeconds(std::int64_t ANowMs) const {
  if (!FStarted || ANowMs - FLastReplyMs <= QuietAfterMs) return std::nullopt;
  return (ANowMs - FLastReplyMs) / 1000;
}

std::string TBootL_TransferClock::Text(std::int64_t ANowMs, std::size_t ATotal) const {
  std::string Text = std::to_string(FSent) + " of " + std::to_string(ATotal) + " bytes";
  if (const std::optional<std::int64_t> Quiet = QuietSeconds(ANowMs))
    return Text + ", waiting for the bootloader (" + std::to_string(*Quiet) + " s)";
  const std::optional<double> PerSecond = Rate();
  if (!PerSecond) return Text;
  // Has a value here, since SecondsLeft is empty only when Rate is.
  const std::int64_t Left = *SecondsLeft(ATotal);
  const std::string Seconds = std::to_string(Left % 60);
  return Text + ", " + std::to_string(static_cast<std::int64_t>(*PerSecond + 0.5)) + " B/s, " +
         std::to_string(Left / 60) + ":" + (Seconds.size() < 2 ? "0" : "") + Seconds + " left";
}

}  // namespace tidewren
