// The fleet at a glance, opened from the unit history: every unit on record with its last service and
// whether it is overdue, its last result, its firmware beside the newest the fleet runs, where its battery
// is heading and where it was last heard; and the fleet's slot plan, the clashes nearest first and the
// reservation each unit's base station must hold. The window shows what the command line's "fleet" and
// "slots" print, from the same summary.
#pragma once

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>
#include <functional>
#include <optional>

#include "records/uQB.Fleet.h"
#include "register/uQB.Register.h"

namespace tidewren {

class TFormOffice;

class TFormFleet : public QWidget {
  Q_OBJECT

 public:
  enum TFleetColumn : int {
    fcSerial,
    fcMMSI,
    fcName,
    fcLastService,
    fcDaysSince,
    fcResult,
    fcFirmware,
    fcBattery,
    fcBatteryDue,
    fcPosition,
    fcAirCheck,
    fcCount
  };
  enum TClashColumn : int { ccUnits, ccChannel, ccMinutes, ccSlots, ccDistance, ccCount };
  enum TReservationColumn : int { rcSerial, rcMMSI, rcName, rcChannel, rcSlot, rcSlots, rcMinutes, rcCount };

  explicit TFormFleet(TRegister& ARegister, QWidget* AOwner = nullptr);

  // Reads the register again and sums it up as of ANowUtc (now when invalid), here and now.
  void Refresh(const QDateTime& ANowUtc = {});
  // The same on a thread of its own with a connection of its own: a register of years takes seconds to
  // sum up, and the window must answer meanwhile. A request while one runs is one more after it.
  void RefreshInBackground();
  bool Reading() const { return FReading; }
  // Records were added: a shown view reads the register again.
  void RegisterChanged();

  const TFleet& Fleet() const { return FFleet; }
  // The units the filters let through, in the grid's order.
  const std::vector<const TFleetUnit*>& ShownUnits() const { return FShown; }
  const TSlotClashes& Clashes() const { return FClashes; }

  // Writes the units shown as CSV; false, with the reason in the status line, when it cannot.
  bool ExportFleet(const QString& APath);

  void BitBtn_ExportClick();
  void BitBtn_OfficeClick();

  QCheckBox* CheckBox_Overdue;
  QCheckBox* CheckBox_Failing;
  QCheckBox* CheckBox_OlderFirmware;
  QCheckBox* CheckBox_BatteryDue;
  QPushButton* BitBtn_Refresh;
  QPushButton* BitBtn_Office;
  QTabWidget* Tab_Fleet;
  QLabel* Label_Fleet;
  QTableWidget* Grid_Fleet;
  QLabel* Label_Clashes;
  QTableWidget* Grid_Clashes;
  QLabel* Label_Reservations;
  QTableWidget* Grid_Reservations;
  QPushButton* BitBtn_Export;
  QLabel* Label_Status;

 protected:
  void showEvent(QShowEvent* AEvent) override;

 private:
  struct TReading {
    TFleet Fleet;
    std::vector<TSlotUnit> SlotUnits;
    TSlotClashes Clashes;
    QString Error;
  };
  static TReading Read(TRegister& ARegister, const QDateTime& ANowUtc, const TFleetOptions& AOptions);
  void Show(TReading AReading);
  // A background reading's end.
  void Shown(TReading AReading);
  void ShowUnits();
  void ShowSlotPlan();
  void ShowStatus();
  unsigned Filters() const;

  TRegister& FRegister;
  TFleet FFleet;
  std::vector<const TFleetUnit*> FShown;
  std::vector<TSlotUnit> FSlotUnits;
  TSlotClashes FClashes;
  QString FError;
  QString FNote;
  bool FStale = true;
  bool FReading = false;
  bool FReadAgain = false;
  TFormOffice* FOffice = nullptr;
};

}  // namespace tidewren
