#include "codec/uQB.NMEA_Class_AtoN.h"

#include <string>
#include <vector>

namespace tidewren {

TNMEA_Typ TNMEA::Analyze(std::string_view InputStr) {
  std::vector<std::string> fields;
  const TNMEA_Typ kind = Extract_NMEA(InputStr, fields);
  // Records are replaced whole, so a short reply resets its record rather than leaving stale fields.
  switch (kind) {
    case nmAID:
      FAID = AID_Packet(fields);
      break;
    case nmACF:
      FACF = ACF_Packet(fields);
      break;
    case nmACG:
      FACG = ACG_Packet(fields);
      break;
    case nmCBR:
      FCBR = CBR_Packet(fields);
      break;
    case nmACCU:
      FACCU = ACCU_Packet(fields);
      break;
    case nmBOO:
      FBOOTL = BOO_Packet(fields);
      break;
    case nmVER:
      FVER = VER_Packet(fields);
      break;
    case nmVER2:
      FVER2 = VER2_Packet(fields);
      break;
    case nmACK:
    case nmNACK:
    case nmNONE_NMEA:
      break;
  }
  return kind;
}

}  // namespace tidewren
