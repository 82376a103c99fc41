#include "ui/uQB.AtoN_DataModul.h"

namespace tidewren {

TDataModule_AtoN* DataModule_AtoN = nullptr;

TDataModule_AtoN::TDataModule_AtoN(QObject* AOwner) : QObject(AOwner) {
  DataModuleCreate();
}

TDataModule_AtoN::~TDataModule_AtoN() {
  DataModuleDestroy();
}

void TDataModule_AtoN::DataModuleCreate() {
  BuildAtoN_TypList();
  SetWarningText();
}

void TDataModule_AtoN::DataModuleDestroy() {
  FAtoN_TypList.clear();
}

void TDataModule_AtoN::BuildAtoN_TypList() {
  FAtoN_TypList = {
      QStringLiteral("0: not specified"),
      QStringLiteral("1: Reference point"),
      QStringLiteral("2: RACON"),
      QStringLiteral("3: Fixed offshore"),
      QStringLiteral("4: Wreck"),
      QStringLiteral("5: Light, without sectors"),
      QStringLiteral("6: Light, with sectors"),
      QStringLiteral("7: Leading Light Front"),
      QStringLiteral("8: Leading Light Rear"),
      QStringLiteral("9: Beacon Cardinal N"),
      QStringLiteral("10: Beacon Cardinal E"),
      QStringLiteral("11: Beacon Cardinal S"),
      QStringLiteral("12: Beacon Cardinal W"),
      QStringLiteral("13: Beacon Port hand"),
      QStringLiteral("14: Beacon Starboard hand"),
      QStringLiteral("15: Beacon Preferred Channel port hand"),
      QStringLiteral("16: Beacon Preferred Channel starboard hand"),
      QStringLiteral("17: Beacon Isolated danger"),
      QStringLiteral("18: Beacon Safe water"),
      QStringLiteral("19: Beacon Special mark"),
      QStringLiteral("20: Floating Cardinal N"),
      QStringLiteral("21: Floating Cardinal E"),
      QStringLiteral("22: Floating Cardinal S"),
      QStringLiteral("23: Floating Cardinal W"),
      QStringLiteral("24: Floating Port hand"),
      QStringLiteral("25: Floating Starboard hand"),
      QStringLiteral("26: Floating Preferred Channel port hand"),
      QStringLiteral("27: Floating Preferred Channel starboard hand"),
      QStringLiteral("28: Floating Isolated danger"),
      QStringLiteral("29: Floating Safe water"),
      QStringLiteral("30: Floating Special mark"),
      QStringLiteral("31: Light Vessel/LANBY/Rigs"),
  };
}

void TDataModule_AtoN::SetWarningText() {
  // The double blank after "authorities" is part of the wording users know; keep it.
  FAtoN_Warning = QStringLiteral(
      "ATTENTION: It is a violation of the rules of national authorities  to use this application to program "
      "an "
      "MMSI that has not been properly assigned to the end user, or to otherwise program any innacurate data "
      "into "
      "a device.");
}

}  // namespace tidewren
