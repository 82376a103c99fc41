// Lets GoogleTest name a sentence kind in failure messages instead of printing it as a raw byte.
#pragma once

#include <ostream>

#include "codec/uQB.NMEA_Codec_AtoN.h"

namespace tidewren {

inline void PrintTo(TNMEA_Typ kind, std::ostream* os) {
  static const char* const names[] = {"nmAID",  "nmACF", "nmACG", "nmCBR",  "nmACK",      "nmNACK",
                                      "nmACCU", "nmBOO", "nmVER", "nmVER2", "nmNONE_NMEA"};
  if (kind <= nmNONE_NMEA)
    *os << names[kind];
  else
    *os << "TNMEA_Typ(" << static_cast<int>(kind) << ")";
}

}  // namespace tidewren
