// What an MMSI says about its station: the kind of station its form belongs to (ITU-R M.585) and the
// country or territory of its maritime identification digits (MID). The panel shows it beside the MMSI,
// Save and the command line's write check an AtoN's MMSI with it, and the air check judges the MMSI on
// the air by the same form, so "an AtoN's MMSI" has one definition.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tidewren {

// The form of a 9-digit MMSI; leading zeros count (2001234 is 002001234).
enum TMMSIForm : std::uint8_t {
  mfAtoNPhysical,     // 99MID1XXX
  mfAtoNVirtual,      // 99MID6XXX
  mfAtoNOther,        // 99MIDXXXX with another digit after the MID
  mfShip,             // MIDXXXXXX
  mfGroup,            // 0MIDXXXXX
  mfCoast,            // 00MIDXXXX
  mfSARAircraft,      // 111MIDXXX
  mfCraftAssociated,  // 98MIDXXXX
  mfHandheld,         // 8MIDXXXXX
  mfSART,             // 970XXXXXX
  mfMOB,              // 972XXXXXX
  mfEPIRB,            // 974XXXXXX
  mfOther,            // none of the above, or more than nine digits
};
TMMSIForm MMSIForm(std::uint32_t AMMSI);
// The two forms an AtoN may transmit with.
inline constexpr bool AtoNForm(TMMSIForm AForm) {
  return AForm == mfAtoNPhysical || AForm == mfAtoNVirtual;
}
// "AtoN, physical", "AtoN, virtual", "AtoN of another kind", "ship", "group of ships", "coast station",
// "SAR aircraft", "craft associated with a parent ship", "handheld VHF", "AIS-SART", "man overboard
// device", "EPIRB-AIS", "of no known form".
std::string MMSIFormText(TMMSIForm AForm);

// The MID the MMSI carries in its form's place for it; 0 for the forms that carry none (AIS-SART, man
// overboard, EPIRB-AIS, no known form).
std::uint16_t MMSI_MID(std::uint32_t AMMSI);
// The country or territory the ITU assigned the MID to; empty when it assigned it to none.
std::string_view MIDCountry(std::uint16_t AMID);

// What the panel shows beside the MMSI: "AtoN, physical, Germany", "ship, Denmark", "coast station,
// unknown MID 200", "AIS-SART", "no known form".
std::string MMSIDescription(std::uint32_t AMMSI);

// What is wrong with the MMSI for an AtoN, as one sentence; empty when it is of an AtoN's form with a MID
// in the table. Save and the command line's write ask or refuse with it.
std::string MMSIAtoNProblem(std::uint32_t AMMSI);

}  // namespace tidewren
