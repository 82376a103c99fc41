// Sentence framing, classification, parameter records, reply decoders and request builders.
// All text is 8-bit: one char per byte on the wire. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tidewren {

enum TNMEA_Typ : std::uint8_t {
  nmAID,
  nmACF,
  nmACG,
  nmCBR,
  nmACK,
  nmNACK,
  nmACCU,
  nmBOO,
  nmVER,
  nmVER2,
  nmNONE_NMEA
};

// The one place where text becomes a number: plain decimal with an optional "-", nothing else (no blanks,
// no "+", no trailing text, nothing past 32 bits). Received fields, the static-data rules, the
// configuration block and the simulator all convert with it.
bool NMEA_ToInt32(std::string_view AField, std::int32_t& AValue);

// Wire bytes for the eye: printable ASCII as it is, every other byte as <XX>. The terminal, the command
// line's traffic and the simulator's transcript all show bytes this way.
std::string NMEA_Printable(std::string_view ABytes);

// Framing and classification
std::string NMEA_Sentence(std::string_view send);
bool Test_NMEA_Checksum(std::string_view Sentence);
TNMEA_Typ Extract_NMEA(std::string_view InputStr, std::vector<std::string>& Output);

// Parameter records
struct TNMEA_AID {
  std::int32_t MMSI = 0;
};
struct TNMEA_ACF {
  std::int32_t MMSI = 0;
  std::int32_t Typ = 0;
};
struct TNMEA_ACG {
  std::int32_t MMSI = 0;
  std::string Name;
};
struct TNMEA_CBR {
  std::int32_t MMSI = 0, UTC_min_A = 0, StartSLot_A = 0, Interval_A = 0, UTC_min_B = 0, StartSLot_B = 0,
               Interval_B = 0;
};
struct TNMEA_ACCU {
  long double Voltage = 0;
  std::int32_t Level = 0;
};
// The device sends its battery voltage in hundredths of a volt; this is the value the panel rounds.
inline long double AccuVoltsFromHundredths(std::int64_t AHundredths) {
  return static_cast<long double>(AHundredths) / 100;
}
struct TNMEA_BOOTL {
  std::string PartNo, HW_Rev, BL_Ver, SW_Ver, Date, SNR;
};
struct TNMEA_VER {
  std::string SW_Ver;
};
struct TNMEA_VER2 {
  std::string SNO, PN, SW_Ver, HW_Ver, ProdDate;
};

// Reply decoders: Data is the field list filled by Extract_NMEA.
TNMEA_AID AID_Packet(const std::vector<std::string>& Data);
TNMEA_ACF ACF_Packet(const std::vector<std::string>& Data);
TNMEA_ACG ACG_Packet(const std::vector<std::string>& Data);
TNMEA_CBR CBR_Packet(const std::vector<std::string>& Data);
TNMEA_ACCU ACCU_Packet(const std::vector<std::string>& Data);
TNMEA_BOOTL BOO_Packet(const std::vector<std::string>& Data);
TNMEA_VER VER_Packet(const std::vector<std::string>& Data);
TNMEA_VER2 VER2_Packet(const std::vector<std::string>& Data);

// Command and query builders: complete sentences without line end.
std::string NMEA_SetAID(const TNMEA_AID& Data);
std::string NMEA_DelAID(const TNMEA_AID& Data);
std::string NMEA_SetACF(const TNMEA_ACF& Data);
std::string NMEA_SetACG(const TNMEA_ACG& Data);
std::string NMEA_SetCBR(const TNMEA_CBR& Data);
std::string NMEA_GetAID();
std::string NMEA_GetACF();
std::string NMEA_GetACG();
std::string NMEA_GetCBR();
std::string NMEA_GetACCU();
std::string NMEA_GetVER();
std::string NMEA_GetVER2();

}  // namespace tidewren
