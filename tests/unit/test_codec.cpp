/*
 * These table-driven tests pin down a codec for "$"-framed text sentences: the checksum, the
 * parsing of received lines, number conversion, and the sentences built for sending. Built
 * sentences end at the two checksum digits, while a received line must also carry a closing CR, so
 * the tables for the two directions differ by that character. Rows are compared with EXPECT
 * macros, which let a loop go on after a mismatch, and most loops add a trace naming the failing
 * row. Expected checksums are written out as literals, so a codec that builds and checks with the
 * same wrong rule would still fail here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "tests/unit/test_codec_print.h"

namespace tidewren {
namespace {

using Fields = std::vector<std::string>;

// The checksum is the XOR of the bytes between "$" and the final "*", written as two upper-case
// hex digits. An empty body leaves the XOR at zero, hence "$*00". For "A*$" the bytes 41, 2A and
// 24 give 4F, which shows that a star inside the body is counted too.
TEST(NMEASentence, FramesTheBodyWithTheXorOfItsBytes) {
  struct Row {
    std::string body;
    std::string framed;
  };
  const Row rows[] = {
      {"RUZU,RES,ACK", "$RUZU,RES,ACK*05"},
      {"AIAIQ,AID", "$AIAIQ,AID*31"},
      {"", "$*00"},
      // A single byte with a low nibble: the leading zero is kept.
      {"\x01", "$\x01*01"},
      // Bytes above 127 are negative chars; only their 8-bit value counts.
      {"\xE9", "$\xE9*E9"},
      {"\xFF\x01", "$\xFF\x01*FE"},
      // The body is framed as it stands, "*" and "$" included.
      {"A*$", "$A*$*4F"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.framed);
    EXPECT_EQ(NMEA_Sentence(row.body), row.framed);
  }
}

// The digits are found by position from the end, with the last character taken as the terminator
// whatever it is. Without the CR, "...ACK*05" therefore yields "*0" instead of "05" and fails. The
// shortest line that can pass is the five characters of "$*00\r".
TEST(NMEAChecksum, ComparesTheTwoDigitsBeforeTheTerminator) {
  struct Row {
    std::string line;
    bool ok;
  };
  // NACK differs from ACK by one extra N, byte 4E, so its checksum is 05 XOR 4E = 4B.
  const Row rows[] = {
      {"$RUZU,RES,ACK*05\r", true},
      {"$RUZU,RES,NACK*4B\r", true},
      {"$*00\r", true},
      {"$RUZU,RES,ACK*06\r", false},
      {"$RUZU,RES,NACK*4b\r", false},  // lower-case digits never match
      {"$RUZU,RES,ACK*05", false},     // no terminator: the digits are read one place early
      // Too short to hold "$", "*", two digits and a terminator: no reading before the start.
      {"", false},
      {"\r", false},
      {"$*0\r", false},
      {"*00\r", false},
  };
  for (const Row& row : rows) {
    // PrintToString escapes the CR, which would otherwise reach the terminal raw and garble the
    // failure message.
    SCOPED_TRACE(testing::PrintToString(row.line));
    EXPECT_EQ(Test_NMEA_Checksum(row.line), row.ok);
  }
}

// A refused line gives nmNONE_NMEA whether or not it was split, so kind alone can't tell the two
// cases apart; the expected field list does.
struct ExtractRow {
  const char* note;
  std::string line;
  TNMEA_Typ kind;
  // The first item keeps its "$", and the checksum digits come last without their star.
  Fields fields;
};

// The one conversion every number goes through, and the one way bytes are shown.
TEST(Fields, StrictDecimalAndPrintableBytes) {
  const struct {
    const char* Text;
    bool Ok;
    // Compared only when Ok is true; the zeros in the refused rows are placeholders.
    std::int32_t Value;
  } Rows[] = {{"0", true, 0},
              {"-2147483648", true, INT32_MIN},
              {"2147483647", true, INT32_MAX},
              {"007", true, 7},
              {"2147483648", false, 0},
              {"", false, 0},
              {" 5", false, 0},
              {"5 ", false, 0},
              {"+5", false, 0},
              {"0x10", false, 0},
              {"1e3", false, 0},
              {"-", false, 0}};
  for (const auto& Row : Rows) {
    // No row expects -99, so finding it afterwards proves that the conversion didn't write to the
    // variable.
    std::int32_t Value = -99;
    EXPECT_EQ(NMEA_ToInt32(Row.Text, Value), Row.Ok) << Row.Text;
    EXPECT_EQ(Value, Row.Ok ? Row.Value : -99) << Row.Text << ": a refused text leaves the value alone";
  }
  using namespace std::string_literals;
  // The s suffix makes a std::string that knows its length. As a plain C string the text would end
  // at the embedded zero byte, and the CR, LF and FF bytes would go untested.
  EXPECT_EQ(NMEA_Printable("$A,~\x7F\x00\r\n\xFF"s), "$A,~<7F><00><0D><0A><FF>");
}

// Checks run in stages: length and frame first, then splitting, then checksum and classification.
// A line refused in the first stage leaves the list empty, and one refused later keeps its items.
TEST(ExtractNMEA, FramesSplitsAndClassifiesReceivedLines) {
  // Several refused rows carry a correct checksum on purpose, so that only the classification can
  // reject them. Changing the case of a letter flips bit 20, and an even number of flips cancels
  // out: "$ruzu,res,ack" has ten and still gives 05. In "$RUZURESACKXX" the two commas are gone
  // and the two X bytes cancel, again leaving 05. The 14-character query echo is refused for its
  // length, whereas the 17-character GET echo gets as far as being split.
  const ExtractRow rows[] = {
      {"worked example", "$RUZU,RES,ACK*05\r", nmACK, {"$RUZU", "RES", "ACK", "05"}},
      {"extra fields after the keyword", "$RUZU,RES,ACK,1*18\r", nmACK, {"$RUZU", "RES", "ACK", "1", "18"}},
      {"nack", "$RUZU,RES,NACK*4B\r", nmNACK, {"$RUZU", "RES", "NACK", "4B"}},
      {"accu",
       "$RUZU,RES,ACCU,150,200,0,0,1234*76\r",
       nmACCU,
       {"$RUZU", "RES", "ACCU", "150", "200", "0", "0", "1234", "76"}},
      {"keyword MMSI is the short version reply",
       "$RUZU,RES,MMSI,992111111,0,2.1.7,0*50\r",
       nmVER,
       {"$RUZU", "RES", "MMSI", "992111111", "0", "2.1.7", "0", "50"}},
      {"keyword VER is the long version reply",
       "$RUZU,RES,VER,0,0,0,0,0,SN1001,PN200,2.1.7,B,2021-05*53\r",
       nmVER2,
       {"$RUZU", "RES", "VER", "0", "0", "0", "0", "0", "SN1001", "PN200", "2.1.7", "B", "2021-05", "53"}},
      {"bootloader device",
       "$RUZU,BOO,DEVICE,PN:AT100,HW:B,BL:1.2,SW:2.1,DATE:2021-05-01,SNR:1001*61\r",
       nmBOO,
       {"$RUZU", "BOO", "DEVICE", "PN:AT100", "HW:B", "BL:1.2", "SW:2.1", "DATE:2021-05-01", "SNR:1001",
        "61"}},
      {"aid",
       "$AIAID,992111111,1,992111111,R,C*48\r",
       nmAID,
       {"$AIAID", "992111111", "1", "992111111", "R", "C", "48"}},
      {"acf with consecutive commas giving empty items",
       "$AIACF,992111111,1,,,,,0,2087,2088,2087,2088,1,7,0,C*26\r",
       nmACF,
       {"$AIACF", "992111111", "1", "", "", "", "", "0", "2087", "2088", "2087", "2088", "1", "7", "0", "C",
        "26"}},
      {"acg",
       "$AIACG,992111111,0,0,1,0,1,BUOY ALPHA,0000000000,C*55\r",
       nmACG,
       {"$AIACG", "992111111", "0", "0", "1", "0", "1", "BUOY ALPHA", "0000000000", "C", "55"}},
      {"cbr",
       "$AICBR,992111111,21,0,24,5,100,4500,0,24,5,1225,4500,C*30\r",
       nmCBR,
       {"$AICBR", "992111111", "21", "0", "24", "5", "100", "4500", "0", "24", "5", "1225", "4500", "C",
        "30"}},
      {"a star inside the body is an ordinary character",
       "$AIACG,123*45*7A\r",
       nmACG,
       {"$AIACG", "123*45", "7A"}},
      {"trailing empty field", "$RUZU,RES,ACCU,*74\r", nmACCU, {"$RUZU", "RES", "ACCU", "", "74"}},

      // Length and frame: the list stays empty.
      {"15 characters", "$AIAID,1234*6C\r", nmNONE_NMEA, {}},
      {"16 characters is long enough", "$AIAID,12345*59\r", nmAID, {"$AIAID", "12345", "59"}},
      {"echo of a query", "$AIAIQ,AID*31\r", nmNONE_NMEA, {}},
      {"empty", "", nmNONE_NMEA, {}},
      {"CR LF ending", "$RUZU,RES,ACK*05\r\n", nmNONE_NMEA, {}},
      {"no CR", "$RUZU,RES,ACK*05", nmNONE_NMEA, {}},
      {"LF instead of CR", "$RUZU,RES,ACK*05\n", nmNONE_NMEA, {}},
      {"bang start", "!RUZU,RES,ACK*05\r", nmNONE_NMEA, {}},
      {"blank before the dollar", " $RUZU,RES,ACK*05\r", nmNONE_NMEA, {}},
      {"three characters after the star", "$RUZU,RES,ACK*050\r", nmNONE_NMEA, {}},
      {"one character after the star", "$RUZU,RES,ACKX*5\r", nmNONE_NMEA, {}},

      // Split but not recognised, or checksum failed: the field list is kept.
      {"wrong checksum", "$RUZU,RES,ACK*06\r", nmNONE_NMEA, {"$RUZU", "RES", "ACK", "06"}},
      {"lower-case checksum digits", "$RUZU,RES,NACK*4b\r", nmNONE_NMEA, {"$RUZU", "RES", "NACK", "4b"}},
      {"wrong checksum on a standard sentence",
       "$AIAID,992111111,1,992111111,R,C*49\r",
       nmNONE_NMEA,
       {"$AIAID", "992111111", "1", "992111111", "R", "C", "49"}},
      {"lower-case address", "$ruzu,res,ack*05\r", nmNONE_NMEA, {"$ruzu", "res", "ack", "05"}},
      {"mixed-case keyword", "$RUZU,RES,Ack*05\r", nmNONE_NMEA, {"$RUZU", "RES", "Ack", "05"}},
      {"unknown RES keyword", "$RUZU,RES,OTHER*08\r", nmNONE_NMEA, {"$RUZU", "RES", "OTHER", "08"}},
      {"bootloader reply other than DEVICE",
       "$RUZU,BOO,Initialized*06\r",
       nmNONE_NMEA,
       {"$RUZU", "BOO", "Initialized", "06"}},
      {"bootloader keyword mixed case", "$RUZU,BOO,Other*0E\r", nmNONE_NMEA, {"$RUZU", "BOO", "Other", "0E"}},
      {"our own GET echoed back", "$RUZU,GET,ACK*17\r", nmNONE_NMEA, {"$RUZU", "GET", "ACK", "17"}},
      {"unknown talker", "$GPGGA,1,2,3*4A\r", nmNONE_NMEA, {"$GPGGA", "1", "2", "3", "4A"}},
      {"no comma gives two items", "$RUZURESACKXX*05\r", nmNONE_NMEA, {"$RUZURESACKXX", "05"}},
  };
  for (const ExtractRow& row : rows) {
    SCOPED_TRACE(std::string(row.note) + ": " + testing::PrintToString(row.line));
    Fields out;
    EXPECT_EQ(Extract_NMEA(row.line, out), row.kind);
    EXPECT_EQ(out, row.fields);
  }
}

TEST(ExtractNMEA, EmptiesTheCallersListFirst) {
  // Stale items show whether the list is cleared on the refused path as well as on the successful
  // one.
  Fields out{"stale", "items"};
  EXPECT_EQ(Extract_NMEA("short\r", out), nmNONE_NMEA);
  EXPECT_TRUE(out.empty());

  // Refilled because the call above emptied it; a parser that only appended would leave "stale" in
  // front of "$RUZU".
  out = {"stale"};
  EXPECT_EQ(Extract_NMEA("$RUZU,RES,ACK*05\r", out), nmACK);
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(out, (Fields{"$RUZU", "RES", "ACK", "05"}));
}

TEST(Builders, QueriesAreFramedByTheChecksumRule) {
  struct Row {
    std::string built;
    std::string expected;
  };
  // NMEA_GetVER asks with the keyword MMSI and NMEA_GetVER2 with VER, matching the replies that
  // Extract_NMEA classifies as nmVER and nmVER2.
  const Row rows[] = {
      {NMEA_GetAID(), "$AIAIQ,AID*31"},      {NMEA_GetACF(), "$AIAIQ,ACF*39"},
      {NMEA_GetACG(), "$AIAIQ,ACG*38"},      {NMEA_GetCBR(), "$AIAIQ,CBR*2E"},
      {NMEA_GetACCU(), "$RUZU,GET,ACCU*4A"}, {NMEA_GetVER(), "$RUZU,GET,MMSI*44"},
      {NMEA_GetVER2(), "$RUZU,GET,VER*1F"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.built, row.expected);
}

TEST(Builders, CommandsCarryTheRecordInPlainDecimal) {
  struct Row {
    const char* note;
    std::string built;
    std::string expected;
  };
  // The AID commands carry the number twice, so its digits cancel in the XOR and the checksum
  // stays 48 for every number; turning the 1 into a 0 for deletion flips one bit and gives 49. The
  // negative cbr row uses mostly different values, so swapped fields would show up. Its lowest
  // value is written as -2147483647 - 1 because 2147483648 doesn't fit a 32-bit int literal.
  const Row rows[] = {
      {"set aid zero", NMEA_SetAID({0}), "$AIAID,0,1,0,R,C*48"},
      {"set aid negative", NMEA_SetAID({-5}), "$AIAID,-5,1,-5,R,C*48"},
      {"set aid", NMEA_SetAID({992111111}), "$AIAID,992111111,1,992111111,R,C*48"},
      {"set aid max", NMEA_SetAID({2147483647}), "$AIAID,2147483647,1,2147483647,R,C*48"},
      {"delete aid zero", NMEA_DelAID({0}), "$AIAID,0,0,0,R,C*49"},
      {"delete aid", NMEA_DelAID({992111111}), "$AIAID,992111111,0,992111111,R,C*49"},
      {"acf zero", NMEA_SetACF({0, 0}), "$AIACF,0,1,,,,,0,2087,2088,2087,2088,1,0,0,C*23"},
      {"acf negative", NMEA_SetACF({-1, -7}), "$AIACF,-1,1,,,,,0,2087,2088,2087,2088,1,-7,0,C*25"},
      {"acf", NMEA_SetACF({992111111, 7}), "$AIACF,992111111,1,,,,,0,2087,2088,2087,2088,1,7,0,C*26"},
      {"acg empty name", NMEA_SetACG({0, ""}), "$AIACG,0,0,0,1,0,1,,0000000000,C*22"},
      {"acg name with a comma goes out verbatim", NMEA_SetACG({-3, "A,B"}),
       "$AIACG,-3,0,0,1,0,1,A,B,0000000000,C*23"},
      {"acg", NMEA_SetACG({992111111, "BUOY ALPHA"}),
       "$AIACG,992111111,0,0,1,0,1,BUOY ALPHA,0000000000,C*55"},
      {"cbr zero", NMEA_SetCBR({}), "$AICBR,0,21,0,24,0,0,0,0,24,0,0,0,C*07"},
      {"cbr negative", NMEA_SetCBR({-1, -1, -2, -3, -4, -5, -2147483647 - 1}),
       "$AICBR,-1,21,0,24,-1,-2,-3,0,24,-4,-5,-2147483648,C*1F"},
      {"cbr", NMEA_SetCBR({992111111, 5, 100, 4500, 5, 1225, 4500}),
       "$AICBR,992111111,21,0,24,5,100,4500,0,24,5,1225,4500,C*30"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(row.built, row.expected);
  }
}

}  // namespace
}  // namespace tidewren
