// The sentence analyser: classifies a received line and keeps the last decoded record of every kind.
#pragma once

#include <string_view>

#include "codec/uQB.NMEA_Codec_AtoN.h"

namespace tidewren {

class TNMEA {
 public:
  TNMEA() = default;

  // One received line, "$" ... "*" two checksum characters and CR.
  TNMEA_Typ Analyze(std::string_view InputStr);

  const TNMEA_AID& AID() const { return FAID; }
  const TNMEA_ACF& ACF() const { return FACF; }
  const TNMEA_ACG& ACG() const { return FACG; }
  const TNMEA_CBR& CBR() const { return FCBR; }
  const TNMEA_ACCU& ACCU() const { return FACCU; }
  const TNMEA_BOOTL& BOOTL() const { return FBOOTL; }
  const TNMEA_VER& VER() const { return FVER; }
  const TNMEA_VER2& VER2() const { return FVER2; }

  void SetAID(const TNMEA_AID& Value) { FAID = Value; }
  void SetACF(const TNMEA_ACF& Value) { FACF = Value; }
  void SetACG(const TNMEA_ACG& Value) { FACG = Value; }
  void SetCBR(const TNMEA_CBR& Value) { FCBR = Value; }
  void SetBOOTL(const TNMEA_BOOTL& Value) { FBOOTL = Value; }
  void SetVER(const TNMEA_VER& Value) { FVER = Value; }
  void SetVER2(const TNMEA_VER2& Value) { FVER2 = Value; }

 private:
  TNMEA_AID FAID;
  TNMEA_ACF FACF;
  TNMEA_ACG FACG;
  TNMEA_CBR FCBR;
  TNMEA_ACCU FACCU;
  TNMEA_BOOTL FBOOTL;
  TNMEA_VER FVER;
  TNMEA_VER2 FVER2;
};

}  // namespace tidewren
