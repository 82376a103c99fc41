/*
 * Lists the units on record, the records of one unit or of them together, and the chosen unit's
 * battery voltage, with export, service report and loading a record into the panel. A refresh is a
 * chain: FillUnits reads the units, ShowUnits filters them into the upper grid, FillRecords fills
 * the table model, and the chart, buttons and status follow. FChosenSerial steers the chain; empty
 * means no single unit is chosen. Code that fills the unit grid blocks its selection signals and
 * calls FillRecords itself. RegisterChanged marks the view stale, and a zero timer reloads it once
 * the window is visible and no dialog is open.
 */
#include "ui/UnitHistory.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSaveFile>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>
#include <string>

#include "device/uQB.StaticData.h"
#include "link/uQB.WireText.h"
#include "records/uQB.RecordFormat.h"
#include "ui/UnitFleet.h"
#include "ui/UnitReport.h"
#include "ui/uQB.Accessibility.h"
#include "ui/uQB.BatteryChart.h"
#include "ui/uQB.WindowPlace.h"

namespace tidewren {

namespace {

// Beyond this many rows the records keep one line each: fitting every row to its changes costs a
// measurement of each cell, which the whole register of a busy workshop would make a wait.
constexpr int kFittedRows = 2000;
// Wide enough for "FAILED: " and a short reason; longer reasons wrap.
constexpr int kResultWidth = 240;
// A cell shows this much of a text; the export keeps it whole.
constexpr qsizetype kShownText = 200;

QString Text(std::string_view ABytes) {
  // Left whole here, because ShowUnits and ChooseUnit compare this text with FChosenSerial.
  // Cutting it for display is left to Shown.
  return FromDeviceText(ABytes);
}

QString Shown(const QString& AText) {
  return ShownCellText(AText);
}

// "firmware-update" reads "Firmware update" in the window; a newer program's action shows by its word.
QString ActionWords(const TUnitRecord& R) {
  // The stored word passes through unchanged, hyphens and all, since it is not one of this
  // program's own action names.
  if (R.Action == uaOther) return FromRecordText(R.OtherAction);
  QString Words = Text(UnitActionName(R.Action));
  Words.replace(QLatin1Char('-'), QLatin1Char(' '));
  // The test for empty protects the access to the first character.
  if (!Words.isEmpty()) Words[0] = Words[0].toUpper();
  return Words;
}

QString ResultText(const TUnitRecord& R) {
  // Gives "ok", "FAILED" when no reason is on record, or "FAILED: " and the reason.
  QString Result = R.Success          ? QStringLiteral("ok")
                   : R.Reason.empty() ? QStringLiteral("FAILED")
                                      : QStringLiteral("FAILED: ") + FromRecordText(R.Reason);
  // Added to a success as well as to a failure, so a record can read "ok [out of range: MMSI,
  // name]".
  const QStringList OutOfRange = UnitRecordOutOfRange(R);
  if (!OutOfRange.isEmpty())
    Result += QStringLiteral(" [out of range: %1]").arg(OutOfRange.join(QStringLiteral(", ")));
  return Result;
}

// An update names the version it brought and its file; any other record the version the unit reported.
QString FirmwareText(const TUnitRecord& R) {
  if (R.Action != uaFirmwareUpdate) return Text(R.SW_Version);
  // With neither version nor file on record this returns the empty file name, and the cell stays
  // blank.
  if (R.UpdateVersion.empty()) return FromRecordText(R.UpdateFile);
  if (R.UpdateFile.empty()) return Text(R.UpdateVersion);
  // Both texts go in with a single arg call, so a percent sign in the version is not taken for the
  // place of the file name.
  return QStringLiteral("%1 from %2").arg(Text(R.UpdateVersion), FromRecordText(R.UpdateFile));
}

// As the main window's battery text says it: "85%, 7.45V".
QString BatteryText(const std::optional<double>& AVoltage, const std::optional<std::int32_t>& ALevel) {
  // Falls back step by step: both values use the main window's wording, a voltage alone reads like
  // "7.45V", a level alone like "85%", and neither leaves the cell blank.
  if (AVoltage && ALevel) return Text(AccuToGUI(ReportedAccuVoltage(*AVoltage), *ALevel).Text);
  if (AVoltage) return Text(AccuVoltageText(ReportedAccuVoltage(*AVoltage))) + QLatin1Char('V');
  if (ALevel) return QStringLiteral("%1%").arg(*ALevel);
  return {};
}

QString Counted(std::size_t ACount, const char* AOne, const char* AMany) {
  // One takes the singular and any other number the plural: "1 record", "0 records", "12 records".
  return QStringLiteral("%1 %2").arg(ACount).arg(QLatin1String(ACount == 1 ? AOne : AMany));
}

// The chart counts time in milliseconds since the epoch and names the days in UTC itself, as the grids do.
qreal AxisTime(const QDateTime& ATime) {
  return static_cast<qreal>(ATime.toMSecsSinceEpoch());
}

}  // namespace

QString ShownCellText(const QString& AText) {
  // Made printable before it is measured, so the limit counts the characters that are shown. A
  // text of 200 characters stays whole; one of 201 becomes its first 200 and an ellipsis. The
  // fleet window uses this function too, which is why it stands outside the unnamed namespace.
  const QString Printable = PrintableText(AText);
  if (Printable.size() <= kShownText) return Printable;
  return Printable.left(kShownText) + QStringLiteral("…");
}

// The records as the grid shows them. A model rather than an item per cell: with no unit chosen the grid
// holds every record of the register.
class TRecordsModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // A reference to the model's own vector: SetRecords replaces what it refers to, so a caller that
  // needs a record beyond that must copy it, as ChosenRecord does.
  const std::vector<TUnitRecord>& Records() const { return FRecords; }
  void SetRecords(std::vector<TUnitRecord> ARecords) {
    // The vector may change only between these two calls, which tell the view to forget its old
    // rows. The selection goes with them, so FillRecords notes the chosen record beforehand.
    beginResetModel();
    FRecords = std::move(ARecords);
    endResetModel();
  }

  int rowCount(const QModelIndex& AParent) const override {
    // A table has no rows below a cell, so a valid parent has none. The same holds for the
    // columns.
    return AParent.isValid() ? 0 : static_cast<int>(FRecords.size());
  }
  // Seven columns, one for each title in headerData; a further column must be added in both and in
  // FieldText.
  int columnCount(const QModelIndex& AParent) const override { return AParent.isValid() ? 0 : 7; }

  QVariant data(const QModelIndex& AIndex, int ARole) const override {
    // An index past the last row gets an empty value before the vector is touched.
    if (!AIndex.isValid() || AIndex.row() >= rowCount({})) return {};
    const TUnitRecord& R = FRecords[static_cast<std::size_t>(AIndex.row())];
    switch (ARole) {
      case Qt::DisplayRole:
      // The tool tip repeats the cell's text, which helps where a narrow column hides part of it;
      // it is cut at the same length.
      case Qt::ToolTipRole:
        return CellText(R, AIndex.column());
      case Qt::TextAlignmentRole:
        // Rows grow with their changes; every cell then starts on the first line.
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignTop);
      default:
        return {};
    }
  }

  QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override {
    // Vertical headers get no text; the form hides them.
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole) return {};
    switch (ASection) {
      case TFormHistory::rcTime:
        return QStringLiteral("Time (UTC)");
      case TFormHistory::rcSerial:
        return QStringLiteral("Serial number");
      case TFormHistory::rcAction:
        return QStringLiteral("Action");
      case TFormHistory::rcResult:
        return QStringLiteral("Result");
      case TFormHistory::rcTechnician:
        return QStringLiteral("Technician");
      case TFormHistory::rcFirmware:
        return QStringLiteral("Firmware");
      case TFormHistory::rcChanges:
        return QStringLiteral("Changes");
      default:
        return {};
    }
  }

 private:
  // Each line of the changes is a line of the cell; a line break anywhere else is shown as a character.
  static QString CellText(const TUnitRecord& R, int AColumn) {
    if (AColumn != TFormHistory::rcChanges) return Shown(FieldText(R, AColumn));
    QStringList Lines = UnitRecordChanges(R);
    // Cleaned and cut line by line before joining. Done on the joined text, the breaks between the
    // lines would be shown as characters, and all changes together would share one limit of 200.
    for (QString& Line : Lines) Line = Shown(Line);
    return Lines.join(QLatin1Char('\n'));
  }

  // Gives the text whole; CellText makes it printable and cuts it. The changes column is handled
  // there and does not reach this switch.
  static QString FieldText(const TUnitRecord& R, int AColumn) {
    switch (AColumn) {
      case TFormHistory::rcTime:
        return ShownUtcTime(R.TimeUtc, true);
      case TFormHistory::rcSerial:
        return Text(R.Serial);
      case TFormHistory::rcAction:
        return ActionWords(R);
      case TFormHistory::rcResult:
        return ResultText(R);
      case TFormHistory::rcTechnician:
        return FromRecordText(R.Technician);
      case TFormHistory::rcFirmware:
        return FirmwareText(R);
      default:
        return {};
    }
  }

  // Row n of the grid is element n here. ChosenRecord and the search in FillRecords rely on that,
  // so the grid must not be sorted on its own.
  std::vector<TUnitRecord> FRecords;
};

namespace {

// Limits the list of every unit and not the list of a single one. Being below kFittedRows, it also
// means that the longer list gets its rows fitted to their changes, while one unit's own list can
// grow past that limit.
constexpr std::size_t kAllRecordsShown = 1000;

}  // namespace

// Builds the three panes, the buttons and the connections, and reads nothing from the register.
// Qt::Window makes it a window of its own even with an owner, which then deletes it.
TFormHistory::TFormHistory(TRegister& ARegister, QWidget* AOwner)
    : QWidget(AOwner, Qt::Window), FRegister(ARegister) {
  InstallAccessibility();
  setObjectName(QStringLiteral("FormHistory"));
  setWindowTitle(QStringLiteral("Unit history"));
  MarkWindow(this);
  resize(1100, 800);

  Label_Filter = new QLabel(QStringLiteral("Filter:"), this);
  Label_Filter->setObjectName(QStringLiteral("Label_Filter"));
  Edit_Filter = new QLineEdit(this);
  Edit_Filter->setObjectName(QStringLiteral("Edit_Filter"));
  Edit_Filter->setPlaceholderText(QStringLiteral("Serial number, name or MMSI"));
  Edit_Filter->setClearButtonEnabled(true);
  NameAfterLabel(Edit_Filter, Label_Filter);
  // Qt's clear button has an icon and no words of its own.
  for (QToolButton* clear : Edit_Filter->findChildren<QToolButton*>())
    NameControl(clear, QStringLiteral("Clear filter"));
  BitBtn_AllUnits = new QPushButton(QStringLiteral("All units"), this);
  BitBtn_AllUnits->setObjectName(QStringLiteral("BitBtn_AllUnits"));
  BitBtn_AllUnits->setToolTip(QStringLiteral("Show the records of every unit listed"));
  BitBtn_Refresh = new QPushButton(QStringLiteral("Refresh"), this);
  BitBtn_Refresh->setObjectName(QStringLiteral("BitBtn_Refresh"));
  BitBtn_Refresh->setShortcut(QKeySequence::Refresh);
  BitBtn_Refresh->setToolTip(QStringLiteral("Read the register again (F5)"));

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName(QStringLiteral("Splitter_History"));
  // Dragging a divider can make a pane small but cannot make it vanish.
  splitter->setChildrenCollapsible(false);

  auto* unitsPane = new QWidget(splitter);
  unitsPane->setObjectName(QStringLiteral("Pane_Units"));
  Label_Units = new QLabel(QStringLiteral("Units on record:"), unitsPane);
  Label_Units->setObjectName(QStringLiteral("Label_Units"));
  Grid_Units = new QTableWidget(0, 7, unitsPane);
  Grid_Units->setObjectName(QStringLiteral("Grid_Units"));
  Grid_Units->setHorizontalHeaderLabels({QStringLiteral("Serial number"), QStringLiteral("MMSI"),
                                         QStringLiteral("Name"), QStringLiteral("Last service (UTC)"),
                                         QStringLiteral("Technician"), QStringLiteral("Firmware"),
                                         QStringLiteral("Battery")});
  NameAfterLabel(Grid_Units, Label_Units);
  auto* unitsLayout = new QVBoxLayout(unitsPane);
  unitsLayout->setContentsMargins(0, 0, 0, 0);
  unitsLayout->addWidget(Label_Units);
  unitsLayout->addWidget(Grid_Units);

  auto* recordsPane = new QWidget(splitter);
  recordsPane->setObjectName(QStringLiteral("Pane_Records"));
  Label_Records = new QLabel(recordsPane);
  Label_Records->setObjectName(QStringLiteral("Label_Records"));
  Grid_Records = new QTableView(recordsPane);
  Grid_Records->setObjectName(QStringLiteral("Grid_Records"));
  // The grid is the model's parent, so the model is deleted with it.
  FRecordsModel = new TRecordsModel(Grid_Records);
  // setModel gives the view a new selection model, so the connection to selectionChanged further
  // down has to come after this line.
  Grid_Records->setModel(FRecordsModel);
  Label_Records->setBuddy(Grid_Records);
  auto* recordsLayout = new QVBoxLayout(recordsPane);
  recordsLayout->setContentsMargins(0, 0, 0, 0);
  recordsLayout->addWidget(Label_Records);
  recordsLayout->addWidget(Grid_Records);

  // The cast brings both pointers to one type, which the braced list needs. Settings made in this
  // loop hold for both grids.
  for (QTableView* grid : {static_cast<QTableView*>(Grid_Units), Grid_Records}) {
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setAlternatingRowColors(true);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setHighlightSections(false);
    // The arrow keys move through the rows; Tab goes on to the next control.
    grid->setTabKeyNavigation(false);
  }
  // Only the units' last column stretches: the records' last holds the changes, which a stretched column
  // would cut off; they are sized to what they say.
  Grid_Units->horizontalHeader()->setStretchLastSection(true);
  Grid_Records->setWordWrap(true);

  Chart_Battery = new TBatteryChart(splitter);
  Chart_Battery->setObjectName(QStringLiteral("Chart_Battery"));
  Chart_Battery->setMinimumHeight(180);
  // A chart says nothing to a screen reader; its description does, and Tab reaches it.
  NameControl(Chart_Battery, QStringLiteral("Battery voltage"));
  Chart_Battery->setFocusPolicy(Qt::TabFocus);

  splitter->addWidget(unitsPane);
  splitter->addWidget(recordsPane);
  splitter->addWidget(Chart_Battery);
  // The numbers act as proportions, 200 to 300 to 220, once the splitter has its real height.
  splitter->setSizes({200, 300, 220});

  BitBtn_LoadIntoPanel = new QPushButton(QStringLiteral("Load into panel"), this);
  BitBtn_LoadIntoPanel->setObjectName(QStringLiteral("BitBtn_LoadIntoPanel"));
  BitBtn_LoadIntoPanel->setToolTip(
      QStringLiteral("Put the chosen record's static data into the main window's panel; nothing is sent"));
  BitBtn_Export = new QPushButton(QStringLiteral("Export…"), this);
  BitBtn_Export->setObjectName(QStringLiteral("BitBtn_Export"));
  BitBtn_Export->setToolTip(QStringLiteral("Write the records shown to a CSV or JSON file"));
  BitBtn_ServiceReport = new QPushButton(QStringLiteral("Service report…"), this);
  BitBtn_ServiceReport->setObjectName(QStringLiteral("BitBtn_ServiceReport"));
  BitBtn_ServiceReport->setToolTip(
      QStringLiteral("A PDF of the chosen unit's visit on the chosen record's day, or on its newest day"));

  Label_Status = new QLabel(this);
  Label_Status->setObjectName(QStringLiteral("Label_Status"));
  Label_Status->setWordWrap(true);
  // Selectable, so that an error or the path of an exported file can be copied.
  Label_Status->setTextInteractionFlags(Qt::TextSelectableByMouse);
  MarkStatusText(Label_Status, QStringLiteral("Status"));

  auto* top = new QHBoxLayout;
  top->addWidget(Label_Filter);
  top->addWidget(Edit_Filter, 1);
  top->addWidget(BitBtn_AllUnits);
  top->addSpacing(24);
  top->addWidget(BitBtn_Refresh);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BitBtn_LoadIntoPanel);
  buttons->addWidget(BitBtn_Export);
  buttons->addWidget(BitBtn_ServiceReport);
  buttons->addStretch(1);
  BitBtn_Fleet = new QPushButton(QStringLiteral("Fleet…"), this);
  BitBtn_Fleet->setObjectName(QStringLiteral("BitBtn_Fleet"));
  BitBtn_Fleet->setToolTip(QStringLiteral(
      "Every unit at a glance: overdue, failing, older firmware, battery due; and the slot plan"));
  connect(BitBtn_Fleet, &QPushButton::clicked, this, &TFormHistory::BitBtn_FleetClick);
  buttons->addWidget(BitBtn_Fleet);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(splitter, 1);
  layout->addLayout(buttons);
  layout->addWidget(Label_Status);

  SetTabOrder({Edit_Filter, BitBtn_AllUnits, BitBtn_Refresh, Grid_Units, Grid_Records, Chart_Battery,
               BitBtn_LoadIntoPanel, BitBtn_Export, BitBtn_ServiceReport});

  // Typing filters the units already in FAllUnits; the unit list is not read again for a
  // keystroke.
  connect(Edit_Filter, &QLineEdit::textChanged, this, [this] { ShowUnits(); });
  // An empty serial number stands for no single unit, which brings back the records of every unit
  // listed.
  connect(BitBtn_AllUnits, &QPushButton::clicked, this, [this] { ChooseUnit(QString()); });
  connect(BitBtn_Refresh, &QPushButton::clicked, this, &TFormHistory::Refresh);
  connect(Grid_Units->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFormHistory::UnitSelectionChanged);
  connect(Grid_Records->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFormHistory::UpdateButtons);
  connect(BitBtn_LoadIntoPanel, &QPushButton::clicked, this, &TFormHistory::BitBtn_LoadIntoPanelClick);
  connect(BitBtn_Export, &QPushButton::clicked, this, &TFormHistory::BitBtn_ExportClick);
  connect(BitBtn_ServiceReport, &QPushButton::clicked, this, &TFormHistory::BitBtn_ServiceReportClick);

  FReloadTimer = new QTimer(this);
  FReloadTimer->setSingleShot(true);
  // A timeout of zero fires when control returns to the event loop. Starting it again while it
  // waits does not add a second timeout, so ten records added in one go cause one reload.
  FReloadTimer->setInterval(0);
  connect(FReloadTimer, &QTimer::timeout, this, &TFormHistory::ReloadIfDue);

  // Nothing is read before Refresh: the owner opens the window and refreshes it in one go.
  Label_Records->setText(QStringLiteral("Records:"));
  NameControl(Grid_Records, QStringLiteral("Records"));
  // Without a chosen unit this sets the title that asks for one and the empty axes, so the chart
  // is complete before the first refresh.
  FillChart();
  UpdateButtons();
}

TFormHistory::~TFormHistory() = default;

const std::vector<TUnitRecord>& TFormHistory::Records() const {
  // The model holds the one copy of the records shown; grid, chart, export and status take them
  // from here.
  return FRecordsModel->Records();
}

void TFormHistory::NoteError() {
  // Keeps the first error of a reload, since a later one may be a mere consequence. Refresh and
  // ReloadIfDue empty FError before they read.
  if (FError.isEmpty()) FError = FRegister.LastError();
}

void TFormHistory::Refresh() {
  // Clearing the flag also settles a reload that is already waiting: ReloadIfDue finds nothing
  // stale and returns.
  FStale = false;
  FError.clear();
  FNote.clear();
  // Dropping the cached records makes FillRecords read them again; without this the grid would go
  // on showing the old ones.
  FAllRecords.reset();
  FillUnits();
}

void TFormHistory::RegisterChanged() {
  // The fleet window is told whether or not this one is visible, as it may be open by itself and
  // keeps its own stale flag.
  if (FFleet) FFleet->RegisterChanged();
  FStale = true;
  // Hidden or behind a dialog, the window stays marked as stale. showEvent or the code after the
  // dialog starts the timer then.
  if (isVisible() && FInDialog == 0) FReloadTimer->start();
}

void TFormHistory::showEvent(QShowEvent* AEvent) {
  QWidget::showEvent(AEvent);
  // Goes through the timer rather than reloading at once: an owner that shows the window and then
  // calls Refresh has cleared FStale by the time it fires, and the register is read once.
  if (FStale) FReloadTimer->start();
}

void TFormHistory::ReloadIfDue() {
  // The state is checked again because things may have changed since the timer was started: a
  // Refresh may have run, the window may be hidden or a dialog may have opened. In the last two
  // cases FStale stays set for the next chance.
  if (!FStale || !isVisible() || FInDialog != 0) return;
  FStale = false;
  // Unlike Refresh the user asked for nothing: the note of their last Export stays, and so does where
  // they had scrolled to.
  const int unitsAt = Grid_Units->verticalScrollBar()->value();
  const int recordsAt = Grid_Records->verticalScrollBar()->value();
  FError.clear();
  FAllRecords.reset();
  FillUnits();
  // Set after the fill, which rebuilds the rows and may scroll to the selection. A scroll bar
  // holds a value to its range, so a list that has become shorter ends up at its bottom.
  Grid_Units->verticalScrollBar()->setValue(unitsAt);
  Grid_Records->verticalScrollBar()->setValue(recordsAt);
}

void TFormHistory::FillUnits() {
  // Keeps the units unfiltered, so that ShowUnits can narrow or widen the list without another
  // read.
  FAllUnits = FRegister.Units();
  NoteError();
  ShowUnits();
}

void TFormHistory::ShowUnits() {
  // FUnits and the grid's rows run in step: row n is FUnits[n], which UnitSelectionChanged relies
  // on.
  FUnits.clear();
  for (const TUnitSummary& unit : FAllUnits)
    if (UnitMatches(unit, Edit_Filter->text())) FUnits.push_back(unit);
  {
    // Filling the grid is no choice of the user's.
    const QSignalBlocker quiet(Grid_Units->selectionModel());
    Grid_Units->clearSelection();
    Grid_Units->setRowCount(static_cast<int>(FUnits.size()));
    // Stays at -1 when the chosen unit is no longer on the list.
    int chosenRow = -1;
    for (int row = 0; row < static_cast<int>(FUnits.size()); ++row) {
      const TUnitSummary& unit = FUnits[static_cast<std::size_t>(row)];
      const QString serial = Text(unit.Serial);
      const QString cells[] = {serial,
                               unit.MMSI ? QString::number(*unit.MMSI) : QString(),
                               Text(SignificantAtoNName(unit.Name)),
                               ShownUtcTime(unit.LastTimeUtc, false),
                               FromRecordText(unit.LastTechnician),
                               Text(unit.SW_Version),
                               BatteryText(unit.AccuVoltage, unit.AccuLevel)};
      for (int column = 0; column < 7; ++column) {
        // The cells show cut text, while the comparison below uses the whole serial number.
        auto* item = new QTableWidgetItem(Shown(cells[column]));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        Grid_Units->setItem(row, column, item);
      }
      // The choice follows the serial number, not the row: a unit that moves from row 4 to row 2
      // under a filter is selected again on row 2.
      if (serial == FChosenSerial) chosenRow = row;
    }
    if (chosenRow >= 0) {
      Grid_Units->selectRow(chosenRow);
    } else {
      // A unit that the filter hides, or that is gone from the register, cannot stay chosen; the
      // view falls back to the records of every unit listed.
      FChosenSerial.clear();
    }
  }
  Grid_Units->resizeColumnsToContents();
  Grid_Units->resizeRowsToContents();
  // Called directly, since the blocked selection model has announced nothing. This also brings
  // chart, buttons and status up to date.
  FillRecords();
}

void TFormHistory::ChooseUnit(const QString& ASerial) {
  // Looks among the units the filter lets through. A serial number that is not there, or an empty
  // one, clears the choice.
  int row = -1;
  for (std::size_t i = 0; i < FUnits.size(); ++i)
    if (Text(FUnits[i].Serial) == ASerial) row = static_cast<int>(i);
  {
    const QSignalBlocker quiet(Grid_Units->selectionModel());
    Grid_Units->clearSelection();
    if (row >= 0) Grid_Units->selectRow(row);
  }
  // Set before FillRecords, which reads it to decide what to fetch.
  FChosenSerial = row >= 0 ? ASerial : QString();
  FillRecords();
}

void TFormHistory::UnitSelectionChanged() {
  const QModelIndexList rows = Grid_Units->selectionModel()->selectedRows();
  // An empty selection turns into an empty serial number, the same value that stands for no single
  // unit.
  const QString serial =
      rows.isEmpty() ? QString() : Text(FUnits[static_cast<std::size_t>(rows[0].row())].Serial);
  // A selection that lands on the same unit changes nothing, and leaving here saves a read of its
  // records.
  if (serial == FChosenSerial) return;
  FChosenSerial = serial;
  FillRecords();
}

void TFormHistory::FillRecords() {
  // The chosen record stays chosen through a refresh, where it is still shown.
  const std::optional<TUnitRecord> chosen = ChosenRecord();
  std::vector<TUnitRecord> records;
  if (!FChosenSerial.isEmpty()) {
    THistoryFilter filter;
    // The choice is kept as display text and goes back to the device's encoding for the search.
    filter.Serial = ToDeviceText(FChosenSerial);
    records = FRegister.History(filter);
    NoteError();
  } else {
    if (!FAllRecords) {
      // The newest of every unit's records: a register of years would take seconds to show whole, and
      // each unit's own list is one choice away (the command line's history gives them all).
      THistoryFilter newest;
      newest.Limit = kAllRecordsShown;
      // Kept until the next Refresh or ReloadIfDue, so changing the filter text or returning from
      // a single unit needs no read of the register.
      FAllRecords = FRegister.History(newest);
      NoteError();
    }
    // A filter of blanks counts as no filter. Otherwise the records are narrowed to the units in
    // the upper grid, keeping their order.
    if (Edit_Filter->text().trimmed().isEmpty()) {
      records = *FAllRecords;
    } else {
      // A set, so that each record needs one quick lookup and not a walk through the units.
      std::set<std::string> listed;
      for (const TUnitSummary& unit : FUnits) listed.insert(unit.Serial);
      for (const TUnitRecord& record : *FAllRecords)
        if (listed.count(record.Serial) != 0) records.push_back(record);
    }
  }
  // Resets the model and with it the selection; the record noted at the top is a copy and survives
  // this.
  FRecordsModel->SetRecords(std::move(records));

  const QString caption = FChosenSerial.isEmpty() ? QStringLiteral("Records of every unit listed:")
                                                  : QStringLiteral("Records of unit %1:").arg(FChosenSerial);
  Label_Records->setText(caption);
  // The accessible name is the caption without its colon: "Records of unit 1234:" becomes "Records
  // of unit 1234".
  NameControl(Grid_Records, caption.chopped(1));
  // With one unit chosen the serial number would be the same in each row, and the caption already
  // names it.
  Grid_Records->setColumnHidden(rcSerial, !FChosenSerial.isEmpty());
  Grid_Records->resizeColumnsToContents();
  // A width of 180 stays and one of 400 is brought down to 240. This has to come before the rows
  // are fitted, because their height depends on where the text wraps.
  Grid_Records->setColumnWidth(rcResult, std::min(Grid_Records->columnWidth(rcResult), kResultWidth));
  if (FRecordsModel->rowCount({}) <= kFittedRows) Grid_Records->resizeRowsToContents();

  if (chosen) {
    // Found again by Uuid, since new records shift the rows. If the record is not among those
    // shown, nothing is selected.
    const std::vector<TUnitRecord>& shown = Records();
    const auto at = std::find_if(shown.begin(), shown.end(),
                                 [&](const TUnitRecord& R) { return R.Uuid == chosen->Uuid; });
    if (at != shown.end()) Grid_Records->selectRow(static_cast<int>(at - shown.begin()));
  }
  FillChart();
  // Needed even when a row was selected again above: without a chosen record no selection signal
  // may come, and the buttons also depend on the unit and on whether there are records.
  UpdateButtons();
  ShowStatus();
}

void TFormHistory::FillChart() {
  // Left empty while no unit is chosen: the voltages of different units would not make one line.
  QList<QPointF> points;
  QDateTime first;
  QDateTime last;
  const std::vector<TUnitRecord>& records = Records();
  if (!FChosenSerial.isEmpty()) {
    // Newest first in the grid; the line runs forward in time.
    for (auto at = records.rbegin(); at != records.rend(); ++at) {
      const std::optional<std::pair<QDateTime, double>> point = BatteryPoint(*at);
      // A record without a battery reading adds no point and does not move the first or last time.
      if (!point) continue;
      const QDateTime& time = point->first;
      points << QPointF(AxisTime(time), point->second);
      if (!first.isValid()) first = time;
      last = time;
    }
  }
  Chart_Battery->SetPoints(points);

  // Title and description cover the same cases: no unit chosen, a unit without readings, and a
  // unit with some. The description gives the count with the first and last reading in words.
  QString title;
  QString description;
  if (FChosenSerial.isEmpty()) {
    title = QStringLiteral("Battery voltage: choose a unit");
    description = QStringLiteral("No unit chosen");
  } else if (points.isEmpty()) {
    title = QStringLiteral("Battery voltage of unit %1: none on record").arg(FChosenSerial);
    description = QStringLiteral("No battery voltage on record");
  } else {
    title = QStringLiteral("Battery voltage of unit %1").arg(FChosenSerial);
    description = QStringLiteral("%1, %2 on %3 to %4 on %5")
                      .arg(Counted(static_cast<std::size_t>(points.size()), "reading", "readings"),
                           ShownVolts(points.first().y()), first.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                           ShownVolts(points.last().y()), last.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
  }
  Chart_Battery->SetTitle(title);
  Chart_Battery->setAccessibleDescription(description);

  // With nothing to plot the axes cover the past seven days and 0 to 10 V, with five ticks each.
  // The return matters: the code below takes the first point without asking whether there is one.
  if (points.isEmpty()) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Chart_Battery->SetTimeAxis({AxisTime(now.addDays(-7)), AxisTime(now), 5});
    Chart_Battery->SetVoltageAxis({0, 10, 5});
    return;
  }
  qreal low = points.first().y();
  qreal high = low;
  for (const QPointF& point : points) {
    low = std::min(low, point.y());
    high = std::max(high, point.y());
  }
  // Ticks on midnights a whole number of days apart, so each label names the day it stands on.
  const QDate firstDay = first.date();
  // Counts to the midnight after the last reading, so that day fits on the axis whole. At least
  // one day is kept, which also keeps the division below from dividing by zero.
  const qint64 days = std::max<qint64>(1, firstDay.daysTo(last.date().addDays(1)));
  const qint64 intervals = std::min<qint64>(days, 6);
  // Rounds up so that the intervals reach past the last day. Readings from day 1 to day 10 give 10
  // days, 6 intervals and a step of (10 + 5) / 6 = 2, so 7 ticks across 12 days. Readings on a
  // single day give one interval and 2 ticks.
  const qint64 step = (days + intervals - 1) / intervals;
  const auto midnight = [](const QDate& ADay) { return AxisTime(QDateTime(ADay, QTime(0, 0), Qt::UTC)); };
  Chart_Battery->SetTimeAxis(
      {midnight(firstDay), midnight(firstDay.addDays(step * intervals)), static_cast<int>(intervals + 1)});
  // The margin of 0.1 V keeps the line off the edges and gives a flat line some height: a single
  // reading of 7.4 V asks for 7.3 to 7.5.
  Chart_Battery->SetVoltageAxis(NiceAxis(low - 0.1, high + 0.1));
}

// Returns a copy, so the caller can keep the record while the model is refilled.
std::optional<TUnitRecord> TFormHistory::ChosenRecord() const {
  const QModelIndexList rows = Grid_Records->selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  const std::vector<TUnitRecord>& records = Records();
  const auto row = static_cast<std::size_t>(rows[0].row());
  // Covers a selected row that lies beyond the present records.
  if (row >= records.size()) return std::nullopt;
  return records[row];
}

namespace {

// What the unit stores is known only for the actions this version knows (an air check's After is what was
// on the air; a newer version's action may use them in a way of its own), and a configuration with values
// out of range is no configuration to save.
bool Loadable(const std::optional<TUnitRecord>& ARecord) {
  if (!ARecord || ARecord->Action == uaOther || !ShownConfiguration(*ARecord)) return false;
  const QStringList outOfRange = UnitRecordOutOfRange(*ARecord);
  // Of the values listed as out of range, these two bar a record from being loaded; others in the
  // list do not.
  return !outOfRange.contains(QStringLiteral("MMSI")) && !outOfRange.contains(QStringLiteral("name"));
}

}  // namespace

void TFormHistory::UpdateButtons() {
  // Export depends on there being records, report and All units on a chosen unit, and loading on
  // the chosen record. Whatever changes one of these has to call this method afterwards.
  const std::optional<TUnitRecord> chosen = ChosenRecord();
  BitBtn_LoadIntoPanel->setEnabled(Loadable(chosen));
  BitBtn_Export->setEnabled(!Records().empty());
  BitBtn_ServiceReport->setEnabled(!FChosenSerial.isEmpty());
  BitBtn_AllUnits->setEnabled(!FChosenSerial.isEmpty());
}

void TFormHistory::ShowStatus() {
  // Builds the line afresh in a fixed order: the register's notice, then an error or else the
  // counts, then the server status and the last note. An error takes the place of the counts,
  // which might rest on a failed read. A typical count reads "3 units, 41 records of unit 1234
  // shown."
  QStringList said;
  if (!FRegister.Notice().isEmpty()) said << FRegister.Notice();
  if (!FError.isEmpty()) {
    said << FError;
  } else if (FUnits.empty() && Edit_Filter->text().trimmed().isEmpty()) {
    said << QStringLiteral("No units on record yet; %1.").arg(Counted(Records().size(), "record", "records"));
  } else {
    const QString records = FChosenSerial.isEmpty()
                                ? Counted(Records().size(), "record", "records")
                                : QStringLiteral("%1 of unit %2")
                                      .arg(Counted(Records().size(), "record", "records"), FChosenSerial);
    said << QStringLiteral("%1, %2 shown.").arg(Counted(FUnits.size(), "unit", "units"), records);
  }
  if (!FServerStatus.isEmpty()) said << FServerStatus;
  if (!FNote.isEmpty()) said << FNote;
  Label_Status->setText(said.join(QLatin1Char(' ')));
}

void TFormHistory::SetServerStatus(const QString& AText) {
  // Kept in a field of its own, so it returns whenever the status line is rebuilt and, unlike
  // FNote, outlasts a Refresh.
  FServerStatus = AText;
  ShowStatus();
}

bool TFormHistory::ExportRecords(const QString& APath) {
  // The suffix decides the format, in upper or lower case. Any other suffix is turned down before
  // a file is opened.
  const QString suffix = QFileInfo(APath).suffix().toLower();
  const bool json = suffix == QLatin1String("json");
  bool written = false;
  if (!json && suffix != QLatin1String("csv")) {
    FNote = QStringLiteral("Nothing exported: the file name must end in .csv or .json.");
  } else {
    QByteArray content;
    if (json) {
      // Both formats take the records from the model, whole and in the grid's order, whichever row
      // is selected.
      content = UnitRecordsJson(Records());
    } else {
      QString text = UnitRecordCsvHeader() + QLatin1Char('\n');
      for (const TUnitRecord& record : Records()) text += UnitRecordCsvRow(record) + QLatin1Char('\n');
      content = text.toUtf8();
    }
    // QSaveFile replaces the target at commit, so a failed export leaves an existing file
    // untouched.
    QSaveFile file(APath);
    // The size written is compared in bytes after the conversion to UTF-8. If a step fails, those
    // after it are skipped and no commit takes place.
    written = file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
    FNote = written
                ? QStringLiteral("Exported %1 to %2.")
                      .arg(Counted(Records().size(), "record", "records"), QDir::toNativeSeparators(APath))
                : QStringLiteral("Nothing exported: %1 cannot be written: %2.")
                      .arg(QDir::toNativeSeparators(APath), file.errorString());
  }
  ShowStatus();
  return written;
}

void TFormHistory::BitBtn_ExportClick() {
  const QString csv = QStringLiteral("CSV (*.csv)");
  const QString json = QStringLiteral("JSON (*.json)");
  // Goes in as the filter preselected and comes back as the one the user picked, which decides the
  // extension further down.
  QString filter = csv;
  const QString name = FChosenSerial.isEmpty() ? QStringLiteral("unit-history.csv")
                                               : QStringLiteral("unit-history-%1.csv").arg(FChosenSerial);
  // The dialog runs an event loop of its own, so records can arrive and timers can fire while it
  // is open. The count holds back the reload until it is lowered again.
  ++FInDialog;
  QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export records"), name,
                                              csv + QStringLiteral(";;") + json, &filter);
  --FInDialog;
  // Records that came while the dialog was open show after it: the file holds what the user saw when
  // choosing to export.
  if (FStale) FReloadTimer->start();
  // Stands after the restart of the timer, so a cancelled dialog still lets waiting records in.
  // When a path was chosen, the export below finishes before the timer can fire.
  if (path.isEmpty()) return;
  // Qt's own dialog adds no extension; the filter chosen says which.
  const QString suffix = QFileInfo(path).suffix().toLower();
  // "visits" with the JSON filter becomes "visits.json", and "visits.txt" with the CSV filter
  // becomes "visits.txt.csv". A name that already ends in either extension is kept, whatever the
  // filter.
  if (suffix != QLatin1String("csv") && suffix != QLatin1String("json"))
    path += filter == json ? QStringLiteral(".json") : QStringLiteral(".csv");
  ExportRecords(path);
}

TFormFleet* TFormHistory::Fleet() {
  // Summing up the whole register is work for when someone asks for it.
  if (!FFleet) {
    // Made once and kept as a child of this window, so it is deleted with it. It shares this
    // window's register, and from now on RegisterChanged passes news to it.
    FFleet = new TFormFleet(FRegister, this);
    PlaceBesideParent(FFleet, this);
  }
  return FFleet;
}

void TFormHistory::BitBtn_FleetClick() {
  TFormFleet* Form = Fleet();
  // Showing it starts its reading when it is stale, as it is the first time. The two calls after
  // this bring forward a window that was already open behind others.
  Form->show();
  Form->raise();
  Form->activateWindow();
}

void TFormHistory::BitBtn_LoadIntoPanelClick() {
  const std::optional<TUnitRecord> chosen = ChosenRecord();
  // An air check's configuration is what the unit stores, not what was on the air.
  if (!Loadable(chosen)) return;
  // The callback is optional and is handed the record as stored; what the panel does with it is up
  // to the owner.
  if (FOnLoadIntoPanel) FOnLoadIntoPanel(*chosen);
  // Loadable has made sure there is a configuration, so it can be dereferenced without another
  // test.
  const TStaticValues& values = *ShownConfiguration(*chosen);
  FNote = QStringLiteral("MMSI %1 (\"%2\") is in the panel; nothing is sent until Save to Device.")
              .arg(values.MMSI)
              .arg(Text(SignificantAtoNName(values.Name)));
  ShowStatus();
}

std::optional<QDate> TFormHistory::ChosenDay() const {
  // Without a result the report falls back to the unit's newest day. That happens when no record
  // is chosen, when it belongs to another unit than the chosen one, or when its time cannot be
  // read.
  const std::optional<TUnitRecord> chosen = ChosenRecord();
  if (!chosen || Text(chosen->Serial) != FChosenSerial) return std::nullopt;
  const QDateTime time = QDateTime::fromString(Text(chosen->TimeUtc), Qt::ISODateWithMs);
  if (!time.isValid()) return std::nullopt;
  // The day is counted in UTC, like the times in the grid: a record from 23:30 UTC belongs to that
  // day even where the local date has moved on.
  return time.toUTC().date();
}

bool TFormHistory::WriteServiceReport(const QString& APath) {
  if (FChosenSerial.isEmpty()) return false;
  // The namespace has to be spelled out, because the member of the same name hides the free
  // function here.
  const TVisitReport report = tidewren::WriteServiceReport(FRegister, FChosenSerial, ChosenDay(), APath);
  // The message is shown for a success and for a failure; the return value tells them apart.
  FNote = report.Message;
  ShowStatus();
  return report.Written;
}

void TFormHistory::BitBtn_ServiceReportClick() {
  // The button is off without a unit, but a click may already be queued when the choice goes.
  if (FChosenSerial.isEmpty()) return;
  // Holds back reloads while the dialog is open, as in the export, so the chosen unit and record
  // stay put until it closes.
  ++FInDialog;
  const TVisitReport report = SaveServiceReport(this, FRegister, FChosenSerial, ChosenDay());
  --FInDialog;
  if (FStale) FReloadTimer->start();
  // An empty message leaves the earlier note in the status line. The reload was asked for before
  // this, so it happens either way.
  if (report.Message.isEmpty()) return;
  FNote = report.Message;
  ShowStatus();
}

}  // namespace tidewren
