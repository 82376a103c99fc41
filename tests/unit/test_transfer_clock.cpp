// The progress text of a transfer on fake time: a rate the line could have carried, a time left that
// stops counting down while the bootloader is silent.
#include <gtest/gtest.h>

#include <string>

#include "firmware/uQB.BootL_TransferClock.h"

namespace tidewren {
namespace {

constexpr std::size_t kTotal = 32 + 10 * 1552;

TEST(TransferClock, RateIsWhatTheDeviceAskedPastOverTheTimeItTook) {
  TBootL_TransferClock Clock;
  Clock.BlockSent(0, 32);
  EXPECT_EQ(Clock.Text(0, kTotal), "32 of 15552 bytes") << "nothing asked past yet";
  Clock.Replied(100);
  Clock.BlockSent(100, 32 + 1552);
  // 32 bytes in 100 ms would be 320 B/s; the block just handed over is not counted.
  EXPECT_EQ(Clock.Text(100, kTotal), "1584 of 15552 bytes, 320 B/s, 0:49 left");
  Clock.Replied(1000);
  Clock.BlockSent(1000, 32 + 2 * 1552);
  EXPECT_EQ(*Clock.Rate(), 1584.0);
  EXPECT_EQ(Clock.Text(1500, kTotal), "3136 of 15552 bytes, 1584 B/s, 0:09 left");
}

// Handed-over bytes arrive in a burst on a fast pseudo-terminal; the text must not claim more than the
// line carries.
TEST(TransferClock, RateNeverExceedsTheLine) {
  TBootL_TransferClock Clock;
  Clock.BlockSent(0, 32);
  Clock.BlockSent(1, 1584);
  Clock.BlockSent(2, 3136);
  EXPECT_EQ(*Clock.Rate(), TBootL_TransferClock::LineBytesPerSecond);
  EXPECT_EQ(Clock.Text(2, kTotal), "3136 of 15552 bytes, 1920 B/s, 0:07 left");
}

TEST(TransferClock, SilenceIsShownAsWaitingNotAsTimeLeft) {
  TBootL_TransferClock Clock;
  EXPECT_FALSE(Clock.QuietSeconds(60000)) << "no transfer, nothing to wait for";
  Clock.BlockSent(0, 32);
  Clock.Replied(800);
  Clock.BlockSent(800, 1584);
  const struct {
    std::int64_t Now;
    const char* Text;
  } Rows[] = {
      {2800, "1584 of 15552 bytes, 40 B/s, 6:28 left"},  // two seconds are still a block on its way
      {2801, "1584 of 15552 bytes, waiting for the bootloader (2 s)"},
      {13800, "1584 of 15552 bytes, waiting for the bootloader (13 s)"},
  };
  for (const auto& Row : Rows) EXPECT_EQ(Clock.Text(Row.Now, kTotal), Row.Text) << Row.Now;
  Clock.Replied(14000);
  EXPECT_EQ(Clock.Text(14100, kTotal), "1584 of 15552 bytes, 40 B/s, 6:28 left");
  Clock.Reset();
  EXPECT_EQ(Clock.Text(20000, kTotal), "0 of 15552 bytes");
}

}  // namespace
}  // namespace tidewren
