// The simulator's own update file, and the 32-byte block its bootloader reads the transfer from.
//
// The tool passes an update file through without looking inside: it shows the text header (up to the
// first four consecutive CR or LF bytes), sends the next 32 bytes behind "DataStart" and the rest in
// blocks behind "DataNext". A real image is enciphered for the device; ours carries in its 32-byte block
// what the simulated bootloader needs to frame and check the binary blocks:
//
//   offset size  content
//        0    4  magic "TWUP"
//        4    1  format, 1
//        5    3  0
//        8    4  image length in bytes, least significant byte first
//       12    4  CRC-32 of the image (the common CRC-32), least significant byte first
//       16   12  software version the image installs, printable ASCII, padded with 0 bytes
//       28    4  CRC-32 of bytes 0 to 27, least significant byte first
//
// The file: text lines ending in CR LF (one of them "SWver: <version>"), an empty line, the 32-byte
// block, the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tidewren {

inline constexpr std::size_t kSimHeaderBlock = 32;
inline constexpr std::size_t kSimDataBlock = 1552;
inline constexpr std::size_t kSimVersionMax = 12;
// The generator builds the file in memory; firmware images are far smaller.
inline constexpr std::uint32_t kSimImageMax = 64u * 1024 * 1024;

struct TSimUpdateHeader {
  std::uint32_t Length = 0;
  std::uint32_t CRC = 0;
  std::string Version;
};

// The common CRC-32 of AData.
std::uint32_t Sim_CRC32(std::string_view AData);

// A version goes verbatim into reply sentences and into 12 bytes of the block: 1 to 12 printable ASCII
// characters, none of which may break a sentence ("," "*" "$" "!").
bool Sim_UpdateVersionOk(std::string_view AVersion);

std::string Sim_UpdateHeaderBlock(const TSimUpdateHeader& AHeader);
// Empty when the block is not one of ours or is damaged.
std::optional<TSimUpdateHeader> Sim_ReadUpdateHeader(std::string_view ABlock);

// A complete update file with an image of ASize pseudo-random bytes from a fixed seed. The image starts
// with CR, LF, 0x00 and 0xFF, so even a small one holds the bytes a line-oriented reader gets wrong.
// Expects Sim_UpdateVersionOk(AVersion) and ASize <= kSimImageMax.
std::string Sim_MakeUpdate(std::uint32_t ASize, std::string_view AVersion);

// Splits an update file as the tool reads it; empty when the header terminator or the 32-byte block is
// missing.
struct TSimUpdateParts {
  std::string Header;  // the text header, its four terminating bytes included
  std::string Block;   // the 32-byte block
  std::string Image;
};
std::optional<TSimUpdateParts> Sim_SplitUpdate(std::string_view AFile);

}  // namespace tidewren
