// The unit register in the window: the units on record with a filter, one unit's records newest first
// with what changed, its battery voltage over time, export of the shown records, and "Load into panel" to
// program a replacement unit identically.
#pragma once

#include <QWidget>
#include <functional>

#include "device/uQB.UnitRecord.h"
#include "register/uQB.Register.h"

namespace tidewren {

class TFormHistory : public QWidget {
  Q_OBJECT

 public:
  explicit TFormHistory(TRegister& ARegister, QWidget* AOwner = nullptr);

  // Reads the register again: the units, and the records of the unit chosen.
  void Refresh();
  // "Load into panel" on a record: the main window puts its static data into the panel.
  void SetOnLoadIntoPanel(std::function<void(const TUnitRecord&)> Value) {
    FOnLoadIntoPanel = std::move(Value);
  }

 private:
  TRegister& FRegister;
  std::function<void(const TUnitRecord&)> FOnLoadIntoPanel;
};

}  // namespace tidewren
