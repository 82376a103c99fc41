/*
 * Checks the CRC routines against fixed values for the predefined types. CRCInit fills a
 * definition, CRCCode feeds bytes into it and returns the value so far, and CRCDone returns the
 * result and resets the definition for the next message.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "firmware/CRC.h"

namespace tidewren {
namespace {

// The array also holds a terminating zero, so the tests pass a length of 9 to keep it out of the
// sum.
constexpr char kCheck[] = "123456789";

struct CheckRow {
  TCRCType Type;
  const char* Name;
  std::uint32_t Check;
};

TEST(CRC, EveryPredefinedTypeGivesItsCheckValueWholeAndSplit) {
  const CheckRow rows[] = {
      {CRC_8, "CRC_8", 0x07},
      {CRC_10, "CRC_10", 0x391},
      {CRC_12, "CRC_12", 0xC61},
      {CRC_16, "CRC_16", 0xBB3D},
      {CRC_16CCITT, "CRC_16CCITT", 0xE5CC},
      {CRC_16XModem, "CRC_16XModem", 0x0C73},
      {CRC_24, "CRC_24", 0x21CF02},
      {CRC_32, "CRC_32", 0x7DC08C09},
      {CRC_32CCITT, "CRC_32CCITT", 0xCBF43926},
      {CRC_32ZModem, "CRC_32ZModem", 0x340BC6D9},
  };
  for (const CheckRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TCRCDef def;
    ASSERT_TRUE(CRCInit(def, row.Type));
    EXPECT_EQ(CRCCode(def, kCheck, 9), row.Check);
    EXPECT_EQ(CRCDone(def), row.Check);

    // The definition is ready for the next message: the same digits fed in two pieces.
    CRCCode(def, kCheck, 4);
    EXPECT_EQ(CRCCode(def, kCheck + 4, 5), row.Check);
    EXPECT_EQ(CRCDone(def), row.Check);
  }
}

TEST(CRC, EmptyFeedReturnsTheRunningValueNotAResult) {
  TCRCDef def;
  ASSERT_TRUE(CRCInit(def, CRC_32CCITT));
  // With no data the raw register comes back, still all ones. CRCDone applies the final inversion,
  // which turns it into 0.
  EXPECT_EQ(CRCCode(def, kCheck, 0), 0xFFFFFFFFu);
  EXPECT_EQ(CRCCode(def, nullptr, 9), 0xFFFFFFFFu);
  EXPECT_EQ(CRCDone(def), 0u);
}

TEST(CRC, SecondDoneGivesTheValueOfAnEmptyMessage) {
  TCRCDef def;
  ASSERT_TRUE(CRCInit(def, CRC_16CCITT));
  CRCCode(def, kCheck, 9);
  EXPECT_EQ(CRCDone(def), 0xE5CCu);
  // The first CRCDone has already reset the register, so this result covers no bytes.
  EXPECT_EQ(CRCDone(def), 0x1D0Fu);
}

TEST(CRC, SetupRefusesWidthsOutsideEightToThirtyTwoAndLeavesTheDefinitionAlone) {
  TCRCDef def;
  ASSERT_TRUE(CRCInit(def, CRC_32CCITT));
  TCRCDef before;
  // Copying raw bytes takes any padding along, so the memcmp below compares like with like.
  std::memcpy(&before, &def, sizeof def);
  EXPECT_FALSE(CRCSetup(def, 0x07, 7, 0, 0, 0));
  EXPECT_FALSE(CRCSetup(def, 0x07, 33, 0, 0, 0));
  EXPECT_EQ(std::memcmp(&before, &def, sizeof def), 0);
  EXPECT_FALSE(CRCInit(def, static_cast<TCRCType>(10)));
}

TEST(CRC, TableEntriesOfTheStandardPolynomials) {
  TCRCDef crc32;
  ASSERT_TRUE(CRCInit(crc32, CRC_32CCITT));
  EXPECT_EQ(crc32.Table[1], 0x77073096u);
  // This table is bit-reversed, so the reflected polynomial stands at index 128; in the
  // unreflected table below, the polynomial stands at index 1.
  EXPECT_EQ(crc32.Table[128], 0xEDB88320u);
  EXPECT_EQ(crc32.Mask, 0xFFFFFFFFu);

  TCRCDef crc16;
  ASSERT_TRUE(CRCInit(crc16, CRC_16CCITT));
  EXPECT_EQ(crc16.Table[1], 0x1021u);
  EXPECT_EQ(crc16.Shift, 8u);
  EXPECT_EQ(crc16.Mask, 0xFFFFu);
}

}  // namespace
}  // namespace tidewren
