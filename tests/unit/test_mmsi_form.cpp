// An MMSI's form and country as the panel names them, and which MMSIs Save and the command line's write
// let through for an AtoN without asking.
#include <gtest/gtest.h>

#include <string>

#include "device/uQB.MmsiForm.h"

namespace tidewren {
namespace {

// Pins down how an MMSI is sorted into a form, turned into text and judged as an AtoN's. The first
// test runs each number through the form, the description and the problem text, where an empty
// problem means the number is accepted. The second fixes the wording of the refusals, and the
// third checks the country table and where the MID sits in a number. The tests share no state, so
// a new case is just one more row.
struct TFormRow {
  std::uint32_t MMSI;
  TMMSIForm Form;
  const char* Shown;
  // Stricter than Form: 992001001 is mfAtoNPhysical and still false, because nobody was given its
  // MID 200.
  bool AtoNOK;
};

TEST(MmsiForm, EachFormWithItsCountryAndVerdict) {
  const TFormRow Rows[] = {
      {992111001, mfAtoNPhysical, "AtoN, physical, Germany", true},
      {992576001, mfAtoNVirtual, "AtoN, virtual, Norway", true},
      {992110001, mfAtoNOther, "AtoN of another kind, Germany", false},  // 99MID0XXX
      {992119001, mfAtoNOther, "AtoN of another kind, Germany", false},
      {219123456, mfShip, "ship, Denmark", false},
      {21912345, mfGroup, "group of ships, Denmark", false},  // 021912345
      {2191234, mfCoast, "coast station, Denmark", false},    // 002191234
      {111232001, mfSARAircraft, "SAR aircraft, United Kingdom", false},
      {982570001, mfCraftAssociated, "craft associated with a parent ship, Norway", false},
      {823212345, mfHandheld, "handheld VHF, United Kingdom", false},
      {970123456, mfSART, "AIS-SART", false},
      {972123456, mfMOB, "man overboard device", false},
      {974123456, mfEPIRB, "EPIRB-AIS", false},
      // The MID's region digit is 2 to 7: an 8 or 9 where it belongs leaves no known form.
      {991111111, mfOther, "no known form", false},
      {981111001, mfOther, "no known form", false},
      {971123456, mfOther, "no known form", false},
      {123456789, mfOther, "no known form", false},
      {1, mfOther, "no known form", false},
      {1000000000, mfOther, "no known form", false},
      // Leading zeros count: 2001234 is the coast station 002001234, with a MID nobody was given.
      {2001234, mfCoast, "coast station, unknown MID 200", false},
      // The ends of the table, and just outside them.
      {992011001, mfAtoNPhysical, "AtoN, physical, Albania", true},
      {997756001, mfAtoNVirtual, "AtoN, virtual, Venezuela", true},
      {992001001, mfAtoNPhysical, "AtoN, physical, unknown MID 200", false},
      {997766001, mfAtoNVirtual, "AtoN, virtual, unknown MID 776", false},
      {992221001, mfAtoNPhysical, "AtoN, physical, unknown MID 222", false},
      {201000000, mfShip, "ship, Albania", false},
      {775999999, mfShip, "ship, Venezuela", false},
      {799999999, mfShip, "ship, unknown MID 799", false},
  };
  for (const TFormRow& Row : Rows) {
    SCOPED_TRACE(Row.MMSI);
    EXPECT_EQ(MMSIForm(Row.MMSI), Row.Form);
    EXPECT_EQ(MMSIDescription(Row.MMSI), Row.Shown);
    // The problem text is printed on failure, so a number refused by mistake shows the reason it
    // was given.
    EXPECT_EQ(MMSIAtoNProblem(Row.MMSI).empty(), Row.AtoNOK) << MMSIAtoNProblem(Row.MMSI);
  }
}

// The refusals come in three kinds: another form altogether, an AtoN number with the wrong digit
// after the MID, and a right form whose MID is unassigned. The number is shown with nine digits,
// so 123 reads 000000123, and the brackets with the country drop out for a form that has no MID.
TEST(MmsiForm, TheProblemSaysWhatIsWrong) {
  const std::pair<std::uint32_t, const char*> Rows[] = {
      {219123456,
       "MMSI 219123456 is of the form ship (Denmark), not an AtoN's (99MID1XXX physical or 99MID6XXX "
       "virtual)."},
      {2001234,
       "MMSI 002001234 is of the form coast station (unknown MID 200), not an AtoN's (99MID1XXX physical or "
       "99MID6XXX virtual)."},
      {970123456,
       "MMSI 970123456 is of the form AIS-SART, not an AtoN's (99MID1XXX physical or 99MID6XXX virtual)."},
      {123, "MMSI 000000123 is of no known form, not an AtoN's (99MID1XXX physical or 99MID6XXX virtual)."},
      {992110001,
       "MMSI 992110001 has 0 after the MID, where an AtoN's has 1 or 6 (99MID1XXX physical or 99MID6XXX "
       "virtual)."},
      {992221001, "MMSI 992221001 has the MID 222, which the ITU has assigned to no country."},
  };
  for (const auto& [MMSI, Text] : Rows) EXPECT_EQ(MMSIAtoNProblem(MMSI), Text) << MMSI;
}

// 217, 280 and 300 lie inside the table's range of 201 to 775 but belong to nobody, so a lookup
// must not settle for the nearest entry. An unassigned MID gives an empty text.
TEST(MmsiForm, TheTableFindsEveryRegionAndNothingBetween) {
  const std::pair<std::uint16_t, const char*> Rows[] = {
      {201, "Albania"},
      {211, "Germany"},
      {257, "Norway"},
      {279, "Serbia"},
      {338, "United States of America"},
      {379, "United States Virgin Islands (United States of America)"},
      {412, "China"},
      {477, "Hong Kong (China)"},
      {503, "Australia"},
      {578, "Wallis and Futuna Islands (France)"},
      {601, "South Africa"},
      {679, "Zimbabwe"},
      {701, "Argentina"},
      {775, "Venezuela"},
      {0, ""},
      {200, ""},
      {217, ""},
      {280, ""},
      {300, ""},
      {776, ""},
      {999, ""},
  };
  for (const auto& [MID, Country] : Rows) EXPECT_EQ(MIDCountry(MID), Country) << MID;
  // Where the MID sits depends on the form: after 111 for a SAR aircraft, and after the leading
  // zero for a group, 021912345. An AIS-SART has none, so the 123 after 970 is not taken for one
  // and the result is 0.
  EXPECT_EQ(MMSI_MID(111232001), 232);
  EXPECT_EQ(MMSI_MID(21912345), 219);
  EXPECT_EQ(MMSI_MID(970123456), 0);
}

}  // namespace
}  // namespace tidewren
