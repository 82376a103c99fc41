// The unit register in the window: the units on record with a filter, one unit's records newest first
// with what changed, its battery voltage over time, export of the shown records, and "Load into panel" to
// program a replacement unit identically. The register never holds the window up: what it cannot read
// shows in the status line, not in a message box.
#pragma once

#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "device/uQB.UnitRecord.h"
#include "register/uQB.Register.h"

namespace tidewren {

class TBatteryChart;
class TFormFleet;
class TRecordsModel;

// What a record from any program says, fit for a cell: no control character, and no text so long that
// the grid would lay it out for seconds. Exports keep it whole.
QString ShownCellText(const QString& AText);

class TFormHistory : public QWidget {
  Q_OBJECT

 public:
  // Columns of the two grids, in the order they show.
  enum TUnitColumn : int { ucSerial, ucMMSI, ucName, ucLastService, ucTechnician, ucFirmware, ucBattery };
  enum TRecordColumn : int { rcTime, rcSerial, rcAction, rcResult, rcTechnician, rcFirmware, rcChanges };

  explicit TFormHistory(TRegister& ARegister, QWidget* AOwner = nullptr);
  ~TFormHistory() override;

  // Reads the register again: the units, and the records of the unit chosen.
  void Refresh();
  // Records were added to the register, here or by a sync: the window reads it again on its own once
  // the event loop is free, one read for a burst of records, the chosen unit and record kept. A hidden
  // window reads it when shown again, and a dialog of the window's own is left alone until it closes.
  void RegisterChanged();
  // "Load into panel" on a record: the main window puts its static data into the panel.
  void SetOnLoadIntoPanel(std::function<void(const TUnitRecord&)> Value) {
    FOnLoadIntoPanel = std::move(Value);
  }

  // The unit whose records show, by serial number; empty for none, when the records of every unit listed
  // show. A unit that is not listed chooses none.
  void ChooseUnit(const QString& ASerial);
  const QString& ChosenSerial() const { return FChosenSerial; }
  // The records the grid shows, newest first.
  const std::vector<TUnitRecord>& Records() const;
  // The record chosen in the grid, if any.
  std::optional<TUnitRecord> ChosenRecord() const;

  // Writes the records shown: JSON for a name ending in ".json", CSV for ".csv", in the command line's
  // format. False for another name or a file that cannot be written; the status line says why.
  bool ExportRecords(const QString& APath);

  // The team's register server's state, after the register's own; empty without a server.
  void SetServerStatus(const QString& AText);

  void BitBtn_ExportClick();
  void BitBtn_LoadIntoPanelClick();
  // The chosen unit's visit on the chosen record's day, or on the unit's newest day, to APath. False when
  // no unit is chosen or nothing was written; the status line says why.
  bool WriteServiceReport(const QString& APath);
  void BitBtn_ServiceReportClick();
  void BitBtn_FleetClick();
  // The fleet view, made when first asked for.
  TFormFleet* Fleet();

  QLabel* Label_Filter;
  QLineEdit* Edit_Filter;
  QPushButton* BitBtn_AllUnits;
  QPushButton* BitBtn_Refresh;
  QLabel* Label_Units;
  QTableWidget* Grid_Units;
  QLabel* Label_Records;
  QTableView* Grid_Records;
  TBatteryChart* Chart_Battery;
  QPushButton* BitBtn_LoadIntoPanel;
  QPushButton* BitBtn_Export;
  QPushButton* BitBtn_ServiceReport;
  QPushButton* BitBtn_Fleet;
  QLabel* Label_Status;

 protected:
  void showEvent(QShowEvent* AEvent) override;

 private:
  // Reads the units anew, then shows those the filter lets through.
  void FillUnits();
  void ShowUnits();
  void FillRecords();
  void FillChart();
  void UnitSelectionChanged();
  void UpdateButtons();
  void ShowStatus();
  // Remembers the register's error of the last call, the first one of a refresh.
  void NoteError();
  void ReloadIfDue();
  // The day of the chosen record when it is the chosen unit's; absent otherwise (the unit's newest day).
  std::optional<QDate> ChosenDay() const;

  TRegister& FRegister;
  QString FServerStatus;
  std::function<void(const TUnitRecord&)> FOnLoadIntoPanel;
  TRecordsModel* FRecordsModel;

  // Every unit as last read, and those the filter shows: a key in the filter reads nothing.
  std::vector<TUnitSummary> FAllUnits;
  std::vector<TUnitSummary> FUnits;
  QString FChosenSerial;
  // The whole register's records, read once per refresh while no unit is chosen: the filter then only
  // narrows them to the units it lists, without reading the file on every key.
  std::optional<std::vector<TUnitRecord>> FAllRecords;
  QString FError;
  // What the last Export or Load into panel did, for the status line until the next refresh.
  QString FNote;
  // The register changed since the grids were read; a zero-time shot reads it once for the lot.
  bool FStale = false;
  QTimer* FReloadTimer;
  // A dialog of the window's own is open: its nested event loop must not repaint the grids under it.
  int FInDialog = 0;
  TFormFleet* FFleet = nullptr;
};

}  // namespace tidewren
