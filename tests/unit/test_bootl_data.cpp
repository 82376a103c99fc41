// The update file as the tool reads it, and the service configuration block.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "firmware/uQB.BootL_Config.h"
#include "firmware/uQB.BootL_UpdateFile.h"

namespace tidewren {
namespace {

// Checks the data the tool prepares before it talks to a device. ScanUpdateHeader and
// UpdateFileProblem judge a whole file held in a string, and TBootL_UpdateFile hands out its
// payload piece by piece. BuildConfigBlock packs the grid rows into 28 bytes with a checksum and
// writes that checksum back into the grid. IV32 holds no CR or LF, so it cannot lengthen the run
// of line ends that closes a header.
const std::string IV32(32, '\x5A');

struct HeaderCase {
  const char* Name;
  std::string File;
  bool Valid;
  // Counts the terminator too; it is looked at only when Valid is true.
  std::size_t HeaderLength;
  const char* SWver;  // nullptr: no version line
};

// A header ends at the first run of four bytes that are each CR or LF, and at least 32 bytes must
// follow. In "H\r\n\r\n\r\n" plus 30 bytes the header is 5 long; the last CR LF and the 30 make
// exactly 32, so the file is accepted.
TEST(UpdateFile, HeaderScan) {
  const HeaderCase Cases[] = {
      {"usual", "Tidewren\r\nSWver: 2.1.0\r\n\r\n" + IV32, true, 26, "2.1.0"},
      {"any mix of CR and LF ends it", "H\n\r\n\r" + IV32, true, 5, nullptr},
      {"a shorter run does not", "a\r\r\rb\r\n\r\n" + IV32, true, 9, nullptr},
      {"the fifth line end is the IV's", "H\r\n\r\n\r\n" + std::string(30, 'x'), true, 5, nullptr},
      {"no blank after the colon", "SWver:2.1\r\n\r\n" + IV32, true, 13, nullptr},
      {"the last version line wins", "SWver: 1\r\nSWver: 2\r\n\r\n" + IV32, true, 22, "2"},
      {"an empty version", "SWver: \r\n\r\n" + IV32, true, 11, ""},
      {"lines after the terminator are not the header's", "SWver: 9\r\n\r\nSWver: 8" + std::string(24, 'x'),
       true, 12, "9"},
      {"empty file", "", false, 0, nullptr},
      {"ends before the terminator", "SWver: 2\r\n\r\n\r", false, 0, nullptr},
      {"no terminator at all", std::string(5000, 'x'), false, 0, nullptr},
      {"31 bytes after the header", "H\r\n\r\n" + std::string(31, '\0'), false, 0, nullptr},
      {"exactly 32 bytes after it", "H\r\n\r\n" + std::string(32, '\0'), true, 5, nullptr},
  };
  for (const HeaderCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::optional<TUpdateHeader> Header = ScanUpdateHeader(C.File);
    ASSERT_EQ(Header.has_value(), C.Valid);
    EXPECT_EQ(UpdateFileProblem(C.File).empty(), C.Valid);
    // Header is empty for a refused file, so the checks below must not touch it.
    if (!C.Valid) continue;
    EXPECT_EQ(Header->Text, C.File.substr(0, C.HeaderLength));
    EXPECT_EQ(Header->HasSWver, C.SWver != nullptr);
    // A version line with nothing after its blank sets HasSWver and leaves SWver empty, unlike a
    // file with no such line.
    if (C.SWver) {
      EXPECT_EQ(Header->SWver, C.SWver);
    }
  }
}

TEST(UpdateFile, ARefusalSaysWhy) {
  EXPECT_EQ(UpdateFileProblem(std::string(5000, 'x')), "no blank line ends a header");
  EXPECT_EQ(UpdateFileProblem(""), "no blank line ends a header");
  EXPECT_EQ(UpdateFileProblem("H\r\n\r\n" + std::string(31, '\0')),
            "fewer than 32 bytes after the header (31)");
}

TEST(UpdateFile, ReadsBlocksFromAfterTheHeaderToTheEnd) {
  TBootL_UpdateFile File;
  EXPECT_FALSE(File.Open("H\r\n\r\n" + std::string(31, 'x')));
  EXPECT_FALSE(File.IsOpen());

  // 1585 bytes: the IV, one full block of CR and a last block of a single LF. Line ends in the
  // data must be read as plain bytes.
  const std::string Payload = IV32 + std::string(1552, '\r') + "\n";
  ASSERT_TRUE(File.Open("H\r\n\r\n" + Payload));
  EXPECT_EQ(File.Size(), 5 + Payload.size());
  EXPECT_EQ(File.PayloadSize(), Payload.size());
  EXPECT_EQ(File.Read(BootL_IVSize), IV32);
  EXPECT_EQ(File.Read(BootL_BlockSize), std::string(1552, '\r'));
  EXPECT_FALSE(File.AtEnd());
  EXPECT_EQ(File.Read(BootL_BlockSize), "\n");
  EXPECT_TRUE(File.AtEnd());
  EXPECT_EQ(File.Read(BootL_BlockSize), "");
  EXPECT_EQ(File.PayloadSent(), Payload.size());
}

struct BlockCase {
  const char* Name;
  TConfigRows Rows;
  const char* Block;  // 28 bytes as hex
  const char* CRC;    // row 5 afterwards
};

// Layout: revision (1 byte), serial number (9), 0, model number (4), 0, date (6), two zeros, CRC
// (4, low byte first). So F50152F0 in the grid stands as F0 52 01 F5 in the block, and revision
// 300 (0x12C) as 2C.
TEST(ConfigBlock, BuiltFromTheGrid) {
  const BlockCase Cases[] = {
      {"identity",
       {"3", "123456789", "AB12", "050324", "0", "old"},
       "033132333435363738390041423132003035303332340000F05201F5",
       "F50152F0"},
      {"longer texts are cut to their fields",
       {"3", "1234567890XYZ", "AB12CD", "05032499", "7", ""},
       "033132333435363738390041423132003035303332340000F05201F5",
       "F50152F0"},
      {"shorter texts are padded with 0",
       {"3", "12345", "AB", "0503", "", ""},
       "0331323334350000000000414200000030353033000000003C0A8455",
       "55840A3C"},
      {"revision keeps its low 8 bits",
       {"300", "123456789", "AB12", "050324", "", ""},
       "2C313233343536373839004142313200303530333234000043A7C2E8",
       "E8C2A743"},
      {"negative revision, empty rows",
       {"-1", "", "", "", "", ""},
       "FF0000000000000000000000000000000000000000000000714F0CAA",
       "AA0C4F71"},
  };
  for (const BlockCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // BuildConfigBlock writes the checksum into row 5, so it gets a copy and the case keeps its
    // input.
    TConfigRows Rows = C.Rows;
    std::string Error;
    const std::optional<TConfigBuffer> Block = BuildConfigBlock(Rows, Error);
    ASSERT_TRUE(Block.has_value());
    EXPECT_EQ(HexBytes(Block->data(), Block->size()), C.Block);
    EXPECT_EQ(Rows[cfgSW_Ver], C.CRC);
    EXPECT_EQ(Rows[cfgBL_Ver], C.Rows[cfgBL_Ver]) << "the bootloader version is never used";
  }
}

// A trailing blank and a number beyond 32 bits are refused as well, and the checksum row keeps its
// old text.
TEST(ConfigBlock, RevisionThatIsNoWholeNumberBuildsNothing) {
  for (const char* Revision : {"", "x1", "3.0", "3 ", "99999999999"}) {
    SCOPED_TRACE(Revision);
    TConfigRows Rows = {Revision, "123456789", "AB12", "050324", "0", "keep"};
    std::string Error;
    EXPECT_FALSE(BuildConfigBlock(Rows, Error).has_value());
    EXPECT_EQ(Error, "'" + std::string(Revision) + "' is not a valid integer value");
    EXPECT_EQ(Rows[cfgSW_Ver], "keep");
  }
}

TEST(ConfigGrid, DatesShowingAndDeviceInformation) {
  EXPECT_EQ(DateDDMMYY(2024, 3, 5), "050324");
  EXPECT_EQ(DateDDMMYY(1999, 12, 31), "311299");
  EXPECT_EQ(DateDDMMYY(2000, 1, 1), "010100");

  TConfigRows Rows;
  // The arguments come in another order than the rows: part number first here, hardware revision
  // first in the grid.
  UpdateBootLoaderInfo(Rows, "PN", "HW", "BL", "SW", "DATE", "SNR");
  EXPECT_EQ(Rows, (TConfigRows{"HW", "SNR", "PN", "DATE", "BL", "SW"}));
  PrepareConfigGrid(Rows, "050324");
  EXPECT_EQ(Rows, (TConfigRows{"", "", "", "050324", "0", ""}));
  EXPECT_EQ(ConfigRowLabels[cfgDate], "Date of production");
}

}  // namespace
}  // namespace tidewren
