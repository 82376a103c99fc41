/*
 * Fills the type names and the warning text during construction, so both accessors have their
 * content as soon as the constructor returns.
 */
#include "ui/uQB.AtoN_DataModul.h"

#include "device/uQB.StaticData.h"

namespace tidewren {

// Null until assigned from elsewhere; the constructor does not register the new object here.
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
  FAtoN_TypList.clear();
  // Table order becomes list order, so reordering ATON_TYPE_NAMES changes the codes; the size is
  // passed because a string_view need not be null-terminated.
  for (const std::string_view name : ATON_TYPE_NAMES)
    FAtoN_TypList.append(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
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
