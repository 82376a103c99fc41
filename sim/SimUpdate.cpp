/*
 * Builds the simulator's update files and takes them apart again, without keeping state between
 * calls. Sim_MakeUpdate generates the image, takes its CRC-32 and joins text header, 32-byte block
 * and image. Sim_SplitUpdate cuts such a file at the first run of four CR or LF bytes, and
 * Sim_ReadUpdateHeader then checks the block's layout and checksum before it hands out the fields.
 * Bad input gives an empty optional, not an error text.
 */
#include "sim/SimUpdate.h"

#include <cstdio>

#include "firmware/CRC.h"

namespace tidewren {

namespace {

constexpr std::string_view kMagic = "TWUP";
constexpr unsigned char kFormat = 1;

// Overwrites four bytes that must already exist; the string does not grow. 1552 (0x610) is stored
// as 10 06 00 00.
void PutLE32(std::string& AOut, std::size_t AOffset, std::uint32_t AValue) {
  for (std::size_t i = 0; i < 4; ++i) AOut[AOffset + i] = static_cast<char>((AValue >> (8 * i)) & 0xFFU);
}

std::uint32_t GetLE32(std::string_view AIn, std::size_t AOffset) {
  std::uint32_t value = 0;
  // The cast to unsigned char stops a byte of 0x80 or more from being sign-extended where char is
  // signed, which would set all the bits above it.
  for (std::size_t i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(AIn[AOffset + i])) << (8 * i);
  return value;
}

bool IsVersionChar(char c) {
  return c >= 0x20 && c <= 0x7E && c != ',' && c != '*' && c != '$' && c != '!';
}

}  // namespace

std::uint32_t Sim_CRC32(std::string_view AData) {
  TCRCDef def{};
  CRCInit(def, CRC_32CCITT);
  // An empty view may have a null data pointer, so the CRC is then finished straight after its
  // start.
  if (!AData.empty()) CRCCode(def, AData.data(), static_cast<std::uint32_t>(AData.size()));
  return CRCDone(def);
}

bool Sim_UpdateVersionOk(std::string_view AVersion) {
  if (AVersion.empty() || AVersion.size() > kSimVersionMax) return false;
  for (char c : AVersion) {
    if (!IsVersionChar(c)) return false;
  }
  return true;
}

std::string Sim_UpdateHeaderBlock(const TSimUpdateHeader& AHeader) {
  std::string block(kSimHeaderBlock, '\0');
  block.replace(0, kMagic.size(), kMagic);
  block[4] = static_cast<char>(kFormat);
  PutLE32(block, 8, AHeader.Length);
  PutLE32(block, 12, AHeader.CRC);
  // Removes as many bytes as it inserts, so the block stays 32 long: "1.4.2" fills bytes 16 to 20
  // and leaves 21 to 27 zero.
  block.replace(16, std::min(AHeader.Version.size(), kSimVersionMax), AHeader.Version, 0, kSimVersionMax);
  // Has to come last, as it covers all the fields set above.
  PutLE32(block, 28, Sim_CRC32(std::string_view(block).substr(0, 28)));
  return block;
}

std::optional<TSimUpdateHeader> Sim_ReadUpdateHeader(std::string_view ABlock) {
  // The size is tested first, which keeps the fixed offsets behind it in range. The three zeros
  // need an explicit length, or the view would end at the first.
  if (ABlock.size() != kSimHeaderBlock || ABlock.substr(0, 4) != kMagic ||
      static_cast<unsigned char>(ABlock[4]) != kFormat ||
      ABlock.substr(5, 3) != std::string_view("\0\0\0", 3) ||
      GetLE32(ABlock, 28) != Sim_CRC32(ABlock.substr(0, 28)))
    return std::nullopt;
  std::string_view version = ABlock.substr(16, kSimVersionMax);
  const std::size_t end = version.find('\0');
  // A version of the full 12 characters has no zero behind it and is taken whole.
  if (end != std::string_view::npos) {
    // Padding is zeros only: a stray byte behind it means the block is not what we wrote.
    if (version.substr(end).find_first_not_of('\0') != std::string_view::npos) return std::nullopt;
    version = version.substr(0, end);
  }
  if (!Sim_UpdateVersionOk(version)) return std::nullopt;
  return TSimUpdateHeader{GetLE32(ABlock, 8), GetLE32(ABlock, 12), std::string(version)};
}

std::string Sim_MakeUpdate(std::uint32_t ASize, std::string_view AVersion) {
  std::string image(ASize, '\0');
  static constexpr char kTricky[] = {'\r', '\n', '\0', '\xFF'};
  // xorshift32: fixed seed, so every file of a given size is the same and a failure can be repeated.
  std::uint32_t state = 0x7E57B00Fu;
  for (std::uint32_t i = 0; i < ASize; ++i) {
    // These four bytes do not advance the generator; an image of 2 bytes is just CR LF.
    if (i < sizeof kTricky) {
      image[i] = kTricky[i];
      continue;
    }
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    image[i] = static_cast<char>(state >> 24);
  }
  const TSimUpdateHeader header{ASize, Sim_CRC32(image), std::string(AVersion)};
  char crcText[9];
  std::snprintf(crcText, sizeof crcText, "%08X", static_cast<unsigned>(header.CRC));
  std::string file = "Tidewren simulator update\r\n";
  file += "SWver: ";
  file += AVersion;
  // The line end plus the empty line make the file's first run of four, which is where
  // Sim_SplitUpdate cuts. A valid version holds no CR or LF that could make one earlier.
  file += "\r\nImage: " + std::to_string(ASize) + " bytes, CRC-32 " + crcText + "\r\n\r\n";
  file += Sim_UpdateHeaderBlock(header);
  file += image;
  return file;
}

std::optional<TSimUpdateParts> Sim_SplitUpdate(std::string_view AFile) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < AFile.size(); ++i) {
    run = (AFile[i] == '\r' || AFile[i] == '\n') ? run + 1 : 0;
    if (run < 4) continue;
    const std::size_t body = i + 1;
    // body is at most the file's size, so the subtraction cannot wrap. Exactly 32 bytes left is
    // enough and gives an empty image.
    if (AFile.size() - body < kSimHeaderBlock) return std::nullopt;
    return TSimUpdateParts{std::string(AFile.substr(0, body)),
                           std::string(AFile.substr(body, kSimHeaderBlock)),
                           std::string(AFile.substr(body + kSimHeaderBlock))};
  }
  return std::nullopt;
}

}  // namespace tidewren
