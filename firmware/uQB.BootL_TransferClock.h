// What the progress of a firmware transfer may claim. The bootloader asks for each block only once it has
// the one before, so the bytes it has asked past are the ones known to have arrived: the rate is told from
// those, over the time they took, and never above what the line can carry. While the bootloader is silent
// the text says so, and for how long, instead of counting down a time that is not passing.
// Time comes in as milliseconds from the caller's clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tidewren {

class TBootL_TransferClock {
 public:
  // 19200 baud, 8N1: ten bit times a byte.
  static constexpr double LineBytesPerSecond = 19200.0 / 10.0;
  // Silence up to this long is a block on its way; after it the text says the window is waiting.
  static constexpr std::int64_t QuietAfterMs = 2000;

  void Reset();
  // A block was handed to the link at ANowMs; ABytesSent counts every byte handed over so far. It goes out
  // because the device asked for it, so everything handed over before it has arrived.
  void BlockSent(std::int64_t ANowMs, std::size_t ABytesSent);
  // Any line from the bootloader.
  void Replied(std::int64_t ANowMs);

  std::size_t Acknowledged() const { return FAcknowledged; }
  // Bytes per second the device has taken, capped at the line's capacity; nothing before it has asked
  // past anything.
  std::optional<double> Rate() const;
  std::optional<std::int64_t> SecondsLeft(std::size_t ATotal) const;
  // Whole seconds since the bootloader last said anything, once that is longer than QuietAfterMs.
  std::optional<std::int64_t> QuietSeconds(std::int64_t ANowMs) const;

  // "46284 of 102432 bytes, 1890 B/s, 0:29 left", or "..., waiting for the bootloader (5 s)".
  std::string Text(std::int64_t ANowMs, std::size_t ATotal) const;

 private:
  bool FStarted = false;
  std::int64_t FStartMs = 0;
  std::int64_t FAcknowledgedMs = 0;
  std::int64_t FLastReplyMs = 0;
  std::size_t FSent = 0;
  std::size_t FAcknowledged = 0;
};

}  // namespace tidewren
