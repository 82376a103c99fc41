/*
 * Checks how split field lists become records, and how the analyser turns whole reply lines into
 * stored records. The first tests call the packet decoders directly on lists built by Items, where
 * the item count and single items are varied around a decoder's limits. The later tests pass
 * complete lines with their checksums to Analyze and read the outcome through the record
 * accessors, so there the order of the lines matters. The last test closes the loop by feeding the
 * command builders' output back into the analyser.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "codec/uQB.NMEA_Class_AtoN.h"
#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "tests/unit/test_codec_print.h"

namespace tidewren {
namespace {

using Fields = std::vector<std::string>;

// A field list of `count` items, all "1" unless set: a count one short of a decoder's minimum must
// not read anything, even though every item would convert.
Fields Items(std::size_t count, std::vector<std::pair<std::size_t, std::string>> set = {}) {
  // Indexes are item numbers counted from 0, the sentence header. The at() call throws on an index
  // beyond count, so a mistyped item fails the test instead of writing outside the list.
  Fields f(count, "1");
  for (auto& [item, value] : set) f.at(item) = std::move(value);
  return f;
}

// Sends each text through item 5 of an otherwise valid CBR list. The neighbouring items stay "1",
// which is why the checks on slot and MMSI expect 1 even when the text is rejected.
TEST(IntegerFields, ConvertStrictlyAsPlainDecimal) {
  struct Row {
    std::string text;
    // When this is false the value beside it is ignored and -1 is expected.
    bool ok;
    std::int32_t value;
  };
  const Row rows[] = {
      {"5", true, 5},
      {"-5", true, -5},
      {"0", true, 0},
      {"007", true, 7},
      {"2147483647", true, INT_MAX},
      {"-2147483648", true, INT_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"+5", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"0x10", false, 0},
      {"1.5", false, 0},
      {"12a", false, 0},
      {"--1", false, 0},
      {"-", false, 0},
      {"", false, 0},
  };
  // CBR channel fields fail to -1, which no row above expects as a real value.
  for (const Row& row : rows) {
    // PrintToString adds quotes, so the rows " 5", "5 " and "" can be told apart in a failure
    // message.
    SCOPED_TRACE(testing::PrintToString(row.text));
    const TNMEA_CBR cbr = CBR_Packet(Items(15, {{5, row.text}}));
    EXPECT_EQ(cbr.UTC_min_A, row.ok ? row.value : -1);
    // A failure stays in its own field.
    EXPECT_EQ(cbr.StartSLot_A, 1);
    EXPECT_EQ(cbr.MMSI, 1);
  }
}

// Tries decoders one item below their minimum and, for several of them, exactly at it. The minimum
// is 7 for AID, 17 for ACF, 11 for ACG, 15 for CBR, 8 for VER, 14 for VER2 and 10 for BOO.
TEST(Decoders, ReadNothingBelowTheirMinimumItemCount) {
  EXPECT_EQ(AID_Packet(Items(6)).MMSI, 0);
  // The MMSI comes from item 3; item 1 still holds "1" here, so reading the wrong item would give
  // 1.
  EXPECT_EQ(AID_Packet(Items(7, {{3, "992111111"}})).MMSI, 992111111);

  EXPECT_EQ(ACF_Packet(Items(16)).Typ, 0);
  const TNMEA_ACF acf = ACF_Packet(Items(17, {{1, "992111111"}, {13, "7"}}));
  EXPECT_EQ(acf.Typ, 7);
  // The ACF decoder leaves MMSI at 0 although item 1 converts, so the station number cannot be
  // taken from this record.
  EXPECT_EQ(acf.MMSI, 0);

  const TNMEA_ACG acgShort = ACG_Packet(Items(10));
  EXPECT_EQ(acgShort.MMSI, 0);
  EXPECT_EQ(acgShort.Name, "");
  const TNMEA_ACG acg = ACG_Packet(Items(11, {{1, "992111111"}, {7, "BUOY ALPHA"}}));
  EXPECT_EQ(acg.MMSI, 992111111);
  EXPECT_EQ(acg.Name, "BUOY ALPHA");

  // A list that is too short gives 0 in the channel fields, whereas a field that is read but does
  // not convert gives -1.
  const TNMEA_CBR cbrShort = CBR_Packet(Items(14));
  EXPECT_EQ(cbrShort.MMSI, 0);
  EXPECT_EQ(cbrShort.UTC_min_A, 0);
  EXPECT_EQ(cbrShort.Interval_B, 0);

  // Unset items hold "1", so an empty string proves that nothing was copied.
  const TNMEA_VER verShort = VER_Packet(Items(7));
  EXPECT_EQ(verShort.SW_Ver, "");
  EXPECT_EQ(VER_Packet(Items(8, {{5, "2.1.7"}})).SW_Ver, "2.1.7");

  const TNMEA_VER2 ver2Short = VER2_Packet(Items(13));
  EXPECT_EQ(ver2Short.SNO, "");
  EXPECT_EQ(ver2Short.ProdDate, "");
  const TNMEA_VER2 ver2 =
      VER2_Packet(Items(14, {{8, "SN1001"}, {9, "PN200"}, {10, "2.1.7"}, {11, "B"}, {12, "2021-05"}}));
  EXPECT_EQ(ver2.SNO, "SN1001");
  EXPECT_EQ(ver2.PN, "PN200");
  EXPECT_EQ(ver2.SW_Ver, "2.1.7");
  EXPECT_EQ(ver2.HW_Ver, "B");
  EXPECT_EQ(ver2.ProdDate, "2021-05");

  const TNMEA_BOOTL booShort = BOO_Packet(Items(9, {{3, "PN:AT100"}}));
  EXPECT_EQ(booShort.PartNo, "");
}

// MMSI and Typ fall back to 0, the CBR channel fields to -1. Text fields need no conversion and
// survive a bad number beside them.
TEST(Decoders, FieldsThatDoNotConvertTakeTheirFailureValues) {
  EXPECT_EQ(AID_Packet(Items(7, {{3, "x"}})).MMSI, 0);
  EXPECT_EQ(ACF_Packet(Items(17, {{13, ""}})).Typ, 0);

  const TNMEA_ACG acg = ACG_Packet(Items(11, {{1, ""}, {7, "NAME"}}));
  EXPECT_EQ(acg.MMSI, 0);
  EXPECT_EQ(acg.Name, "NAME");

  // Good and bad items alternate, so a decoder that stopped at the first failure would miss the
  // 100, 4500 and 1225 that follow.
  const TNMEA_CBR cbr =
      CBR_Packet(Items(15, {{1, "x"}, {5, ""}, {6, "100"}, {7, "4500"}, {10, "a"}, {11, "1225"}, {12, "-"}}));
  EXPECT_EQ(cbr.MMSI, 0);
  EXPECT_EQ(cbr.UTC_min_A, -1);
  EXPECT_EQ(cbr.StartSLot_A, 100);
  EXPECT_EQ(cbr.Interval_A, 4500);
  EXPECT_EQ(cbr.UTC_min_B, -1);
  EXPECT_EQ(cbr.StartSLot_B, 1225);
  EXPECT_EQ(cbr.Interval_B, -1);
}

// Voltage is item 7 divided by 100, and level is item 3 times 100 divided by item 4: 150 * 100 /
// 200 gives 75. A negative or unreadable voltage gives -1, as does a capacity that is zero,
// negative or unreadable. The level is not limited to 100, as the row with 300 of 200 shows.
TEST(Decoders, AccuVoltageAndChargeLevel) {
  struct Row {
    const char* charge;
    const char* capacity;
    const char* volt;
    long double voltage;
    std::int32_t level;
  };
  const Row rows[] = {
      {"150", "200", "1234", 12.34L, 75},
      {"0", "200", "0", 0.0L, 0},
      {"x", "200", "1234", 12.34L, 0},   // charge -1: -100 / 200 truncates to 0
      {"-1", "3", "1234", 12.34L, -33},  // truncation toward zero, not down
      {"300", "200", "1234", 12.34L, 150},
      {"150", "0", "-5", -1.0L, -1},
      {"150", "-3", "abc", -1.0L, -1},
      {"150", "abc", "", -1.0L, -1},
      // charge x 100 leaves 32 bits; the result is clamped instead of overflowing.
      {"2147483647", "2147483647", "1", 0.01L, 100},
      {"2147483647", "1", "2147483647", 21474836.47L, INT_MAX},
      {"-2147483648", "1", "1", 0.01L, INT_MIN},
      {"-2147483648", "2147483647", "1", 0.01L, -100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.charge) + " / " + row.capacity + ", " + row.volt);
    const TNMEA_ACCU accu = ACCU_Packet(Items(9, {{3, row.charge}, {4, row.capacity}, {7, row.volt}}));
    // Hundredths such as 12.34 have no exact binary form, so the voltage is compared with a
    // tolerance; the level is an integer and must match exactly.
    EXPECT_NEAR(static_cast<double>(accu.Voltage), static_cast<double>(row.voltage), 1e-9);
    EXPECT_EQ(accu.Level, row.level);
  }

  // Unlike the other decoders, ACCU answers a short list with -1 in both fields rather than 0,
  // even though items 3, 4 and 7 would convert.
  const TNMEA_ACCU none = ACCU_Packet(Items(8, {{3, "150"}, {4, "200"}, {7, "1234"}}));
  EXPECT_EQ(none.Voltage, -1.0L);
  EXPECT_EQ(none.Level, -1);
}

// Three characters are cut from the part number, hardware, bootloader and software items, five
// from the date and four from the serial number.
TEST(Decoders, BootloaderTagsAreDroppedByCount) {
  const TNMEA_BOOTL boo = BOO_Packet(Items(
      10,
      {{3, "PN:AT100"}, {4, "HW:B"}, {5, "BL:1.2"}, {6, "SW:2.1"}, {7, "DATE:2021-05-01"}, {8, "SNR:1001"}}));
  EXPECT_EQ(boo.PartNo, "AT100");
  EXPECT_EQ(boo.HW_Rev, "B");
  EXPECT_EQ(boo.BL_Ver, "1.2");
  EXPECT_EQ(boo.SW_Ver, "2.1");
  EXPECT_EQ(boo.Date, "2021-05-01");
  EXPECT_EQ(boo.SNR, "1001");

  // Not matched, only counted; a value no longer than its tag leaves nothing.
  const TNMEA_BOOTL edge =
      BOO_Packet(Items(10, {{3, "XYZ"}, {4, "ab"}, {5, ""}, {6, "1234"}, {7, "DATE:"}, {8, "SNR:"}}));
  EXPECT_EQ(edge.PartNo, "");
  EXPECT_EQ(edge.HW_Rev, "");
  EXPECT_EQ(edge.BL_Ver, "");
  // Three characters are cut from "1234" although it does not begin with "SW:", which leaves "4".
  EXPECT_EQ(edge.SW_Ver, "4");
  EXPECT_EQ(edge.Date, "");
  EXPECT_EQ(edge.SNR, "");
}

// Real reply lines as the link delivers them.
constexpr char kAID[] = "$AIAID,992111111,1,992111111,R,C*48\r";
constexpr char kACG[] = "$AIACG,992111111,0,0,1,0,1,BUOY ALPHA,0000000000,C*55\r";
// Splitting at the commas, with the checksum as an item of its own, gives 15 items, just the CBR
// minimum. Items 5 to 7 are 5, 100 and 4500 for channel A, items 10 to 12 are 5, 1225 and 4500 for
// channel B.
constexpr char kCBR[] = "$AICBR,992111111,21,0,24,5,100,4500,0,24,5,1225,4500,C*30\r";
constexpr char kACCU[] = "$RUZU,RES,ACCU,150,200,0,0,1234*76\r";
constexpr char kVER[] = "$RUZU,RES,MMSI,992111111,0,2.1.7,0*50\r";
constexpr char kBOO[] = "$RUZU,BOO,DEVICE,PN:AT100,HW:B,BL:1.2,SW:2.1,DATE:2021-05-01,SNR:1001*61\r";

// A zero level can therefore mean that no ACCU line has arrived yet, while -1 means that one came
// without a usable value.
TEST(Analyzer, StartsAtZeroNotAtTheFailureValues) {
  const TNMEA nmea;
  EXPECT_EQ(nmea.ACCU().Voltage, 0.0L);
  EXPECT_EQ(nmea.ACCU().Level, 0);
  EXPECT_EQ(nmea.CBR().UTC_min_A, 0);
  EXPECT_EQ(nmea.AID().MMSI, 0);
}

// Fills six records first, then sends lines that must not touch them: acknowledgements, bad
// checksums, a bootloader line without device data and plain noise.
TEST(Analyzer, KeepsEachRecordUntilALineOfItsOwnKind) {
  TNMEA nmea;
  ASSERT_EQ(nmea.Analyze(kAID), nmAID);
  ASSERT_EQ(nmea.Analyze(kCBR), nmCBR);
  ASSERT_EQ(nmea.Analyze(kACCU), nmACCU);
  ASSERT_EQ(nmea.Analyze(kVER), nmVER);
  ASSERT_EQ(nmea.Analyze(kBOO), nmBOO);
  ASSERT_EQ(nmea.Analyze(kACG), nmACG);

  const char* const others[] = {
      "$RUZU,RES,ACK*05\r",
      "$RUZU,RES,NACK*4B\r",
      "$AIAID,123,1,123,R,C*00\r",  // a line of a known kind with a bad checksum
      "$RUZU,RES,ACCU,1,1,0,0,1*00\r",
      "$RUZU,BOO,Initialized*06\r",
      "garbage",
  };
  for (const char* line : others) {
    SCOPED_TRACE(testing::PrintToString(line));
    // This compares pointers, not text; it works because line is taken from the same array.
    EXPECT_EQ(nmea.Analyze(line), line == others[0] ? nmACK : (line == others[1] ? nmNACK : nmNONE_NMEA));
  }

  // The rejected AID line carried 123, and the rejected ACCU line would have given a level of 100
  // instead of 75.
  EXPECT_EQ(nmea.AID().MMSI, 992111111);
  EXPECT_EQ(nmea.ACG().Name, "BUOY ALPHA");
  EXPECT_EQ(nmea.CBR().StartSLot_B, 1225);
  EXPECT_EQ(nmea.CBR().Interval_A, 4500);
  EXPECT_NEAR(static_cast<double>(nmea.ACCU().Voltage), 12.34, 1e-9);
  EXPECT_EQ(nmea.ACCU().Level, 75);
  EXPECT_EQ(nmea.VER().SW_Ver, "2.1.7");
  EXPECT_EQ(nmea.BOOTL().PartNo, "AT100");
  EXPECT_EQ(nmea.BOOTL().SNR, "1001");
}

// Analyze returns the kind of the sentence even when it has too few items, so the returned kind
// does not prove that the fields were filled.
TEST(Analyzer, AShortReplyReplacesItsRecordWhole) {
  TNMEA nmea;
  ASSERT_EQ(nmea.Analyze(kCBR), nmCBR);
  ASSERT_EQ(nmea.Analyze(kAID), nmAID);
  ASSERT_EQ(nmea.Analyze(kACCU), nmACCU);

  // 14 items: a valid CBR sentence that is one field short.
  EXPECT_EQ(nmea.Analyze("$AICBR,1,21,0,24,5,100,4500,0,24,5,1225,4500*5C\r"), nmCBR);
  EXPECT_EQ(nmea.CBR().MMSI, 0);
  EXPECT_EQ(nmea.CBR().UTC_min_A, 0);
  EXPECT_EQ(nmea.CBR().Interval_B, 0);

  // With its checksum this line has 5 items, below the 7 that AID needs, so the earlier MMSI is
  // replaced by 0.
  EXPECT_EQ(nmea.Analyze("$AIAID,123456,2,3*6E\r"), nmAID);
  EXPECT_EQ(nmea.AID().MMSI, 0);

  // 8 items: the analyser stores the "not available" values, not the previous reading.
  EXPECT_EQ(nmea.Analyze("$RUZU,RES,ACCU,150,200,0,1234*6A\r"), nmACCU);
  EXPECT_EQ(nmea.ACCU().Voltage, -1.0L);
  EXPECT_EQ(nmea.ACCU().Level, -1);
}

TEST(Analyzer, BuiltCommandsDecodeBackToTheirRecords) {
  // The builders put each value where the decoders look for it.
  TNMEA nmea;
  // A negative number shows that the sign survives both directions.
  ASSERT_EQ(nmea.Analyze(NMEA_SetAID({-992111111}) + "\r"), nmAID);
  EXPECT_EQ(nmea.AID().MMSI, -992111111);
  ASSERT_EQ(nmea.Analyze(NMEA_SetACF({992111111, 31}) + "\r"), nmACF);
  EXPECT_EQ(nmea.ACF().Typ, 31);
  ASSERT_EQ(nmea.Analyze(NMEA_SetACG({992111111, "LIGHT 7"}) + "\r"), nmACG);
  EXPECT_EQ(nmea.ACG().MMSI, 992111111);
  EXPECT_EQ(nmea.ACG().Name, "LIGHT 7");
  // The values all differ, so two fields swapped by builder or decoder would show up.
  const TNMEA_CBR cbr{992111111, 1, 2, 3, 4, 5, -6};
  ASSERT_EQ(nmea.Analyze(NMEA_SetCBR(cbr) + "\r"), nmCBR);
  EXPECT_EQ(nmea.CBR().MMSI, cbr.MMSI);
  EXPECT_EQ(nmea.CBR().UTC_min_A, cbr.UTC_min_A);
  EXPECT_EQ(nmea.CBR().StartSLot_A, cbr.StartSLot_A);
  EXPECT_EQ(nmea.CBR().Interval_A, cbr.Interval_A);
  EXPECT_EQ(nmea.CBR().UTC_min_B, cbr.UTC_min_B);
  EXPECT_EQ(nmea.CBR().StartSLot_B, cbr.StartSLot_B);
  EXPECT_EQ(nmea.CBR().Interval_B, cbr.Interval_B);
}

}  // namespace
}  // namespace tidewren
