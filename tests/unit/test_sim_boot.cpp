#include <gtest/gtest.h>

#include <functional>

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "sim/SimStation.h"
#include "sim/SimUpdate.h"

namespace tidewren {
namespace {

using namespace std::string_literals;

std::string Wire(std::string_view ABody) {
  return NMEA_Sentence(ABody) + "\r\n";
}

const std::string kReset = NMEA_Sentence("RUZU,SET,RESET");
const std::string kOpen = NMEA_Sentence("RUZU,BOO,SYwcpsjnmx");

// The bootloader's one-word answers by name, so a dialogue reads as a list: "Next", "Repeat", ...
// Anything else is shown whole.
std::string Name(const std::string& AReply) {
  for (const char* word : {"Initialized", "Next", "Repeat", "Error", "Restarting"}) {
    if (AReply == Wire("RUZU,BOO,"s + word)) return word;
  }
  return NMEA_Printable(AReply);
}

std::vector<std::string> Names(const TSimAnswer& AAnswer) {
  std::vector<std::string> names;
  for (const std::string& reply : AAnswer.Replies) names.push_back(Name(reply));
  return names;
}

TNMEA_BOOTL Device(const TSimAnswer& AAnswer) {
  EXPECT_EQ(AAnswer.Replies.size(), 1u);
  if (AAnswer.Replies.size() != 1) return {};
  std::string line = AAnswer.Replies[0];
  line.pop_back();  // as the capture hands it over: ending in CR
  std::vector<std::string> items;
  EXPECT_EQ(Extract_NMEA(line, items), nmBOO) << line;
  EXPECT_GE(items.size(), 10u);
  return BOO_Packet(items);
}

// A station restarted and opened, ready for "DataStart" or "ConfigStart".
void Open(TSimStation& AStation) {
  AStation.Receive(kReset);
  ASSERT_EQ(Names(AStation.Receive(kOpen)), std::vector<std::string>{"Initialized"});
  ASSERT_EQ(AStation.Mode(), TSimMode::smBootloader);
}

// Plays the tool's side of an update: "DataStart" with the 32-byte block, then on "Next" the following
// block of up to 1552 bytes, on "Repeat" the last one again, until the bootloader says anything else or
// nothing. AChunk > 0 feeds the bytes in pieces of that size. Gives the bootloader's answers in order.
struct TDialogue {
  std::vector<std::string> Replies;
  std::vector<std::size_t> Blocks;  // data bytes behind each "DataNext"
  bool Hangup = false;
};

TDialogue Transfer(TSimStation& AStation, const std::string& AFile, std::size_t AChunk = 0) {
  TDialogue d;
  const auto parts = Sim_SplitUpdate(AFile);
  EXPECT_TRUE(parts.has_value());
  if (!parts) return d;
  std::size_t pos = 0;
  std::string last = parts->Block;
  std::string wire = "DataStart" + last + "\r\n";
  for (int guard = 0; guard < 100; ++guard) {
    TSimAnswer answer;
    for (std::size_t at = 0; at < wire.size(); at += AChunk ? AChunk : wire.size()) {
      const TSimAnswer piece = AStation.Feed(wire.substr(at, AChunk ? AChunk : wire.size()));
      answer.Replies.insert(answer.Replies.end(), piece.Replies.begin(), piece.Replies.end());
      answer.Hangup |= piece.Hangup;
    }
    d.Hangup = answer.Hangup;
    const std::vector<std::string> names = Names(answer);
    if (names.size() != 1) {
      EXPECT_TRUE(names.empty()) << "more than one answer to a block";
      return d;
    }
    d.Replies.push_back(names[0]);
    if (names[0] == "Next") {
      last = parts->Image.substr(pos, kSimDataBlock);
      pos += last.size();
    } else if (names[0] != "Repeat") {
      return d;
    }
    d.Blocks.push_back(last.size());
    wire = "DataNext" + last + "\r\n";
  }
  ADD_FAILURE() << "the transfer does not end";
  return d;
}

TEST(SimBoot, RestartReportsTheDeviceAndOpensTheBootloaderOnlyWithItsKeyWithinTheWindow) {
  TSimValues v;
  v.SW_Ver = "3.1.4";
  v.Id_HwRev = 7;
  v.Id_Serial = "123456789";
  v.Id_Model = "AB12";
  v.Id_Date = "050324";
  TSimStation station(v);

  const TSimAnswer restart = station.Receive(kReset);
  EXPECT_TRUE(restart.OpenWindow);
  EXPECT_EQ(station.Mode(), TSimMode::smBootWait);
  const TNMEA_BOOTL dev = Device(restart);
  EXPECT_EQ(dev.PartNo, "AB12");
  EXPECT_EQ(dev.HW_Rev, "7");
  EXPECT_FALSE(dev.BL_Ver.empty());
  EXPECT_EQ(dev.SW_Ver, "3.1.4");
  EXPECT_EQ(dev.Date, "050324");
  EXPECT_EQ(dev.SNR, "123456789");

  // While it waits, only its key counts: a query, a wrong key and a key with a bad checksum go unheard.
  std::string badSum = kOpen;
  badSum.back() = badSum.back() == '0' ? '1' : '0';
  for (const std::string& line : {NMEA_GetAID(), NMEA_Sentence("RUZU,BOO,SYwcpsjnmX"), badSum}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(station.Receive(line).Replies.empty());
    EXPECT_EQ(station.Mode(), TSimMode::smBootWait);
  }
  EXPECT_EQ(station.Receive(kOpen).Replies, std::vector<std::string>{"$RUZU,BOO,Initialized*06\r\n"});
  EXPECT_EQ(station.Mode(), TSimMode::smBootloader);
  station.CloseBootWindow();  // too late to matter once open
  EXPECT_EQ(station.Mode(), TSimMode::smBootloader);

  // The window passes without the key: the application answers again, and the key is just a stranger.
  TSimStation late;
  late.Receive(kReset);
  late.CloseBootWindow();
  EXPECT_EQ(late.Mode(), TSimMode::smApplication);
  EXPECT_EQ(late.Receive(kOpen).Replies, std::vector<std::string>{Wire("RUZU,RES,NACK")});
  EXPECT_EQ(late.Receive(NMEA_GetAID()).Replies.size(), 1u);

  // A key of the operator's choosing replaces the built-in one.
  TSimBoot boot;
  boot.Key = "OtherKey";
  TSimStation keyed({}, {}, boot);
  keyed.Receive(kReset);
  EXPECT_TRUE(keyed.Receive(kOpen).Replies.empty());
  EXPECT_EQ(Names(keyed.Receive(NMEA_Sentence("RUZU,BOO,OtherKey"))),
            std::vector<std::string>{"Initialized"});
}

TEST(SimBoot, TheGeneratedUpdateIsReadTheWayTheToolReadsIt) {
  const std::string file = Sim_MakeUpdate(100, "9.9.9");
  const auto parts = Sim_SplitUpdate(file);
  ASSERT_TRUE(parts.has_value());
  EXPECT_NE(parts->Header.find("\r\nSWver: 9.9.9\r\n"), std::string::npos) << parts->Header;
  EXPECT_EQ(parts->Header.substr(parts->Header.size() - 4), "\r\n\r\n");
  ASSERT_EQ(parts->Image.size(), 100u);
  EXPECT_EQ(parts->Image.substr(0, 4), "\r\n\0\xFF"s);
  const auto header = Sim_ReadUpdateHeader(parts->Block);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->Length, 100u);
  EXPECT_EQ(header->CRC, Sim_CRC32(parts->Image));
  EXPECT_EQ(header->Version, "9.9.9");
  EXPECT_EQ(Sim_MakeUpdate(100, "9.9.9"), file) << "the same file every time";

  EXPECT_FALSE(Sim_SplitUpdate("SWver: 1\r\n\r\n" + std::string(31, 'x')).has_value());
  EXPECT_FALSE(Sim_SplitUpdate("SWver: 1\r\n\r" + std::string(40, 'x')).has_value());
}

// The block length comes from the image length, never from a line end: each image is sent in exactly
// the blocks the tool sends, whole or in small pieces, and anything else would tear the framing.
TEST(SimBoot, AnIntactImageIsTakenInBlocksOfItsLengthAndInstalled) {
  const struct {
    std::uint32_t Size;
    std::vector<std::size_t> Blocks;
    std::size_t Chunk;
  } rows[] = {
      {3104, {1552, 1552}, 0},
      {1553, {1552, 1}, 7},
      {0, {0}, 0},
      {5000, {1552, 1552, 1552, 344}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Size);
    TSimStation station;
    Open(station);
    const std::string file = Sim_MakeUpdate(row.Size, "2.0.0");
    const TDialogue d = Transfer(station, file, row.Chunk);
    std::vector<std::string> expected(row.Blocks.size(), "Next");
    expected.push_back("Restarting");
    EXPECT_EQ(d.Replies, expected);
    EXPECT_EQ(d.Blocks, row.Blocks);
    EXPECT_EQ(station.Mode(), TSimMode::smApplication);
    EXPECT_EQ(station.Values().SW_Ver, "2.0.0");
    EXPECT_EQ(station.Updates().Ok, 1);
    EXPECT_EQ(station.Updates().Failed, 0);
    EXPECT_EQ(station.Updates().ImageCRC, Sim_ReadUpdateHeader(Sim_SplitUpdate(file)->Block)->CRC);
  }

  // The new version is what the application and the next restart report.
  TSimStation station;
  Open(station);
  ASSERT_EQ(Transfer(station, Sim_MakeUpdate(10, "4.5.6")).Replies.back(), "Restarting");
  std::vector<std::string> items;
  std::string ver = station.Receive(NMEA_GetVER2()).Replies.at(0);
  ver.pop_back();
  ASSERT_EQ(Extract_NMEA(ver, items), nmVER2);
  EXPECT_EQ(VER2_Packet(items).SW_Ver, "4.5.6");
  EXPECT_EQ(Device(station.Receive(kReset)).SW_Ver, "4.5.6");
}

TEST(SimBoot, ADamagedTransferEndsInErrorAndInstallsNothing) {
  const std::string good = Sim_MakeUpdate(2000, "2.0.0");
  const std::size_t body = Sim_SplitUpdate(good)->Header.size();
  const struct {
    const char* What;
    std::function<std::string()> File;
    std::vector<std::string> Replies;
  } rows[] = {
      {"a flipped image byte",
       [&] {
         auto f = good;
         f[body + 32 + 1600] ^= 0x01;
         return f;
       },
       {"Next", "Next", "Error"}},
      {"a flipped byte in the 32-byte block",
       [&] {
         auto f = good;
         f[body + 9] ^= 0x40;
         return f;
       },
       {"Error"}},
      {"not our block at all",
       [&] {
         auto f = good;
         f.replace(body, 4, "ABCD");
         return f;
       },
       {"Error"}},
      {"an image shorter than announced", [&] { return good.substr(0, good.size() - 1); }, {"Next", "Next"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    TSimStation station;
    Open(station);
    EXPECT_EQ(Transfer(station, row.File()).Replies, row.Replies);
    EXPECT_EQ(station.Values().SW_Ver, TSimValues{}.SW_Ver);
    EXPECT_EQ(station.Updates().Ok, 0);
    EXPECT_FALSE(station.Updates().ImageCRC.has_value());
    if (row.Replies.back() == "Error") {
      EXPECT_EQ(station.Updates().Failed, 1);
      EXPECT_EQ(station.Mode(), TSimMode::smApplication);
    }
  }

  // A block that is not followed by CR LF has been framed wrongly; so has "DataNext" with no transfer.
  TSimStation station;
  Open(station);
  EXPECT_EQ(Names(station.Feed("DataStart" + Sim_SplitUpdate(good)->Block + "\n\r")),
            std::vector<std::string>{"Error"});
  Open(station);
  EXPECT_EQ(Names(station.Feed("DataNext\r\n")), std::vector<std::string>{"Error"});
  EXPECT_EQ(station.Updates().Failed, 2);
}

TEST(SimBoot, FaultsFireOnceAtTheirBlockSoARetrySucceeds) {
  const std::string file = Sim_MakeUpdate(2000, "2.0.0");  // blocks: 32-byte block, 1552, 448
  const struct {
    const char* What;
    TSimBoot Boot;
    std::vector<std::string> Replies;
    std::vector<std::size_t> Blocks;
    bool Hangup;
  } rows[] = {
      // "Repeat" right after "DataStart" gets the 32-byte block again behind "DataNext".
      {"repeat 0", {.RepeatAt = 0}, {"Repeat", "Next", "Next", "Restarting"}, {32, 1552, 448}, false},
      {"repeat 2", {.RepeatAt = 2}, {"Next", "Next", "Repeat", "Restarting"}, {1552, 448, 448}, false},
      {"error 1", {.ErrorAt = 1}, {"Next", "Error"}, {1552}, false},
      {"error at the last block", {.ErrorAt = 2}, {"Next", "Next", "Error"}, {1552, 448}, false},
      {"silent 1", {.SilentAt = 1}, {"Next"}, {1552}, false},
      {"hang-up 0", {.HangupAt = 0}, {}, {}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    TSimStation station({}, {}, row.Boot);
    Open(station);
    const TDialogue d = Transfer(station, file);
    EXPECT_EQ(d.Replies, row.Replies);
    EXPECT_EQ(d.Blocks, row.Blocks);
    EXPECT_EQ(d.Hangup, row.Hangup);
    // The tool starts over; the fault has fired and the update goes through.
    Open(station);
    EXPECT_EQ(Transfer(station, file).Replies, (std::vector<std::string>{"Next", "Next", "Restarting"}));
    const bool firstWentThrough = !row.Replies.empty() && row.Replies.back() == "Restarting";
    EXPECT_EQ(station.Updates().Ok, firstWentThrough ? 2 : 1);
  }
}

TEST(SimBoot, PeekFindsWhereTheNextUnitEndsWithoutTakingIt) {
  TSimStation station;
  const std::string line = NMEA_GetAID() + "\r\n";
  TSimUnit unit = station.Peek("xx" + line + "$AI");
  EXPECT_EQ(unit.End, line.size() + 2);
  EXPECT_EQ(unit.Shown, NMEA_GetAID());
  EXPECT_EQ(station.Peek("$AIAIQ").End, TSimUnit::None);

  Open(station);
  const std::string block = Sim_SplitUpdate(Sim_MakeUpdate(1, "1"))->Block;
  // A "$" and a line end inside a block are data, not a line.
  const std::string start = "DataStart" + block.substr(0, 16) + "$\r\n" + block.substr(19) + "\r\n";
  unit = station.Peek(start + "DataNext");
  EXPECT_EQ(unit.End, start.size());
  EXPECT_EQ(unit.Shown, "DataStart <32 bytes>");
  EXPECT_EQ(station.Mode(), TSimMode::smBootloader);
  EXPECT_EQ(station.Peek("ConfigStart" + std::string(28, '\0')).Shown, "ConfigStart " + std::string(56, '0'));
}

// What a tool that closed its port too early left behind: the bytes of a line or block begun and not
// completed, in either firmware, whatever their content.
TEST(SimBoot, HoldingCountsOnlyAUnitBegunAndNotCompleted) {
  TSimStation station;
  const std::string line = NMEA_GetAID() + "\r\n";
  station.Feed(line + "noise");
  EXPECT_EQ(station.Holding(), 0u);
  station.Feed("$AIAIQ,A");
  EXPECT_EQ(station.Holding(), 8u);
  station.Feed("ID*31\r\n");
  EXPECT_EQ(station.Holding(), 0u);

  Open(station);
  const std::string block = Sim_SplitUpdate(Sim_MakeUpdate(1, "1"))->Block;
  const struct {
    std::string Sent;
    std::size_t Held;
  } Rows[] = {
      {"Data", 4},
      {"DataStart", 9},
      {"DataStart" + block.substr(0, 10), 19},
      {"DataStart" + block + "\r", 42},
      {"DataStart" + block + "\r\n", 0},
      {"$RUZU,SET", 9},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(NMEA_Printable(Row.Sent));
    TSimStation copy = station;
    copy.Feed(Row.Sent);
    EXPECT_EQ(copy.Holding(), Row.Held);
  }
}

std::string ExampleConfig() {
  return "\x03"
         "123456789\0AB12\0"
         "050324\0\0\xF0\x52\x01\xF5"s;
}

TEST(SimBoot, AConfigBlockWithAGoodCrcSetsTheIdentityTheNextRestartReports) {
  TSimStation station;
  Open(station);
  const TSimAnswer answer = station.Feed("ConfigStart" + ExampleConfig());
  EXPECT_TRUE(answer.Replies.empty());
  EXPECT_TRUE(answer.Changed);
  EXPECT_EQ(station.Mode(), TSimMode::smApplication);
  EXPECT_EQ(station.Values().Id_HwRev, 3);
  EXPECT_EQ(station.Values().Id_Serial, "123456789");
  const TNMEA_BOOTL dev = Device(station.Receive(kReset));
  EXPECT_EQ(dev.HW_Rev, "3");
  EXPECT_EQ(dev.SNR, "123456789");
  EXPECT_EQ(dev.PartNo, "AB12");
  EXPECT_EQ(dev.Date, "050324");

  // Short texts are padded with zeros, which are not part of them.
  std::string padded = ExampleConfig();
  padded.replace(1, 9, "SN1\0\0\0\0\0\0"s);
  padded.replace(24, 4, "\0\0\0\0"s);
  const std::uint32_t crc = Sim_CRC32(padded.substr(0, 24));
  for (int i = 0; i < 4; ++i) padded[24 + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (8 * i));
  station.Receive(kOpen);
  EXPECT_TRUE(station.Feed("ConfigStart" + padded).Replies.empty());
  EXPECT_EQ(station.Values().Id_Serial, "SN1");
}

TEST(SimBoot, AConfigBlockThatIsNotRightIsRefusedAndChangesNothing) {
  auto withCrc = [](std::string ABlock) {
    const std::uint32_t crc = Sim_CRC32(ABlock.substr(0, 24));
    for (std::size_t i = 0; i < 4; ++i) ABlock[24 + i] = static_cast<char>(crc >> (8 * i));
    return ABlock;
  };
  std::string badCrc = ExampleConfig();
  badCrc[27] = '\xF4';
  std::string comma = ExampleConfig();
  comma[3] = ',';
  std::string spare = ExampleConfig();
  spare[22] = '1';
  const struct {
    const char* What;
    std::string Block;
  } rows[] = {
      {"wrong CRC", badCrc},
      {"a byte changed after the CRC was made",
       [] {
         auto b = ExampleConfig();
         b[5] = 'x';
         return b;
       }()},
      {"a separator in the serial number", withCrc(comma)},
      {"a spare byte not zero", withCrc(spare)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    TSimStation station;
    Open(station);
    const TSimAnswer answer = station.Feed("ConfigStart" + row.Block);
    EXPECT_EQ(Names(answer), std::vector<std::string>{"Error"});
    EXPECT_EQ(station.Values(), TSimValues{});
    EXPECT_EQ(station.Updates().Failed, 0) << "a configuration is not an update";
    EXPECT_EQ(station.Mode(), TSimMode::smApplication);
  }
}

TEST(SimBoot, FactoryRestoresTheStartingValuesButKeepsTheInstalledFirmware) {
  TSimValues start;
  start.Name = "START";
  TSimStation station(start);
  Open(station);
  station.Feed("ConfigStart" + ExampleConfig());
  Open(station);
  ASSERT_EQ(Transfer(station, Sim_MakeUpdate(0, "5.0")).Replies.back(), "Restarting");
  station.Receive(NMEA_SetACG({start.MMSI, "CHANGED"}));
  station.Receive(NMEA_SetAID({123456789}));
  ASSERT_NE(station.Values().Id_Serial, start.Id_Serial);

  const TSimAnswer answer = station.Receive(NMEA_Sentence("RUZU,SET,FACTORY"));
  EXPECT_EQ(answer.Replies, std::vector<std::string>{Wire("RUZU,RES,ACK")});
  EXPECT_TRUE(answer.Changed);
  TSimValues expected = start;
  expected.SW_Ver = "5.0";
  EXPECT_EQ(station.Values(), expected);
  EXPECT_EQ(station.Updates().Ok, 1);
}

TEST(SimBoot, TheBootloaderListensForARestartOrItsKeyBetweenBlocksAndIgnoresNoise) {
  TSimStation station;
  Open(station);
  const std::string file = Sim_MakeUpdate(3000, "2.0.0");
  const auto parts = Sim_SplitUpdate(file);
  ASSERT_EQ(Names(station.Feed("noise\r\nData\x00"s + "DataStart" + parts->Block + "\r\n")),
            std::vector<std::string>{"Next"});
  // The tool gave up and starts again: a restart mid-transfer reports the device, the key opens afresh.
  EXPECT_EQ(Device(station.Feed(kReset + "\r\n")).SW_Ver, TSimValues{}.SW_Ver);
  EXPECT_EQ(Names(station.Feed(kOpen + "\r\n")), std::vector<std::string>{"Initialized"});
  EXPECT_EQ(Transfer(station, file).Replies, (std::vector<std::string>{"Next", "Next", "Restarting"}));
}

}  // namespace
}  // namespace tidewren
