/*
 * Sorts an MMSI into its form by its leading digits and builds the texts shown for it. MMSIForm
 * decides the form from the zero-padded number, MIDPlace turns that form into the position of the
 * country digits, and MMSI_MID reads them there. The description and the AtoN check are put
 * together from these results and the country names of MIDCountry. Nothing is kept from one call
 * to the next.
 */
#include "device/uQB.MmsiForm.h"

namespace tidewren {

namespace {

constexpr std::uint32_t MMSI_MAX = 999999999;

// Pads only: 2001234 becomes "002001234", while a number of ten digits keeps all ten, and
// MMSIAtoNProblem shows it so.
std::string Nine(std::uint32_t AMMSI) {
  std::string Digits = std::to_string(AMMSI);
  while (Digits.size() < 9) Digits.insert(Digits.begin(), '0');
  return Digits;
}

// Every MID starts with a region digit, 2 (Europe) to 7 (South America).
bool MIDAt(const std::string& ADigits, std::size_t AAt) {
  return ADigits.size() > AAt && ADigits[AAt] >= '2' && ADigits[AAt] <= '7';
}

// Where the form puts its MID, or npos for the forms that carry none.
std::size_t MIDPlace(TMMSIForm AForm) {
  // There is no default, so a compiler that checks switches over enumerations can point out a form
  // added later.
  switch (AForm) {
    case mfShip:
      return 0;
    case mfGroup:
    case mfHandheld:
      return 1;
    case mfAtoNPhysical:
    case mfAtoNVirtual:
    case mfAtoNOther:
    case mfCoast:
    case mfCraftAssociated:
      return 2;
    case mfSARAircraft:
      return 3;
    case mfSART:
    case mfMOB:
    case mfEPIRB:
    case mfOther:
      break;
  }
  return std::string::npos;
}

// "Germany", or "unknown MID 200".
std::string Country(std::uint16_t AMID) {
  const std::string_view Name = MIDCountry(AMID);
  return Name.empty() ? "unknown MID " + std::to_string(AMID) : std::string(Name);
}

}  // namespace

TMMSIForm MMSIForm(std::uint32_t AMMSI) {
  // Without this a ten-digit number would be judged by its first nine digits: 2110000000 would
  // pass for a ship.
  if (AMMSI > MMSI_MAX) return mfOther;
  const std::string D = Nine(AMMSI);
  // No two of the outer tests can hold for one number, so their order does not matter. Position 5
  // is the first digit after the MID: 992111234 has MID 211, then a 1, and is a physical AtoN.
  if (D.compare(0, 2, "99") == 0 && MIDAt(D, 2)) {
    if (D[5] == '1') return mfAtoNPhysical;
    if (D[5] == '6') return mfAtoNVirtual;
    return mfAtoNOther;
  }
  if (D.compare(0, 2, "98") == 0 && MIDAt(D, 2)) return mfCraftAssociated;
  if (D.compare(0, 3, "970") == 0) return mfSART;
  if (D.compare(0, 3, "972") == 0) return mfMOB;
  if (D.compare(0, 3, "974") == 0) return mfEPIRB;
  if (D.compare(0, 3, "111") == 0 && MIDAt(D, 3)) return mfSARAircraft;
  if (D.compare(0, 2, "00") == 0 && MIDAt(D, 2)) return mfCoast;
  if (D[0] == '0' && MIDAt(D, 1)) return mfGroup;
  if (D[0] == '8' && MIDAt(D, 1)) return mfHandheld;
  if (MIDAt(D, 0)) return mfShip;
  return mfOther;
}

std::string MMSIFormText(TMMSIForm AForm) {
  switch (AForm) {
    case mfAtoNPhysical:
      return "AtoN, physical";
    case mfAtoNVirtual:
      return "AtoN, virtual";
    case mfAtoNOther:
      return "AtoN of another kind";
    case mfShip:
      return "ship";
    case mfGroup:
      return "group of ships";
    case mfCoast:
      return "coast station";
    case mfSARAircraft:
      return "SAR aircraft";
    case mfCraftAssociated:
      return "craft associated with a parent ship";
    case mfHandheld:
      return "handheld VHF";
    case mfSART:
      return "AIS-SART";
    case mfMOB:
      return "man overboard device";
    case mfEPIRB:
      return "EPIRB-AIS";
    case mfOther:
      break;
  }
  return "of no known form";
}

std::uint16_t MMSI_MID(std::uint32_t AMMSI) {
  const std::size_t At = MIDPlace(MMSIForm(AMMSI));
  if (At == std::string::npos) return 0;
  // MMSIForm gives a form with a MID only after MIDAt found 2 to 7 at this same place, so the
  // result lies in 200..799 and cannot be mistaken for the 0 above. 002111234 is a coast station,
  // read from position 2: 211.
  return static_cast<std::uint16_t>(std::stoi(Nine(AMMSI).substr(At, 3)));
}

std::string MMSIDescription(std::uint32_t AMMSI) {
  const TMMSIForm Form = MMSIForm(AMMSI);
  // MMSIFormText would say "of no known form", which is worded to follow a noun.
  if (Form == mfOther) return "no known form";
  const std::uint16_t MID = MMSI_MID(AMMSI);
  return MID == 0 ? MMSIFormText(Form) : MMSIFormText(Form) + ", " + Country(MID);
}

std::string MMSIAtoNProblem(std::uint32_t AMMSI) {
  const TMMSIForm Form = MMSIForm(AMMSI);
  const std::string D = Nine(AMMSI);
  const std::string Digits = "MMSI " + D;
  const std::uint16_t MID = MMSI_MID(AMMSI);
  if (AtoNForm(Form)) {
    // The form alone is not enough: a MID without a country is reported too, and the empty text is
    // returned only here.
    if (!MIDCountry(MID).empty()) return {};
    return Digits + " has the MID " + std::to_string(MID) + ", which the ITU has assigned to no country.";
  }
  static const std::string AtoNForms = "99MID1XXX physical or 99MID6XXX virtual";
  if (Form == mfAtoNOther) {
    // D[5] is a char, so the digit itself is appended, not its character code.
    return Digits + " has " + D[5] + " after the MID, where an AtoN's has 1 or 6 (" + AtoNForms + ").";
  }
  if (Form == mfOther) return Digits + " is of no known form, not an AtoN's (" + AtoNForms + ").";
  const std::string Where = MID == 0 ? std::string() : " (" + Country(MID) + ")";
  return Digits + " is of the form " + MMSIFormText(Form) + Where + ", not an AtoN's (" + AtoNForms + ").";
}

}  // namespace tidewren
