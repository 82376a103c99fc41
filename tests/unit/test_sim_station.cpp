#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "sim/SimStation.h"

namespace tidewren {
namespace {

using namespace std::string_literals;

// Values unlike the defaults in every field, so a reply built from constants instead of the station's
// values shows up.
TSimValues Custom() {
  TSimValues v;
  v.MMSI = 993456789;
  v.Typ = 23;
  v.Name = "NORTH CARDINAL 7";
  v.UTC_Min_A = 3;
  v.StartSlot_A = 2040;
  v.Interval_A = 9000;
  v.UTC_Min_B = 5;
  v.StartSlot_B = 17;
  v.Interval_B = 13500;
  v.AccuCharge = 37;
  v.AccuCapacity = 80;
  v.AccuVoltage = 1187;
  v.Serial = "SN777";
  v.PartNo = "PN-9";
  v.SW_Ver = "2.0.1";
  v.HW_Ver = "C";
  v.ProdDate = "2025-12-01";
  return v;
}

// The reply as the tool's capture hands it to the codec: without LF, ending in CR.
struct Decoded {
  TNMEA_Typ Kind = nmNONE_NMEA;
  std::vector<std::string> Items;
};

Decoded Decode(const TSimAnswer& AAnswer) {
  Decoded d;
  EXPECT_EQ(AAnswer.Replies.size(), 1u);
  if (AAnswer.Replies.empty()) return d;
  std::string line = AAnswer.Replies.front();
  EXPECT_GE(line.size(), 2u);
  EXPECT_EQ(line.substr(line.size() - 2), "\r\n") << line;
  line.pop_back();
  d.Kind = Extract_NMEA(line, d.Items);
  return d;
}

TEST(SimStation, QueriesAnswerWithTheStationsValuesInTheDecodersLayout) {
  struct Row {
    std::string Request;
    TNMEA_Typ Kind;
    std::size_t Items;
    std::function<void(const std::vector<std::string>&)> Check;
  };
  const Row rows[] = {
      {NMEA_GetAID(), nmAID, 7, [](auto& i) { EXPECT_EQ(AID_Packet(i).MMSI, 993456789); }},
      {NMEA_GetACF(), nmACF, 17, [](auto& i) { EXPECT_EQ(ACF_Packet(i).Typ, 23); }},
      {NMEA_GetACG(), nmACG, 11,
       [](auto& i) {
         EXPECT_EQ(ACG_Packet(i).MMSI, 993456789);
         EXPECT_EQ(ACG_Packet(i).Name, "NORTH CARDINAL 7");
       }},
      {NMEA_GetCBR(), nmCBR, 15,
       [](auto& i) {
         const TNMEA_CBR c = CBR_Packet(i);
         EXPECT_EQ(c.MMSI, 993456789);
         EXPECT_EQ(c.UTC_min_A, 3);
         EXPECT_EQ(c.StartSLot_A, 2040);
         EXPECT_EQ(c.Interval_A, 9000);
         EXPECT_EQ(c.UTC_min_B, 5);
         EXPECT_EQ(c.StartSLot_B, 17);
         EXPECT_EQ(c.Interval_B, 13500);
       }},
      {NMEA_GetACCU(), nmACCU, 9,
       [](auto& i) {
         const TNMEA_ACCU a = ACCU_Packet(i);
         EXPECT_DOUBLE_EQ(static_cast<double>(a.Voltage), 11.87);
         EXPECT_EQ(a.Level, 46);  // 37 of 80
       }},
      {NMEA_GetVER(), nmVER, 8, [](auto& i) { EXPECT_EQ(VER_Packet(i).SW_Ver, "2.0.1"); }},
      {NMEA_GetVER2(), nmVER2, 14,
       [](auto& i) {
         const TNMEA_VER2 v = VER2_Packet(i);
         EXPECT_EQ(v.SNO, "SN777");
         EXPECT_EQ(v.PN, "PN-9");
         EXPECT_EQ(v.SW_Ver, "2.0.1");
         EXPECT_EQ(v.HW_Ver, "C");
         EXPECT_EQ(v.ProdDate, "2025-12-01");
       }},
  };
  TSimStation station(Custom());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Request);
    const TSimAnswer answer = station.Receive(row.Request);
    EXPECT_FALSE(answer.Changed);
    const Decoded d = Decode(answer);
    ASSERT_EQ(d.Kind, row.Kind);
    ASSERT_EQ(d.Items.size(), row.Items);
    // Standard replies carry the report flag where commands carry "C".
    if (row.Kind <= nmCBR) {
      EXPECT_EQ(d.Items[d.Items.size() - 2], "R");
    }
    row.Check(d.Items);
  }
  EXPECT_EQ(station.Values(), Custom());
}

TEST(SimStation, ExtremeValuesGoOutAsTheyAreWithoutOverflow) {
  TSimValues v;
  v.MMSI = -5;
  v.AccuCharge = INT_MAX;  // charge × 100 does not fit in 32 bits
  v.AccuCapacity = INT_MAX;
  TSimStation station(v);
  Decoded d = Decode(station.Receive(NMEA_GetAID()));
  EXPECT_EQ(AID_Packet(d.Items).MMSI, -5);
  d = Decode(station.Receive(NMEA_GetACCU()));
  ASSERT_EQ(d.Kind, nmACCU);
  EXPECT_EQ(d.Items[5], "100");

  v.AccuCapacity = 0;
  TSimStation empty(v);
  d = Decode(empty.Receive(NMEA_GetACCU()));
  ASSERT_EQ(d.Kind, nmACCU);
  EXPECT_EQ(d.Items[5], "-1");
}

TEST(SimStation, ConfigurationCommandsAreAcknowledgedStoredAndReadBack) {
  TSimStation station;
  const TSimValues before = station.Values();

  TSimAnswer a = station.Receive(NMEA_SetAID({123456789}));
  EXPECT_EQ(Decode(a).Kind, nmACK);
  EXPECT_TRUE(a.Changed);
  a = station.Receive(NMEA_SetACF({123456789, 30}));
  EXPECT_EQ(Decode(a).Kind, nmACK);
  a = station.Receive(NMEA_SetACG({123456789, "WRECK 12"}));
  EXPECT_EQ(Decode(a).Kind, nmACK);
  a = station.Receive(NMEA_SetCBR({123456789, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Decode(a).Kind, nmACK);

  TSimValues expected = before;
  expected.MMSI = 123456789;
  expected.Typ = 30;
  expected.Name = "WRECK 12";
  expected.UTC_Min_A = 1;
  expected.StartSlot_A = 2;
  expected.Interval_A = 3;
  expected.UTC_Min_B = 4;
  expected.StartSlot_B = 5;
  expected.Interval_B = 6;
  EXPECT_EQ(station.Values(), expected);
  EXPECT_EQ(AID_Packet(Decode(station.Receive(NMEA_GetAID())).Items).MMSI, 123456789);
  EXPECT_EQ(ACG_Packet(Decode(station.Receive(NMEA_GetACG())).Items).Name, "WRECK 12");

  // The same command again is acknowledged but changes nothing.
  a = station.Receive(NMEA_SetACF({123456789, 30}));
  EXPECT_EQ(Decode(a).Kind, nmACK);
  EXPECT_FALSE(a.Changed);
}

// The tool writes by deleting the MMSI it read, then setting the new one; between the two the station
// has none, and a delete of any other MMSI leaves it as it was.
TEST(SimStation, AidDeleteOfTheHeldMmsiLeavesTheStationWithoutOne) {
  struct Step {
    std::string Request;
    bool Changed;
    std::int32_t MMSI;
    std::int32_t Deleted;
  };
  const Step steps[] = {
      {NMEA_DelAID({244000001}), true, 992111111, 244000001},  // not held: only recorded
      {NMEA_DelAID({244000001}), false, 992111111, 244000001},
      {NMEA_DelAID({992111111}), true, 0, 992111111},   // the held one
      {NMEA_DelAID({992111111}), false, 0, 992111111},  // already gone
      {NMEA_SetAID({244123456}), true, 244123456, 992111111},
  };
  TSimStation station;
  TSimValues expected = station.Values();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Request);
    const TSimAnswer answer = station.Receive(step.Request);
    EXPECT_EQ(Decode(answer).Kind, nmACK);
    EXPECT_EQ(answer.Changed, step.Changed);
    expected.MMSI = step.MMSI;
    expected.AID_Deleted = step.Deleted;
    EXPECT_EQ(station.Values(), expected);
    EXPECT_EQ(AID_Packet(Decode(station.Receive(NMEA_GetAID())).Items).MMSI, step.MMSI);
    const Decoded mmsi = Decode(station.Receive(NMEA_GetVER()));
    ASSERT_EQ(mmsi.Kind, nmVER);
    EXPECT_EQ(mmsi.Items[3], std::to_string(step.MMSI));
  }
}

TEST(SimStation, RefusedKindsAreNackedAndStoreNothingWhileQueriesAreAnswered) {
  TSimFaults faults;
  // "AIAIQ" and "RUZU" are also the address fields of queries; "AIAC" is a prefix of two kinds.
  faults.Refused = {"AICBR", "AIAID", "AIAIQ", "RUZU", "AIAC"};
  const struct {
    std::string Request;
    TNMEA_Typ Kind;
  } rows[] = {
      {NMEA_SetCBR({993456789, 1, 2, 3, 4, 5, 6}), nmNACK},
      {NMEA_SetAID({244123456}), nmNACK},
      {NMEA_DelAID({993456789}), nmNACK},
      {NMEA_Sentence("RUZU,SET,FACTORY"), nmNACK},
      {NMEA_Sentence("RUZU,SET,RESET"), nmNACK},
      {NMEA_GetAID(), nmAID},
      {NMEA_GetCBR(), nmCBR},
      {NMEA_GetACCU(), nmACCU},
      {NMEA_GetVER2(), nmVER2},
      {NMEA_SetACF({993456789, 30}), nmACK},
      {NMEA_SetACG({993456789, "NOT REFUSED"}), nmACK},
  };
  TSimStation station(Custom(), faults);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Request);
    EXPECT_EQ(Decode(station.Receive(row.Request)).Kind, row.Kind);
  }
  TSimValues expected = Custom();
  expected.Typ = 30;
  expected.Name = "NOT REFUSED";
  EXPECT_EQ(station.Values(), expected);
  EXPECT_EQ(station.Mode(), TSimMode::smApplication);
}

TEST(SimStation, AnythingNotUnderstoodIsRefusedAndChangesNothing) {
  const std::string acg = NMEA_SetACG({992111111, "NEW NAME"});
  std::string lowerChecksum = NMEA_Sentence("AIAIQ,CBR");  // "...*2E"
  lowerChecksum.back() = 'e';
  const std::string rows[] = {
      "",
      "$",
      "garbage",
      "$\x00\xFF*00"s,
      "$*00",                                                       // a framed empty body
      "$AIAIQ,AID*32",                                              // wrong checksum
      lowerChecksum,                                                // the rule writes upper case
      "$AIAIQ,AID",                                                 // no checksum
      "$AIAIQ,AID*31\r",                                            // a second CR is not a line end
      acg.substr(0, acg.size() - 1),                                // torn checksum
      NMEA_Sentence("AIAIQ,AID,"),                                  // query with an extra field
      NMEA_Sentence("AIAIQ,XYZ"),                                   // unknown query
      NMEA_Sentence("RUZU,GET,BATTERY"),                            // unknown proprietary query
      NMEA_Sentence("RUZU,RES,ACK"),                                // a reply sent to the device
      NMEA_SetACG({992111111, "A,B"}),                              // "," shifts the fields
      NMEA_Sentence("AIACG,992111111,0,0,1,0,1,X,0000000000,R"),    // a report, not a command
      NMEA_Sentence("AIAID,1,2,1,R,C"),                             // neither set nor delete
      NMEA_Sentence("AIAID,1,1,x,R,C"),                             // MMSI not a number
      NMEA_Sentence("AIAID,1,1,4294967296,R,C"),                    // MMSI past 32 bits
      NMEA_Sentence("AIACF,1,1,,,,,0,2087,2088,2087,2088,1,,0,C"),  // empty type
      NMEA_Sentence("AICBR,1,21,0,24,0,0,,0,24,0,0,0,C"),           // empty interval A
      NMEA_Sentence("AICBR,1,21,0,24,0,0,+5,0,24,0,0,0,C"),         // plus sign
      NMEA_Sentence("AICBR,1,21,0,24,0,0,0,0,24,0,0,C"),            // one field short
  };
  TSimStation station;
  const TSimValues before = station.Values();
  for (const std::string& row : rows) {
    SCOPED_TRACE(NMEA_Printable(row));
    const TSimAnswer answer = station.Receive(row);
    EXPECT_FALSE(answer.Changed);
    EXPECT_EQ(Decode(answer).Kind, nmNACK);
  }
  EXPECT_EQ(Decode(station.ReceiveOverlong()).Kind, nmNACK);
  EXPECT_EQ(station.Values(), before);
}

TEST(SimStation, ReplyFaults) {
  TSimFaults nackAll;
  nackAll.NackAll = true;
  TSimStation nacking({}, nackAll);
  EXPECT_EQ(Decode(nacking.Receive(NMEA_GetAID())).Kind, nmNACK);
  const TSimAnswer refused = nacking.Receive(NMEA_SetAID({1}));
  EXPECT_EQ(Decode(refused).Kind, nmNACK);
  EXPECT_EQ(nacking.Values(), TSimValues{});

  // A corrupted reply keeps its frame and fields; only the checksum fails, and a command still takes effect.
  TSimFaults badChecksum;
  badChecksum.BadChecksum = true;
  TSimStation corrupting({}, badChecksum);
  for (const std::string& request : {NMEA_GetAID(), NMEA_GetVER2(), NMEA_SetAID({7}), std::string("junk")}) {
    SCOPED_TRACE(request);
    const Decoded d = Decode(corrupting.Receive(request));
    EXPECT_EQ(d.Kind, nmNONE_NMEA);
    ASSERT_GE(d.Items.size(), 3u);
    const std::string& sum = d.Items.back();
    EXPECT_TRUE(sum.find_first_not_of("0123456789ABCDEF") == std::string::npos) << sum;
  }
  EXPECT_EQ(corrupting.Values().MMSI, 7);
}

TEST(SimLineReader, CutsTheStreamFromDollarToLineFeed) {
  struct Row {
    std::vector<std::string> Chunks;
    std::vector<std::string> Lines;
  };
  const Row rows[] = {
      {{"$A*00\r\n"}, {"$A*00"}},
      {{"$A", "*0", "0\r", "\n"}, {"$A*00"}},   // split anywhere
      {{"$A\n$B\r\n"}, {"$A", "$B"}},           // LF alone ends a line
      {{"$A\r\r\n"}, {"$A\r"}},                 // only the CR before the LF goes
      {{"\x00noise\r\n*12\n$A\r\n"s}, {"$A"}},  // bytes outside a line are dropped
      {{"$PARTIAL", "$A\r\n"}, {"$A"}},         // "$" starts afresh
      {{"$A\r\n\n\r\n"}, {"$A"}},               // empty lines are not lines
      {{"$A"}, {}},                             // not yet complete
      {{"$\x00\xFF\r\n"s}, {"$\x00\xFF"s}},     // bytes are bytes
  };
  for (const Row& row : rows) {
    TSimLineReader reader;
    std::vector<std::string> lines;
    std::string trace;
    for (const std::string& chunk : row.Chunks) {
      trace += NMEA_Printable(chunk) + " | ";
      for (const auto& line : reader.Feed(chunk)) {
        EXPECT_FALSE(line.Overlong);
        lines.push_back(line.Text);
      }
    }
    EXPECT_EQ(lines, row.Lines) << trace;
  }
}

TEST(SimLineReader, ReportsTheByteThatCompletesEachLine) {
  TSimLineReader reader;
  const auto lines = reader.Feed("xx$A\r\n$B\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].End, 6u);
  EXPECT_EQ(lines[1].End, 9u);
}

TEST(SimLineReader, AnOverlongLineIsReportedOnceAndSkippedUntilTheNextDollar) {
  TSimLineReader reader(8);
  auto lines = reader.Feed("$123456\r");  // exactly the limit with its CR: still a line
  EXPECT_TRUE(lines.empty());
  lines = reader.Feed("\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Text, "$123456");

  // A peer that never sends LF: one report, then nothing held, however much follows.
  lines = reader.Feed("$123456789" + std::string(100000, 'x'));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].Overlong);
  EXPECT_EQ(lines[0].End, 9u);
  EXPECT_TRUE(reader.Feed(std::string(1000, 'y') + "\r\n").empty());  // the rest of it
  lines = reader.Feed("$OK\r\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Text, "$OK");
  EXPECT_FALSE(lines[0].Overlong);
}

TEST(SimLineReader, EscapesBytesOutsidePrintableAscii) {
  EXPECT_EQ(NMEA_Printable("$A,~\x7F\x00\r\xFF"s), "$A,~<7F><00><0D><FF>");
}

}  // namespace
}  // namespace tidewren
