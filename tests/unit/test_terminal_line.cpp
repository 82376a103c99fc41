// A terminal line: its checksum mark by the codec's rule, its sentence kind, its time, the replayable
// log's format both ways, and the check of a sentence typed to be sent.
#include <gtest/gtest.h>

#include <string>

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "device/uQB.TerminalLine.h"

namespace tidewren {
namespace {

// Gives the mark as text, so that a failed comparison prints "Good" or "Bad" instead of a bare
// enum value.
const char* MarkName(TChecksumMark Mark) {
  switch (Mark) {
    case TChecksumMark::None:
      return "None";
    case TChecksumMark::Good:
      return "Good";
    case TChecksumMark::Bad:
      return "Bad";
  }
  // Reached only by a value outside the three enumerators. "?" equals no expected name, so such a
  // value fails the row.
  return "?";
}

TEST(TerminalLine, ChecksumMarkFollowsTheCodecWhateverEndsTheLine) {
  // Built by the codec itself, so the rows hold no checksum worked out by hand. It carries no line
  // end; each row adds its own.
  const std::string good = NMEA_Sentence("AIAID,992111111");
  // A mark other than None needs a leading "$" or "!" and two digits after the "*". The start
  // character is outside the checksum, so swapping "$" for "!" keeps the mark Good. "$*00" is Good
  // because the checksum of an empty body is zero, while "$A*0" has one digit too few and counts
  // as having no checksum.
  const struct {
    std::string Bytes;
    TChecksumMark Mark;
  } rows[] = {
      {good + "\r\n", TChecksumMark::Good},  // received
      {good + "\r", TChecksumMark::Good},    // as the capture delivers it
      {good + "\n", TChecksumMark::Good},
      {good, TChecksumMark::Good},  // no line end at all
      {"!" + good.substr(1) + "\r\n", TChecksumMark::Good},
      {"$AIAID,1*00\r\n", TChecksumMark::Bad},
      // The codec compares upper-case digits only.
      {"$RUZU,RES,NACK*4b\r\n", TChecksumMark::Bad},
      {"$*00\r\n", TChecksumMark::Good},
      {"$RUZU,RES,ACK\r\n", TChecksumMark::None},
      {"$A*0\r\n", TChecksumMark::None},
      {"Start AtoN-Scan!", TChecksumMark::None},
      {"<x>*05", TChecksumMark::None},
      {"", TChecksumMark::None},
      {"\r\n", TChecksumMark::None},
  };
  for (const auto& row : rows) {
    // Escaped because the rows hold CR and LF, which would break up the trace in a failure report.
    SCOPED_TRACE(TerminalLogEscape(row.Bytes));
    EXPECT_STREQ(MarkName(TerminalChecksumMark(row.Bytes)), MarkName(row.Mark));
  }
}

// The kind runs from after the start character to the first comma, "*" or control byte, so
// "$PQBCFG*00" gives "PQBCFG". Without a start character, or with nothing before the comma, it is
// empty.
TEST(TerminalLine, SentenceKindIsTheAddressField) {
  const struct {
    std::string Bytes;
    std::string Kind;
  } rows[] = {
      {"$AICBR,992111111,21*21\r\n", "AICBR"},
      {"!AIVDO,1,1,,A,E>j*6C\r\n", "AIVDO"},
      {"$PQBCFG*00\r\n", "PQBCFG"},
      {"$RUZU\x01,x\r\n", "RUZU"},
      {"AICBR,1", ""},
      {"", ""},
      {"$,1*00", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(TerminalLogEscape(row.Bytes));
    EXPECT_EQ(TerminalSentenceKind(row.Bytes), row.Kind);
  }
}

TEST(TerminalLine, TimesAreUtcToTheMillisecond) {
  // The rows take the epoch itself, the last millisecond of a leap day and the last one before the
  // epoch, where rounding toward zero would give the wrong second.
  const struct {
    std::int64_t TimeMs;
    std::string Stamp;
  } rows[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1797370200123, "2026-12-15T21:30:00.123Z"},
      {1709251199999, "2024-02-29T23:59:59.999Z"},
      // A clock set before 1970 still gives a sound time, not a negative millisecond.
      {-1, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Stamp);
    EXPECT_EQ(TerminalTimeStamp(row.TimeMs), row.Stamp);
    // The clock is the stamp without its date and "Z": 12 characters from index 11, such as
    // "21:30:00.123".
    EXPECT_EQ(TerminalClock(row.TimeMs), row.Stamp.substr(11, 12));
    TTerminalLine parsed;
    std::string error;
    // The stamp is parsed back as a log line with no bytes, which proves that the milliseconds
    // survive both directions.
    ASSERT_TRUE(ParseTerminalLogLine(row.Stamp + " RX ", parsed, error)) << error;
    EXPECT_EQ(parsed.TimeMs, row.TimeMs);
  }
}

TEST(TerminalLog, EveryByteRoundTrips) {
  std::string all;
  // The counter is an int because an unsigned char would wrap at 255 and never end the loop.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (const TTerminalDirection direction :
       {TTerminalDirection::Received, TTerminalDirection::Sent, TTerminalDirection::Note}) {
    // The literal "<0D>" in the middle looks like an escape. It comes back as four characters only
    // if the writer escapes "<" itself; otherwise the parser would turn it into one CR.
    const TTerminalLine line{1797370200123, direction, all + "<0D>" + all};
    const std::string text = TerminalLogLine(line);
    // One line of printable text, whatever the bytes.
    for (const char c : text) ASSERT_TRUE(c >= 0x20 && c <= 0x7E) << text;
    TTerminalLine parsed;
    std::string error;
    ASSERT_TRUE(ParseTerminalLogLine(text, parsed, error)) << error;
    EXPECT_EQ(parsed, line);
  }
}

// One space after the direction is the separator and any further one belongs to the bytes, so
// "NOTE  ->" yields " ->". Hex digits may be of either case. A raw CR at the end is dropped, but
// an escaped <0D> is kept.
TEST(TerminalLog, LinesReadAsWritten) {
  const struct {
    std::string Text;
    TTerminalDirection Direction;
    std::string Bytes;
  } rows[] = {
      {"2026-12-15T21:30:00.123Z TX $AIAIQ,AID*31<0D><0A>", TTerminalDirection::Sent, "$AIAIQ,AID*31\r\n"},
      {"2026-12-15T21:30:00.123Z RX a<3c>b<3C>c", TTerminalDirection::Received, "a<b<c"},
      {"2026-12-15T21:30:00.123Z NOTE  -> Start AtoN-Scan!", TTerminalDirection::Note,
       " -> Start AtoN-Scan!"},
      {"2026-12-15T21:30:00.123Z RX", TTerminalDirection::Received, ""},
      // Written by a Windows editor.
      {"2026-12-15T21:30:00.123Z RX $X<0D><0A>\r", TTerminalDirection::Received, "$X\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    TTerminalLine parsed;
    std::string error;
    // Stops the test on a refused line, since the fields compared below mean nothing then.
    ASSERT_TRUE(ParseTerminalLogLine(row.Text, parsed, error)) << error;
    EXPECT_EQ(parsed.TimeMs, 1797370200123);
    EXPECT_EQ(parsed.Direction, row.Direction);
    EXPECT_EQ(parsed.Bytes, row.Bytes);
  }
}

// The stamp must be a real date and time with exactly three decimals, the direction is
// case-sensitive, and an escape is two hex digits closed by ">". A raw control character such as a
// tab is refused as well.
TEST(TerminalLog, DamagedLinesAreRefusedWithTheReason) {
  const struct {
    std::string Text;
    // Only a part of the message, searched for below, so the wording around it may change.
    std::string Error;
  } rows[] = {
      {"", "no time stamp"},
      {"21:30:00.123 RX $X", "no time stamp"},
      {"2026-02-30T21:30:00.123Z RX $X", "no time stamp"},
      {"2026-12-15T24:00:00.000Z RX $X", "no time stamp"},
      {"2026-12-15T21:30:00.12Z RX $X", "no time stamp"},
      {"2026-12-15T21:30:0x.123Z RX $X", "no time stamp"},
      {"2026-12-15T21:30:00.123Z SENT $X", "direction"},
      {"2026-12-15T21:30:00.123Z rx $X", "direction"},
      {"2026-12-15T21:30:00.123Z RX $X<0D", "escaped"},
      {"2026-12-15T21:30:00.123Z RX $X<0G>", "escaped"},
      {"2026-12-15T21:30:00.123Z RX $X<>", "escaped"},
      {"2026-12-15T21:30:00.123Z RX $X\tY", "escaped"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    TTerminalLine parsed;
    std::string error;
    EXPECT_FALSE(ParseTerminalLogLine(row.Text, parsed, error));
    EXPECT_NE(error.find(row.Error), std::string::npos) << error;
  }
}

// A leading "$" and a trailing "*" with two hex digits are taken off before the body is checked,
// which is why "$*12" leaves nothing to send. Positions in a refusal count from 1 in the text as
// typed, "$" included: the second "$" of "$PQBCFG,$GET" is character 9. With several bad
// characters the first is named, as the CR in "PQBCFG\r\n" shows.
TEST(SendBody, TheToolFramesItAndRefusesWhatCannotGoInside) {
  const std::string cfg = NMEA_Sentence("PQBCFG,GET,ACF");
  const struct {
    std::string Typed;
    std::string Sentence;  // empty: refused
    std::string Reason;
  } rows[] = {
      {"PQBCFG,GET,ACF", cfg, ""},
      {"$PQBCFG,GET,ACF", cfg, ""},
      {cfg, cfg, ""},
      // A wrong checksum typed is replaced by the right one.
      {"$PQBCFG,GET,ACF*00", cfg, ""},
      {"PQBCFG,GET,ACF*ab", cfg, ""},
      {"A B~", NMEA_Sentence("A B~"), ""},
      {"", "", "Nothing to send"},
      {"$", "", "Nothing to send"},
      {"$*12", "", "Nothing to send"},
      {"PQBCFG*GET", "", "\"*\" at character 7"},
      {"$PQBCFG,$GET", "", "\"$\" at character 9"},
      {"$$PQBCFG", "", "\"$\" at character 2"},
      {"PQBCFG,GET*1", "", "\"*\" at character 11"},
      {"PQBCFG,\tGET", "", "character 8 is <09>"},
      {"PQBCFG,\xE9", "", "character 8 is <E9>"},
      {"PQBCFG\r\n", "", "character 7 is <0D>"},
      {std::string("A\0B", 3), "", "character 2 is <00>"},
      // Typed text comes as UTF-8; the refusal names the character typed, not a byte of it.
      {"PQBCFG,\xE2\x82\xAC", "", "character 8 is \"\xE2\x82\xAC\" (U+20AC),"},
      {"$PQBCFG,\xC3\xA9", "", "character 9 is \"\xC3\xA9\" (U+00E9),"},
      {"A\xF0\x9F\x9A\xA2", "", "character 2 is \"\xF0\x9F\x9A\xA2\" (U+1F6A2),"},
      // One that would not show, or would turn the preview round, by its code alone.
      {"AB\xE2\x80\xAE!", "", "character 3 is <202E>,"},
      {"A\xC2\x85", "", "character 2 is <85>,"},
      // Bytes that are no UTF-8 (cut short, a surrogate) as bytes.
      {"A\xE2\x82", "", "character 2 is <E2>,"},
      {"A\xED\xA0\x80", "", "character 2 is <ED>,"},
  };
  for (const auto& row : rows) {
    // Typed may hold a zero byte, line ends or broken UTF-8, so it is escaped for the trace.
    SCOPED_TRACE(TerminalLogEscape(row.Typed));
    const TSendCheck check = CheckSendBody(row.Typed);
    EXPECT_EQ(check.Ok, !row.Sentence.empty());
    // Checked for refusals too: a refused text must leave the sentence empty, so no half-built one
    // can be sent.
    EXPECT_EQ(check.Sentence, row.Sentence);
    // Accepted rows skip this, as searching for their empty Reason would match any text.
    if (row.Sentence.empty()) {
      EXPECT_NE(check.Reason.find(row.Reason), std::string::npos) << check.Reason;
    }
  }
}

}  // namespace
}  // namespace tidewren
