/*
 * Feeds chunks of bytes to TLineCapture and compares the lines it returns, with no port or event
 * loop involved. The table test takes a fresh capture for each case, while the other two keep one
 * capture across a reset or an over-long line to see that nothing old reaches the next line. A
 * line starts at "$", which is dropped, or "!", which is kept, and ends at LF. CR stays in the
 * line, and a line that is too long gives its last 999 bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/uQB.LineCapture.h"

namespace tidewren {
namespace {

struct TCaptureCase {
  const char* Name;
  std::vector<std::string> Reads;  // one entry per read from the port
  std::vector<std::string> Lines;  // delivered, in order
};

// Built from a list because a string made from a plain literal would end at the first NUL.
std::string Bytes(std::initializer_list<char> List) {
  return std::string(List);
}

TEST(LineCapture, FramesLinesFromDollarToLf) {
  // With 201 "a" in front this makes 1200 bytes, so exactly the "a" run must go. A single "a" in
  // the result would betray a cut one byte off.
  const std::string Tail999 = std::string(900, 'b') + std::string(99, 'c');
  const std::vector<TCaptureCase> Cases = {
      {"whole sentence", {"$AIAID,1*00\r\n"}, {"AIAID,1*00\r"}},
      {"bytes before the first $ dropped", {"ail of an old line\r\n$A\r\n"}, {"A\r"}},
      {"LF outside a line dropped", {"\n\n$A\n\n"}, {"A"}},
      {"fragments across reads", {"$AI", "AID,", "1*00\r", "\n$B", "\r\n"}, {"AIAID,1*00\r", "B\r"}},
      {"$ inside a line is ordinary", {"$AB$CD\r\n"}, {"AB$CD\r"}},
      {"two lines in one read", {"x$A\r\n yz $B\r\n$"}, {"A\r", "B\r"}},
      {"empty line", {"$\n"}, {""}},
      {"NUL delivered as space", {Bytes({'$', 'A', '\0', 'B', '\r', '\n'})}, {"A B\r"}},
      {"NUL outside a line dropped", {Bytes({'\0', '$', 'A', '\n'})}, {"A"}},
      {"8-bit bytes unchanged", {"$\x80\xff\x7f\r\n"}, {"\x80\xff\x7f\r"}},
      {"999 bytes kept whole", {"$" + std::string(999, 'a') + "\n"}, {std::string(999, 'a')}},
      {"1200-byte line gives its last 999", {"$" + std::string(201, 'a') + Tail999 + "\n"}, {Tail999}},
      {"over-long line split across reads",
       {"$" + std::string(150, 'a'), std::string(51, 'a') + std::string(900, 'b'),
        std::string(99, 'c') + "\n"},
       {Tail999}},
      {"line after an over-long one is whole",
       {"$" + std::string(1500, 'x') + "\n$A\r\n"},
       {std::string(999, 'x'), "A\r"}},
      {"unfinished line not delivered", {"$A\r\n$B"}, {"A\r"}},
      {"AIS line keeps its \"!\"", {"!AIVDO,1,1,,,E,0*00\r\n$A\r\n"}, {"!AIVDO,1,1,,,E,0*00\r", "A\r"}},
      {"\"$\" inside an AIS line starts a reply", {"!AIVDO,1,1$AIAID\r\n"}, {"AIAID\r"}},
      {"\"!\" inside a reply is data", {"$AIACG,A!B\r\n"}, {"AIACG,A!B\r"}},
  };
  for (const TCaptureCase& Case : Cases) {
    TLineCapture Capture;
    std::vector<std::string> Got;
    for (const std::string& Read : Case.Reads)
      for (std::string& Line : Capture.Feed(Read)) Got.push_back(std::move(Line));
    // EXPECT lets the remaining cases run after a mismatch, and the name tells which one failed.
    EXPECT_EQ(Got, Case.Lines) << Case.Name;
  }
}

TEST(LineCapture, ResetDropsTheLineUnderWay) {
  TLineCapture Capture;
  EXPECT_TRUE(Capture.Feed("$AIA").empty());
  EXPECT_TRUE(Capture.InLine());
  Capture.Reset();
  EXPECT_FALSE(Capture.InLine());
  // The rest of the old line has no "$" of its own, so it is dropped until the next sentence.
  EXPECT_EQ(Capture.Feed("ID,1*00\r\n$B\r\n"), std::vector<std::string>{"B\r"});
}

TEST(LineCapture, RingIsReusedAfterWrapping) {
  // A wrapped ring must restart cleanly for the next line: stale bytes or a stale head would show here.
  TLineCapture Capture;
  std::string Long = "$";
  // The digits cycle so that a wrong cut shows: 1234 - 999 = 235 bytes are lost, and the kept part
  // must begin with the digit for I = 235, a "5".
  for (int I = 0; I < 1234; ++I) Long += static_cast<char>('0' + I % 10);
  Long += "\n";
  const std::vector<std::string> First = Capture.Feed(Long);
  ASSERT_EQ(First.size(), 1u);
  EXPECT_EQ(First[0], Long.substr(1 + 1234 - 999, 999));
  EXPECT_EQ(Capture.Feed("$short\r\n"), std::vector<std::string>{"short\r"});
}

}  // namespace
}  // namespace tidewren
