/*
 * Sums up the register per unit in one window: a filtered grid of units, a second tab with slot
 * clashes and reservations, and a CSV export of the units shown. Read turns the register's history
 * into a TReading without touching a widget, Show moves that into the form's fields, and
 * ShowUnits, ShowSlotPlan and ShowStatus draw from the fields. Refresh runs Read on the calling
 * thread; RefreshInBackground runs it on a worker thread and gets the result back through the
 * application's event queue. FStale, FReading and FReadAgain decide when a background reading
 * starts. FShown points into FFleet.Units, so it has to be rebuilt when FFleet changes.
 */
#include "ui/UnitFleet.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "link/uQB.WireText.h"
#include "records/uQB.RecordFormat.h"
#include "settings/uQB.Settings.h"
#include "ui/UnitHistory.h"
#include "ui/UnitOffice.h"
#include "ui/uQB.Accessibility.h"

namespace tidewren {

namespace {

// ShownCellText makes the text printable and cuts it after 200 characters, so a long or odd serial
// cannot blow up a cell.
QString Text(std::string_view ABytes) {
  return ShownCellText(FromDeviceText(ABytes));
}

QString Words(const std::string& AUtf8) {
  return ShownCellText(FromRecordText(AUtf8));
}

// "firmware-update" reads "firmware update", as in the history; a newer program's word stays as it is.
QString ActionWords(const std::string& AAction) {
  QString Shown = Words(AAction);
  if (UnitActionFromName(AAction)) Shown.replace(QLatin1Char('-'), QLatin1Char(' '));
  return Shown;
}

QString Day(const QDateTime& ATime) {
  // An invalid time gives an empty cell. The day is the UTC day: 00:30 at two hours east of UTC
  // belongs to the day before.
  return ATime.isValid() ? ATime.toUTC().toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString PositionText(const TGeoPosition& APosition) {
  // The sign moves into the letter and four decimals stay: latitude -33.85678 reads 33.8568°S.
  // Zero counts as N and E.
  return QStringLiteral("%1°%2 %3°%4")
      .arg(std::abs(APosition.Latitude), 0, 'f', 4)
      .arg(APosition.Latitude < 0 ? QLatin1Char('S') : QLatin1Char('N'))
      .arg(std::abs(APosition.Longitude), 0, 'f', 4)
      .arg(APosition.Longitude < 0 ? QLatin1Char('W') : QLatin1Char('E'));
}

QString ResultText(bool ASuccess, const std::string& AReason) {
  // The reason is used for a failure alone; a success drops whatever reason it carries.
  return ASuccess ? QStringLiteral("OK") : QStringLiteral("FAILED: ") + Words(AReason);
}

QString UnitName(const TSlotUnit& AUnit) {
  return QStringLiteral("%1 (MMSI %2, \"%3\")")
      .arg(Text(AUnit.Serial))
      .arg(AUnit.Config.MMSI)
      .arg(Text(SignificantAtoNName(AUnit.Config.Name)));
}

void FillRow(QTableWidget* AGrid, int ARow, const QStringList& ACells) {
  // Cells go in by position, so their order must match the headers given to MakeGrid, and the row
  // must exist before the call. The grid takes ownership of the items and deletes the one it
  // replaces.
  for (int Column = 0; Column < ACells.size(); ++Column) {
    auto* Item = new QTableWidgetItem(ACells[Column]);
    Item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    AGrid->setItem(ARow, Column, Item);
  }
}

// The headers fix the number of columns, and rows are added by the Show methods. AName serves
// twice: "Fleet" gives the object name "Grid_Fleet" and the name passed to NameControl.
QTableWidget* MakeGrid(QWidget* AOwner, const QString& AName, const QStringList& AHeaders) {
  auto* Grid = new QTableWidget(0, static_cast<int>(AHeaders.size()), AOwner);
  Grid->setObjectName(QStringLiteral("Grid_") + AName);
  Grid->setHorizontalHeaderLabels(AHeaders);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->verticalHeader()->hide();
  // Row height follows the font: a font 16 pixels high gives rows of 24.
  Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 8);
  Grid->horizontalHeader()->setStretchLastSection(true);
  NameControl(Grid, AName);
  return Grid;
}

}  // namespace

// Builds the widgets and reads nothing. FStale starts as true, so the first showEvent starts the
// first reading unless Refresh came before it. Qt::Window keeps this a window of its own even when
// an owner is given, which then also deletes it.
TFormFleet::TFormFleet(TRegister& ARegister, QWidget* AOwner)
    : QWidget(AOwner, Qt::Window), FRegister(ARegister) {
  InstallAccessibility();
  setObjectName(QStringLiteral("FormFleet"));
  setWindowTitle(QStringLiteral("Fleet"));
  MarkWindow(this);
  resize(1240, 600);

  CheckBox_Overdue = new QCheckBox(QStringLiteral("Overdue"), this);
  CheckBox_Overdue->setObjectName(QStringLiteral("CheckBox_Overdue"));
  CheckBox_Failing = new QCheckBox(QStringLiteral("Failing"), this);
  CheckBox_Failing->setObjectName(QStringLiteral("CheckBox_Failing"));
  CheckBox_OlderFirmware = new QCheckBox(QStringLiteral("Older firmware"), this);
  CheckBox_OlderFirmware->setObjectName(QStringLiteral("CheckBox_OlderFirmware"));
  CheckBox_BatteryDue = new QCheckBox(QStringLiteral("Battery due"), this);
  CheckBox_BatteryDue->setObjectName(QStringLiteral("CheckBox_BatteryDue"));
  BitBtn_Refresh = new QPushButton(QStringLiteral("Refresh"), this);
  BitBtn_Refresh->setObjectName(QStringLiteral("BitBtn_FleetRefresh"));
  BitBtn_Refresh->setShortcut(QKeySequence::Refresh);
  BitBtn_Office = new QPushButton(QStringLiteral("Office settings…"), this);
  BitBtn_Office->setObjectName(QStringLiteral("BitBtn_Office"));

  Label_Fleet = new QLabel(this);
  Label_Fleet->setObjectName(QStringLiteral("Label_Fleet"));
  Grid_Fleet =
      MakeGrid(this, QStringLiteral("Fleet"),
               {QStringLiteral("Serial"), QStringLiteral("MMSI"), QStringLiteral("Name"),
                QStringLiteral("Last service"), QStringLiteral("Days since"), QStringLiteral("Last result"),
                QStringLiteral("Firmware"), QStringLiteral("Battery"), QStringLiteral("Battery due"),
                QStringLiteral("Last position"), QStringLiteral("Air check")});
  Label_Fleet->setBuddy(Grid_Fleet);

  Label_Clashes = new QLabel(this);
  Label_Clashes->setObjectName(QStringLiteral("Label_Clashes"));
  Label_Clashes->setWordWrap(true);
  Grid_Clashes = MakeGrid(this, QStringLiteral("Clashes"),
                          {QStringLiteral("Units"), QStringLiteral("Channel"), QStringLiteral("Minutes"),
                           QStringLiteral("Slots"), QStringLiteral("Distance")});
  Label_Clashes->setBuddy(Grid_Clashes);
  Label_Reservations = new QLabel(QStringLiteral("Reservations each unit's base station must hold:"), this);
  Label_Reservations->setObjectName(QStringLiteral("Label_Reservations"));
  Grid_Reservations = MakeGrid(
      this, QStringLiteral("Reservations"),
      {QStringLiteral("Serial"), QStringLiteral("MMSI"), QStringLiteral("Name"), QStringLiteral("Channel"),
       QStringLiteral("Slot"), QStringLiteral("Slots"), QStringLiteral("Minutes")});
  Label_Reservations->setBuddy(Grid_Reservations);

  auto* UnitsPage = new QWidget(this);
  auto* UnitsLayout = new QVBoxLayout(UnitsPage);
  UnitsLayout->addWidget(Label_Fleet);
  UnitsLayout->addWidget(Grid_Fleet, 1);
  auto* SlotsPage = new QWidget(this);
  auto* SlotsLayout = new QVBoxLayout(SlotsPage);
  SlotsLayout->addWidget(Label_Clashes);
  SlotsLayout->addWidget(Grid_Clashes, 1);
  SlotsLayout->addWidget(Label_Reservations);
  SlotsLayout->addWidget(Grid_Reservations, 1);
  Tab_Fleet = new QTabWidget(this);
  Tab_Fleet->setObjectName(QStringLiteral("Tab_Fleet"));
  Tab_Fleet->addTab(UnitsPage, QStringLiteral("Units"));
  Tab_Fleet->addTab(SlotsPage, QStringLiteral("Slot plan"));

  BitBtn_Export = new QPushButton(QStringLiteral("Export CSV…"), this);
  BitBtn_Export->setObjectName(QStringLiteral("BitBtn_FleetExport"));
  Label_Status = new QLabel(this);
  Label_Status->setObjectName(QStringLiteral("Label_FleetStatus"));
  Label_Status->setWordWrap(true);
  // Selectable, so that an error or the path of an export can be copied out.
  Label_Status->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* Top = new QHBoxLayout;
  Top->addWidget(new QLabel(QStringLiteral("Show only:"), this));
  for (QCheckBox* Box : {CheckBox_Overdue, CheckBox_Failing, CheckBox_OlderFirmware, CheckBox_BatteryDue}) {
    Top->addWidget(Box);
    // A filter works on the summary already in memory; the register is not read again. The status
    // line is drawn again along with the grid.
    connect(Box, &QCheckBox::toggled, this, [this] {
      ShowUnits();
      ShowStatus();
    });
  }
  Top->addStretch();
  Top->addWidget(BitBtn_Office);
  Top->addWidget(BitBtn_Refresh);
  auto* Bottom = new QHBoxLayout;
  Bottom->addWidget(BitBtn_Export);
  Bottom->addStretch();
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Top);
  Layout->addWidget(Tab_Fleet, 1);
  Layout->addLayout(Bottom);
  Layout->addWidget(Label_Status);

  connect(BitBtn_Refresh, &QPushButton::clicked, this, &TFormFleet::RefreshInBackground);
  connect(BitBtn_Office, &QPushButton::clicked, this, &TFormFleet::BitBtn_OfficeClick);
  connect(BitBtn_Export, &QPushButton::clicked, this, &TFormFleet::BitBtn_ExportClick);
}

unsigned TFormFleet::Filters() const {
  // Joins the ticked boxes into one bit mask: Overdue and Battery due ticked give ffOverdue |
  // ffBatteryDue, and no box ticked gives 0.
  return (CheckBox_Overdue->isChecked() ? ffOverdue : 0u) | (CheckBox_Failing->isChecked() ? ffFailing : 0u) |
         (CheckBox_OlderFirmware->isChecked() ? ffOlderFirmware : 0u) |
         (CheckBox_BatteryDue->isChecked() ? ffBatteryDue : 0u);
}

TFormFleet::TReading TFormFleet::Read(TRegister& ARegister, const QDateTime& ANowUtc,
                                      const TFleetOptions& AOptions) {
  // Works on its arguments alone and is static, so that it can run on a worker thread with that
  // thread's own TRegister.
  TReading Reading;
  const std::vector<TUnitRecord> Records = ARegister.History();
  // Taken straight after History and from the same register object, so the error belongs to this
  // reading. It travels beside the summary, which is made from whatever records came back.
  Reading.Error = ARegister.LastError();
  Reading.Fleet = FleetSummary(Records, ANowUtc, AOptions);
  Reading.SlotUnits = FleetSlotUnits(Reading.Fleet);
  // The clashes name their units by index into SlotUnits, so the two vectors must stay together
  // and in this order.
  Reading.Clashes = FindClashes(Reading.SlotUnits);
  return Reading;
}

void TFormFleet::Show(TReading AReading) {
  // Replacing FFleet leaves the pointers in FShown without their units. ShowUnits therefore comes
  // first below, and nothing may use FShown before it has run.
  FFleet = std::move(AReading.Fleet);
  FSlotUnits = std::move(AReading.SlotUnits);
  FClashes = std::move(AReading.Clashes);
  FError = std::move(AReading.Error);
  ShowUnits();
  ShowSlotPlan();
  ShowStatus();
}

void TFormFleet::Refresh(const QDateTime& ANowUtc) {
  // Clearing the flag first means that showing the window afterwards does not read the same
  // records a second time.
  FStale = false;
  FNote.clear();
  // The service interval and battery threshold are fetched from the settings at each call, so a
  // change there takes effect with the next reading.
  Show(Read(FRegister, ANowUtc.isValid() ? ANowUtc.toUTC() : QDateTime::currentDateTimeUtc(),
            TFleetOptions{ServiceIntervalDays(), BatteryThresholdVolts()}));
}

void TFormFleet::RefreshInBackground() {
  FStale = false;
  // One reading runs at a time. Requests that arrive meanwhile fold into a single flag: three of
  // them lead to one further reading, which Shown starts.
  if (FReading) {
    FReadAgain = true;
    return;
  }
  FReading = true;
  FNote.clear();
  // Records still waiting in this window's connection go to the file first, for the other to see.
  FRegister.Flush();
  Label_Fleet->setText(QStringLiteral("Reading the register…"));
  // Path, time and options are copied here on the window's thread, so that the worker needs
  // neither the form, nor its register, nor the settings.
  const QString Path = FRegister.Path();
  const QDateTime Now = QDateTime::currentDateTimeUtc();
  const TFleetOptions Options{ServiceIntervalDays(), BatteryThresholdVolts()};
  // The view may be gone when the reading ends: the answer goes to the application, which outlives both,
  // and the guard, made and read on this thread only, tells whether anyone is left to show it.
  QThread* Thread = QThread::create([Guard = QPointer<TFormFleet>(this), Path, Now, Options] {
    // Opened and closed inside the thread, so this connection lives on the worker alone and
    // FRegister stays with the window.
    TRegister Register(Path);
    // Read is the initialiser of a capture, so it runs here on the worker, before the call is
    // queued. The body of the inner lambda runs later on the application's thread, where touching
    // the form is allowed; it is mutable so that the reading can be moved out and not copied.
    QMetaObject::invokeMethod(
        qApp,
        [Guard, Reading = Read(Register, Now, Options)]() mutable {
          if (Guard) Guard->Shown(std::move(Reading));
        },
        Qt::QueuedConnection);
  });
  // The thread has no parent, so closing the window does not destroy it while it runs; it deletes
  // itself once it has finished.
  connect(Thread, &QThread::finished, Thread, &QObject::deleteLater);
  Thread->start();
}

void TFormFleet::Shown(TReading AReading) {
  // Must come before the call to RefreshInBackground below, which would otherwise take the old
  // reading for a running one and merely set FReadAgain again.
  FReading = false;
  Show(std::move(AReading));
  if (FReadAgain) {
    FReadAgain = false;
    RefreshInBackground();
  }
}

void TFormFleet::RegisterChanged() {
  // A hidden window just remembers that it is out of date and leaves the work to showEvent.
  FStale = true;
  if (isVisible()) RefreshInBackground();
}

void TFormFleet::showEvent(QShowEvent* AEvent) {
  QWidget::showEvent(AEvent);
  // A window shown again with nothing new on record keeps the summary it has.
  if (FStale) RefreshInBackground();
}

void TFormFleet::ShowUnits() {
  // Rebuilds the list from FFleet. The pointers hold as long as FFleet.Units is left alone, and
  // ExportFleet writes exactly this list.
  FShown.clear();
  for (const TFleetUnit& Unit : FFleet.Units)
    if (FleetUnitMatches(Unit, Filters())) FShown.push_back(&Unit);
  Grid_Fleet->clearContents();
  Grid_Fleet->setRowCount(static_cast<int>(FShown.size()));
  for (int Row = 0; Row < static_cast<int>(FShown.size()); ++Row) {
    const TFleetUnit& U = *FShown[static_cast<std::size_t>(Row)];
    QString Days = U.DaysSince ? QString::number(*U.DaysSince) : QString();
    // Marks are added as words to the cell's own text, so 412 days past service reads "412
    // (overdue)".
    if (U.Overdue) Days += QStringLiteral(" (overdue)");
    QString Battery, Due;
    if (U.Battery) {
      Battery = ShownVolts(U.Battery->LastVolts);
      // The trend follows the last voltage where there is one, for example ", -0.004 V/day";
      // without it the cell holds the voltage alone.
      if (U.Battery->VoltsPerDay)
        Battery += QStringLiteral(", %1 V/day").arg(*U.Battery->VoltsPerDay, 0, 'f', 3);
      if (U.Battery->Reaches) Due = Day(*U.Battery->Reaches);
      // The date and the mark are set independently: a unit that is due but has no date shows the
      // mark by itself.
      if (U.BatteryDue) Due += QStringLiteral(" (due)");
    }
    QString Firmware = Text(U.Firmware);
    if (U.FirmwareBehind) Firmware += QStringLiteral(" (behind %1)").arg(Text(FFleet.NewestFirmware));
    QString Air;
    if (U.LastAirCheck.isValid())
      Air = Day(U.LastAirCheck) + QLatin1Char(' ') + ResultText(U.LastAirCheckSuccess, U.LastAirCheckReason);
    // A unit without a configuration keeps its row, with MMSI and name blank.
    FillRow(Grid_Fleet, Row,
            {Text(U.Serial), U.Configuration ? QString::number(U.Configuration->MMSI) : QString(),
             U.Configuration ? Text(SignificantAtoNName(U.Configuration->Name)) : QString(),
             ShownUtcTime(U.LastTimeUtc, false), Days,
             ActionWords(U.LastAction) + QLatin1Char(' ') + ResultText(U.LastSuccess, U.LastReason), Firmware,
             Battery, Due, U.Position ? PositionText(*U.Position) : QString(), Air});
  }
  Grid_Fleet->resizeColumnsToContents();
  // FShown holds at most one pointer per unit, so this cannot wrap below zero. Twelve units with
  // five let through read "Units: 5 shown, 7 hidden by the filters".
  const std::size_t Hidden = FFleet.Units.size() - FShown.size();
  Label_Fleet->setText(
      Hidden == 0
          ? QStringLiteral("Units: %1").arg(FShown.size())
          : QStringLiteral("Units: %1 shown, %2 hidden by the filters").arg(FShown.size()).arg(Hidden));
}

void TFormFleet::ShowSlotPlan() {
  struct TGroup {
    const std::vector<TSlotClash>* Clashes;
    QString Where;
  };
  // The order of this array is the order of the rows. Near clashes carry no remark, the other two
  // groups say in the last column why they come later.
  const TGroup Groups[] = {{&FClashes.Near, QString()},
                           {&FClashes.Unknown, QStringLiteral("position unknown")},
                           {&FClashes.Apart, QStringLiteral("apart")}};
  Grid_Clashes->clearContents();
  Grid_Clashes->setRowCount(0);
  for (const TGroup& Group : Groups)
    for (const TSlotClash& Clash : *Group.Clashes)
      for (const TClashChannel& Channel : Clash.Channels) {
        // One row per clash and channel: two units that clash on both channels take two rows.
        QStringList Slots;
        for (const std::int32_t Slot : Channel.Slots) Slots << QString::number(Slot);
        QString Distance =
            Clash.DistanceNM ? QStringLiteral("%1 NM").arg(*Clash.DistanceNM, 0, 'f', 1) : QString();
        // The distance cell takes one of these forms: "3.2 NM" for a near clash, "position
        // unknown" where there is no distance, and "41.0 NM (apart)" where there are both.
        if (!Group.Where.isEmpty())
          Distance = Distance.isEmpty() ? Group.Where
                                        : Distance + QStringLiteral(" (") + Group.Where + QLatin1Char(')');
        // The count before the insertion is the index of the new last row.
        const int Row = Grid_Clashes->rowCount();
        Grid_Clashes->insertRow(Row);
        FillRow(
            Grid_Clashes, Row,
            {UnitName(FSlotUnits[Clash.First]) + QStringLiteral(" – ") + UnitName(FSlotUnits[Clash.Second]),
             QString(QLatin1Char(ChannelLetter(Channel.Channel))),
             QString::fromStdString(MinutesText(Channel.Minutes)), Slots.join(QStringLiteral(", ")),
             Distance});
      }
  Grid_Clashes->resizeColumnsToContents();
  // %2 stands twice in the text and takes the same limit in both places, so four arguments fill
  // five gaps.
  Label_Clashes->setText(
      FClashes.Count() == 0
          ? QStringLiteral("No two units on record transmit in the same slot of the same channel.")
          : QStringLiteral(
                "Clashes, nearest first: %1 within %2 NM, %3 with a position unknown, %4 more than %2 NM "
                "apart (less likely to disturb each other).")
                .arg(FClashes.Near.size())
                .arg(CLASH_NEAR_NM, 0, 'f', 0)
                .arg(FClashes.Unknown.size())
                .arg(FClashes.Apart.size()));

  Grid_Reservations->clearContents();
  Grid_Reservations->setRowCount(0);
  for (const TSlotUnit& Unit : FSlotUnits)
    for (const TChannelPlan& Plan : UnitSlotPlan(Unit.Config)) {
      // The first four cells are the same for each row of this unit and channel; three more
      // complete the seven columns.
      const QStringList Who{Text(Unit.Serial), QString::number(Unit.Config.MMSI),
                            Text(SignificantAtoNName(Unit.Config.Name)),
                            QString(QLatin1Char(ChannelLetter(Plan.Channel)))};
      // A channel without a plan still gets a row, so the unit does not silently drop out of the
      // list. Slot and Slots stay blank and the reason stands under Minutes.
      if (!Plan.NoPlan.empty()) {
        const int Row = Grid_Reservations->rowCount();
        Grid_Reservations->insertRow(Row);
        FillRow(Grid_Reservations, Row,
                Who + QStringList{QString(), QString(),
                                  QStringLiteral("no plan (") + Text(Plan.NoPlan) + QLatin1Char(')')});
        continue;
      }
      for (const TSlotReservation& Reservation : Plan.Reservations) {
        QString Minutes = QString::fromStdString(MinutesText(Reservation.Minutes));
        if (Plan.IntervalMinutes) Minutes += QStringLiteral(" (every %1 min)").arg(*Plan.IntervalMinutes);
        const int Row = Grid_Reservations->rowCount();
        Grid_Reservations->insertRow(Row);
        FillRow(Grid_Reservations, Row,
                Who + QStringList{QString::number(Reservation.Slot), QString::number(Reservation.Slots),
                                  Minutes});
      }
    }
  Grid_Reservations->resizeColumnsToContents();
}

void TFormFleet::ShowStatus() {
  // Put together afresh from the fields each time, so a filter change keeps an earlier error or
  // export note in sight.
  QStringList Said;
  if (!FError.isEmpty()) Said << FError;
  if (!FNote.isEmpty()) Said << FNote;
  if (!FFleet.NewestFirmware.empty())
    Said << QStringLiteral("Newest firmware %1; %2 behind it.")
                .arg(Text(FFleet.NewestFirmware))
                .arg(FFleet.Behind == 1 ? QStringLiteral("1 unit")
                                        : QStringLiteral("%1 units").arg(FFleet.Behind));
  // These are the options the summary was made with, not the present settings, so the line agrees
  // with the marks in the grid.
  Said << QStringLiteral("Overdue after %1 days; battery due at %2 V.")
              .arg(FFleet.Options.ServiceIntervalDays)
              .arg(FFleet.Options.BatteryThresholdVolts, 0, 'f', 2);
  Label_Status->setText(Said.join(QLatin1Char(' ')));
}

bool TFormFleet::ExportFleet(const QString& APath) {
  QString Text = FleetCsvHeader() + QLatin1Char('\n');
  // Writes the units in the grid's order and leaves out those the filters hide.
  for (const TFleetUnit* Unit : FShown) Text += FleetCsvRow(*Unit) + QLatin1Char('\n');
  const QByteArray Content = Text.toUtf8();
  // QSaveFile writes beside the target and replaces it at commit, so a failed export leaves an
  // existing file as it was.
  QSaveFile File(APath);
  // Each step runs only if the one before succeeded. A short write skips the commit, and nothing
  // replaces the target.
  const bool Written =
      File.open(QIODevice::WriteOnly) && File.write(Content) == Content.size() && File.commit();
  FNote =
      Written
          ? QStringLiteral("Exported %1 units to %2.").arg(FShown.size()).arg(QDir::toNativeSeparators(APath))
          : QStringLiteral("Nothing exported: %1 cannot be written: %2.")
                .arg(QDir::toNativeSeparators(APath), File.errorString());
  ShowStatus();
  return Written;
}

void TFormFleet::BitBtn_ExportClick() {
  QString Path = QFileDialog::getSaveFileName(this, QStringLiteral("Export fleet"),
                                              QStringLiteral("fleet.csv"), QStringLiteral("CSV (*.csv)"));
  // An empty path means the dialog was cancelled; the earlier note stays.
  if (Path.isEmpty()) return;
  // The suffix is compared without regard to case: "FLEET.CSV" stays, "fleet.txt" becomes
  // "fleet.txt.csv".
  if (QFileInfo(Path).suffix().toLower() != QLatin1String("csv")) Path += QStringLiteral(".csv");
  ExportFleet(Path);
}

void TFormFleet::BitBtn_OfficeClick() {
  // Made at the first click and kept for later ones; as a child of this window it is deleted with
  // it.
  if (!FOffice) FOffice = new TFormOffice(this);
  // The interval and threshold decide who is overdue and whose battery is due: the view follows them.
  if (FOffice->exec() == QDialog::Accepted) RefreshInBackground();
}

}  // namespace tidewren
