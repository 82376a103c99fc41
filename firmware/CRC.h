// Table-driven CRC of 8 to 32 bits, normal or reflected; a message may be fed in pieces.
#pragma once

#include <cstdint>

namespace tidewren {

struct TCRCDef {
  std::uint32_t Table[256];
  std::uint32_t CRC;
  std::uint32_t Inverse;
  std::uint32_t Shift, InitVector, FinalVector, Mask, Bits, Polynomial;
};

enum TCRCType {
  CRC_8,
  CRC_10,
  CRC_12,
  CRC_16,
  CRC_16CCITT,
  CRC_16XModem,
  CRC_24,
  CRC_32,
  CRC_32CCITT,
  CRC_32ZModem
};

bool CRCSetup(TCRCDef& CRCDef, std::uint32_t Polynomial, std::uint32_t Bits, std::uint32_t InitVector,
              std::uint32_t FinalVector, std::uint32_t Inverse);
bool CRCInit(TCRCDef& CRCDef, TCRCType CRCType);
std::uint32_t CRCCode(TCRCDef& CRCDef, const void* Buffer, std::uint32_t Size);
std::uint32_t CRCDone(TCRCDef& CRCDef);

}  // namespace tidewren
