// The simulator's replay of a saved terminal log: what the tool sends, what comes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/SimReplay.h"

namespace tidewren {
namespace {

using TReplies = std::vector<std::string>;

// A read as the terminal saved it, with a note, a broadcast between replies and a query answered twice.
const char kLog[] =
    "# Tidewren terminal log 1\n"
    "2026-12-15T21:30:00.000Z NOTE  -> Start AtoN-Scan!\n"
    "2026-12-15T21:30:00.001Z TX $AIAIQ,AID*31<0D><0A>\n"
    "2026-12-15T21:30:00.050Z RX $AIAID,992111111,*00<0D><0A>\n"
    "2026-12-15T21:30:00.051Z RX !AIVDO,1,1,,A,E>j9b*00<0D><0A>\n"
    "2026-12-15T21:30:00.052Z TX $AIAIQ,ACF*2D<0D><0A>\n"
    "2026-12-15T21:30:00.090Z RX $AIACF,1*00<0D><0A>\n"
    "\n"
    "2026-12-15T21:30:00.100Z TX $AIAIQ,ACG*2C<0D><0A>\n"
    "2026-12-15T21:30:00.101Z TX $AIAIQ,AID*31<0D><0A>\r\n"
    "2026-12-15T21:30:00.150Z RX $AIAID,992222222,*00<0D><0A>\n";

TEST(SimReplay, AnswersEachLineWithWhatTheLogShowsCameBack) {
  TSimReplay replay;
  std::string error;
  ASSERT_TRUE(replay.Load(kLog, error)) << error;

  EXPECT_EQ(replay.Feed("$AIAIQ,AID*31\r\n").Replies,
            TReplies({"$AIAID,992111111,*00\r\n", "!AIVDO,1,1,,A,E>j9b*00\r\n"}));
  EXPECT_EQ(replay.Feed("$AIAIQ,ACF*2D\n").Replies, TReplies({"$AIACF,1*00\r\n"}));
  // The log shows no answer to this one.
  EXPECT_TRUE(replay.Feed("$AIAIQ,ACG*2C\r\n").Replies.empty());
  // The same query again: the next time the log shows it, not the first.
  EXPECT_EQ(replay.Feed("$AIAIQ,AID*31\r\n").Replies, TReplies({"$AIAID,992222222,*00\r\n"}));
  // A line the log never shows gets nothing and leaves the replay where it stands.
  EXPECT_TRUE(replay.Feed("$AIAIQ,CBR*00\r\n").Replies.empty());
  // Past the end, a tool that starts over finds the log's first exchange again.
  EXPECT_EQ(replay.Feed("$AIAIQ,AID*31\r\n").Replies,
            TReplies({"$AIAID,992111111,*00\r\n", "!AIVDO,1,1,,A,E>j9b*00\r\n"}));
}

TEST(SimReplay, ADamagedLogIsRefusedWithItsLineNumber) {
  TSimReplay replay;
  std::string error;
  EXPECT_FALSE(replay.Load("# Tidewren terminal log 1\n\n2026-12-15 RX $X\n", error));
  EXPECT_EQ(error, "line 3: no time stamp of the form 2026-12-15T21:30:00.123Z");
  EXPECT_FALSE(replay.Load("2026-12-15T21:30:00.000Z TX $X<0\n", error));
  EXPECT_EQ(error, "line 1: bytes not escaped as <XX>");
  EXPECT_TRUE(replay.Load("", error));
  EXPECT_TRUE(replay.Feed("$AIAIQ,AID*31\r\n").Replies.empty());
}

}  // namespace
}  // namespace tidewren
