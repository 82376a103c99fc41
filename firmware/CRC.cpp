#include "firmware/CRC.h"

#include <cstddef>
#include <iterator>

namespace tidewren {

namespace {

struct TCRCParams {
  std::uint32_t Polynomial, Bits, InitVector, FinalVector, Inverse;
};

constexpr std::uint32_t kTrue = 0xFFFFFFFFu;

// Indexed by TCRCType; the order of the enumeration is the order of this table.
constexpr TCRCParams CRCTab[] = {
    {0xD1, 8, 0, 0, kTrue},                           // CRC_8
    {0x233, 10, 0, 0, kTrue},                         // CRC_10
    {0x80F, 12, 0, 0, kTrue},                         // CRC_12
    {0x8005, 16, 0, 0, kTrue},                        // CRC_16
    {0x1021, 16, 0x1D0F, 0, 0},                       // CRC_16CCITT
    {0x8408, 16, 0, 0, kTrue},                        // CRC_16XModem
    {0x864CFB, 24, 0xB704CE, 0, 0},                   // CRC_24
    {0x9DB11213, 32, 0xFFFFFFFF, 0xFFFFFFFF, kTrue},  // CRC_32
    {0x04C11DB7, 32, 0xFFFFFFFF, 0xFFFFFFFF, kTrue},  // CRC_32CCITT
    {0x04C11DB7, 32, 0xFFFFFFFF, 0, kTrue},           // CRC_32ZModem
};

std::uint32_t Reflect(std::uint32_t Value, std::uint32_t Bits) {
  std::uint32_t r = 0;
  for (std::uint32_t i = 0; i < Bits; ++i) {
    if (Value & (1u << i)) r |= 1u << (Bits - 1 - i);
  }
  return r;
}

}  // namespace

bool CRCSetup(TCRCDef& CRCDef, std::uint32_t Polynomial, std::uint32_t Bits, std::uint32_t InitVector,
              std::uint32_t FinalVector, std::uint32_t Inverse) {
  // Widths above 32 would shift by a negative amount; refuse them rather than compute garbage.
  if (Bits < 8 || Bits > 32) return false;

  CRCDef.Polynomial = Polynomial;
  CRCDef.Bits = Bits;
  CRCDef.InitVector = InitVector;
  CRCDef.FinalVector = FinalVector;
  CRCDef.Inverse = Inverse;
  CRCDef.Mask = 0xFFFFFFFFu >> (32 - Bits);
  CRCDef.Shift = Bits - 8;
  CRCDef.CRC = InitVector;

  if (Inverse != 0) {
    const std::uint32_t r = Reflect(Polynomial & CRCDef.Mask, Bits);
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t v = i;
      for (int k = 0; k < 8; ++k) v = (v & 1u) ? (v >> 1) ^ r : v >> 1;
      CRCDef.Table[i] = v;
    }
  } else {
    const std::uint32_t p = (Polynomial & CRCDef.Mask) << (32 - Bits);
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t v = i << 24;
      for (int k = 0; k < 8; ++k) v = (v & 0x80000000u) ? (v << 1) ^ p : v << 1;
      CRCDef.Table[i] = v >> (32 - Bits);
    }
  }
  return true;
}

bool CRCInit(TCRCDef& CRCDef, TCRCType CRCType) {
  const auto index = static_cast<std::size_t>(CRCType);
  if (index >= std::size(CRCTab)) return false;
  const TCRCParams& p = CRCTab[index];
  return CRCSetup(CRCDef, p.Polynomial, p.Bits, p.InitVector, p.FinalVector, p.Inverse);
}

std::uint32_t CRCCode(TCRCDef& CRCDef, const void* Buffer, std::uint32_t Size) {
  // An empty feed reports the running value itself, not a finished result.
  if (Buffer == nullptr || Size == 0) return CRCDef.CRC;
  const auto* bytes = static_cast<const unsigned char*>(Buffer);
  std::uint32_t crc = CRCDef.CRC;
  if (CRCDef.Inverse != 0) {
    for (std::uint32_t i = 0; i < Size; ++i) crc = (crc >> 8) ^ CRCDef.Table[(crc ^ bytes[i]) & 0xFFu];
  } else {
    // Bits above the width are left in place; the mask drops them from every result.
    for (std::uint32_t i = 0; i < Size; ++i)
      crc = (crc << 8) ^ CRCDef.Table[((crc >> CRCDef.Shift) ^ bytes[i]) & 0xFFu];
  }
  CRCDef.CRC = crc;
  return (crc ^ CRCDef.FinalVector) & CRCDef.Mask;
}

std::uint32_t CRCDone(TCRCDef& CRCDef) {
  const std::uint32_t result = (CRCDef.CRC ^ CRCDef.FinalVector) & CRCDef.Mask;
  CRCDef.CRC = CRCDef.InitVector;
  return result;
}

}  // namespace tidewren
