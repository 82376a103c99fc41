// The non-visual data module: the list of AtoN types, position = type code, and the warning text the
// main window shows beside the static data.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace tidewren {

class TDataModule_AtoN : public QObject {
  Q_OBJECT

 public:
  explicit TDataModule_AtoN(QObject* AOwner = nullptr);
  ~TDataModule_AtoN() override;

  const QStringList& AtoN_TypList() const { return FAtoN_TypList; }
  const QString& AtoN_Warning() const { return FAtoN_Warning; }

 private:
  void DataModuleCreate();
  void DataModuleDestroy();
  void BuildAtoN_TypList();
  void SetWarningText();

  QStringList FAtoN_TypList;
  QString FAtoN_Warning;
};

// The one instance, created third at start-up.
extern TDataModule_AtoN* DataModule_AtoN;

}  // namespace tidewren
