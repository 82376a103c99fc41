/*
 * Turns AIS lines from two sources into a live station list and a verdict on whether the connected
 * unit's broadcast matches its stored values. UnitLine and ReceiverLine assemble messages
 * separately, then hand complete ones to Heard, which feeds the station watch and any running wait
 * before the display is refreshed. The Show methods redraw from the watch, the wait, the receiver
 * and a few members, so state has to change before they are called. A one-second timer drives the
 * countdown, the time-out and the ages. WaitChanged goes out last, when the window already shows
 * the new state.
 */
#include "ui/UnitAir.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QShowEvent>
#include <QStringList>

#include "link/uQB.WireText.h"
#include "platform/uQB.PortSystem.h"
#include "platform/uQB.SerialPort.h"
#include "ui/uQB.Accessibility.h"
#include "ui/uQB.Fonts.h"

namespace tidewren {

TFormAir* FormAir = nullptr;

namespace {

// The receiver's panel borrows two of these: green once an open receiver has delivered a message,
// red when it was lost. Amber is only for a wait that ran out.
const QColor kAgrees(0, 255, 0);
const QColor kDiffers(255, 150, 150);
const QColor kNotHeard(255, 220, 120);

// The MMSI column also carries the number itself under Qt::UserRole; that value, not the row's
// position or text, identifies a row.
constexpr int kStationMMSIColumn = 0;
constexpr int kStationNameColumn = 1;
constexpr int kStationHeardColumn = 2;
constexpr int kStationReportsColumn = 3;

// TAirReceiver::DefaultBaudRate has to be in this list: findData gives -1 for a missing value,
// which would leave the box without a selection and hand OpenSerial a rate of 0.
const std::int32_t kBaudRates[] = {4800, 9600, 19200, 38400, 57600, 115200};

QString Text(const std::string& ABytes) {
  return FromDeviceText(ABytes);
}

// Pads with leading zeros, so 2320001 becomes "002320001". The equal width also makes the list's
// sorting by text agree with the order of the numbers.
QString NineDigits(std::uint32_t AMMSI) {
  return QStringLiteral("%1").arg(AMMSI, 9, 10, QLatin1Char('0'));
}

QString Ago(std::int64_t AMs) {
  return Text(AirAgeText(AMs)) + QStringLiteral(" ago");
}

QLabel* Caption(QWidget* Parent, const char* Name, const QString& Words, int X, int Y) {
  auto* label = new QLabel(Words, Parent);
  label->setObjectName(QLatin1String(Name));
  label->move(X, Y);
  label->adjustSize();
  return label;
}

QPushButton* Button(QWidget* Parent, const char* Name, const QString& Words, const QRect& Place) {
  auto* button = new QPushButton(Words, Parent);
  button->setObjectName(QLatin1String(Name));
  button->setGeometry(Place);
  return button;
}

// Paint colours only the palette's Window role, and a child label draws that role only when it
// fills its own background; without autoFillBackground the status colours would not show.
QLabel* StatusPanel(QWidget* Parent, const char* Name, const QRect& Place) {
  auto* panel = new QLabel(Parent);
  panel->setObjectName(QLatin1String(Name));
  panel->setGeometry(Place);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setAlignment(Qt::AlignCenter);
  panel->setAutoFillBackground(true);
  return panel;
}

// Starts from the parent's palette each time, not the panel's own, so an earlier status colour
// never lingers. An invalid colour, such as a default QColor(), therefore returns the panel to
// neutral.
void Paint(QLabel* APanel, const QColor& AColour) {
  QPalette palette = APanel->parentWidget() ? APanel->parentWidget()->palette() : QPalette();
  if (AColour.isValid()) palette.setColor(QPalette::Window, AColour);
  APanel->setPalette(palette);
}

// Creates the item on first use, without the editable flag, and the table then owns it. Later
// calls reuse it and touch the text only when it differs, which matters because ShowReport may run
// every second with mostly unchanged rows.
void SetCell(QTableWidget* AGrid, int ARow, int AColumn, const QString& AText) {
  QTableWidgetItem* item = AGrid->item(ARow, AColumn);
  if (item == nullptr) {
    item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    AGrid->setItem(ARow, AColumn, item);
  }
  if (item->text() != AText) item->setText(AText);
}

}  // namespace

TFormAir::TFormAir(QWidget* AOwner) : QWidget(AOwner, Qt::Window) {
  InstallAccessibility();
  setObjectName(QStringLiteral("FormAir"));
  setWindowTitle(QStringLiteral("On the air"));
  MarkWindow(this);
  setFont(SansFont(QStringLiteral("Tahoma"), 8));
  setFixedSize(900, 640);

  // The clock has to be in place before anything calls Now(). It counts milliseconds from here, so
  // its values are good for differences and not as a time of day.
  FSteady.start();
  FClock = [this] { return FSteady.elapsed(); };

  BuildUnitGroup();
  BuildSourceGroup();
  BuildStationList();

  SetReadingOrder(GroupBox_AirUnit, {Label_AirUnit, Panel_AirCheck, Label_AirHeard, Memo_AirCheck,
                                     BitBtn_AirWait, BitBtn_AirCancel, ProgressBar_AirWait, Label_AirWait});
  SetReadingOrder(GroupBox_AirSource, {RadioButton_AirSerial, Label_AirPort, ComboBox_AirPort, Label_AirBaud,
                                       ComboBox_AirBaud, RadioButton_AirUdp, SpinEdit_AirUdpPort,
                                       BitBtn_AirOpen, BitBtn_AirClose, Panel_AirSource});
  // Only controls that take input or can be scrolled are listed here; the status labels have their
  // place in the reading order above instead.
  SetTabOrder({Memo_AirCheck, BitBtn_AirWait, BitBtn_AirCancel, RadioButton_AirSerial, ComboBox_AirPort,
               ComboBox_AirBaud, RadioButton_AirUdp, SpinEdit_AirUdpPort, BitBtn_AirOpen, BitBtn_AirClose,
               ListView_Air, StringGrid_AirReport, BitBtn_AirClear});

  // Runs for the whole life of the form, hidden or not, because the assemblers also need the
  // passing of time when no line arrives.
  Timer_Air = new QTimer(this);
  Timer_Air->setObjectName(QStringLiteral("Timer_Air"));
  Timer_Air->setInterval(1000);
  connect(Timer_Air, &QTimer::timeout, this, &TFormAir::Timer_AirTimer);
  Timer_Air->start();

  FReceiver.SetOnLine([this](const std::string& ALine) { ReceiverLine(ALine); });
  FReceiver.SetOnLost([this](const QString& AMessage) {
    // ShowSource comes first because it rewrites the panel's text, tooltip and colour; the other
    // way round it would wipe out the message. The message stays until the next ShowSource.
    ShowSource();
    Panel_AirSource->setText(AMessage);
    Panel_AirSource->setToolTip(AMessage);
    Paint(Panel_AirSource, kDiffers);
  });

  ShowUnit();
  ShowSource();
  SetControls();
}

// Closed in the body, while every member still exists: the receiver's callbacks capture this and
// use FReceiverLastRefusal, which is declared after FReceiver and so destroyed before it.
TFormAir::~TFormAir() {
  FReceiver.Close();
}

void TFormAir::BuildUnitGroup() {
  GroupBox_AirUnit = new QGroupBox(QStringLiteral("Connected unit"), this);
  GroupBox_AirUnit->setObjectName(QStringLiteral("GroupBox_AirUnit"));
  GroupBox_AirUnit->setGeometry(8, 8, 560, 184);
  QWidget* group = GroupBox_AirUnit;

  Label_AirUnit = new QLabel(group);
  Label_AirUnit->setObjectName(QStringLiteral("Label_AirUnit"));
  Label_AirUnit->setGeometry(12, 20, 536, 16);

  Panel_AirCheck = StatusPanel(group, "Panel_AirCheck", QRect(12, 40, 536, 25));
  QFont bold = Panel_AirCheck->font();
  bold.setBold(true);
  Panel_AirCheck->setFont(bold);

  Label_AirHeard = new QLabel(group);
  Label_AirHeard->setObjectName(QStringLiteral("Label_AirHeard"));
  Label_AirHeard->setGeometry(12, 69, 536, 16);

  Memo_AirCheck = new QPlainTextEdit(group);
  Memo_AirCheck->setObjectName(QStringLiteral("Memo_AirCheck"));
  Memo_AirCheck->setGeometry(12, 88, 536, 56);
  Memo_AirCheck->setReadOnly(true);
  // Tab moves on to the next control instead of being swallowed by the text box, which keyboard
  // users could otherwise not leave with it.
  Memo_AirCheck->setTabChangesFocus(true);
  Memo_AirCheck->setLineWrapMode(QPlainTextEdit::WidgetWidth);

  BitBtn_AirWait =
      Button(group, "BitBtn_AirWait", QStringLiteral("Wait for broadcast"), QRect(12, 150, 130, 25));
  BitBtn_AirWait->setToolTip(
      QStringLiteral("Wait for the unit's next message 21 and compare it with what the unit stores; nothing "
                     "is sent to the unit"));
  BitBtn_AirCancel = Button(group, "BitBtn_AirCancel", QStringLiteral("Cancel"), QRect(148, 150, 75, 25));
  ProgressBar_AirWait = new QProgressBar(group);
  ProgressBar_AirWait->setObjectName(QStringLiteral("ProgressBar_AirWait"));
  ProgressBar_AirWait->setGeometry(232, 154, 200, 17);
  ProgressBar_AirWait->setTextVisible(false);
  // An idle bar is 0 of 1. A range of 0 to 0 would make Qt show the moving busy indicator instead
  // of an empty bar.
  ProgressBar_AirWait->setRange(0, 1);
  ProgressBar_AirWait->setValue(0);
  Label_AirWait = new QLabel(group);
  Label_AirWait->setObjectName(QStringLiteral("Label_AirWait"));
  Label_AirWait->setGeometry(440, 154, 108, 16);

  MarkStatusText(Label_AirUnit, QStringLiteral("Stored values"));
  MarkStatusText(Panel_AirCheck, QStringLiteral("On the air"));
  MarkStatusText(Label_AirHeard, QStringLiteral("Last heard"));
  NameControl(Memo_AirCheck, QStringLiteral("Differences"));
  NameControl(ProgressBar_AirWait, QStringLiteral("Time left for the broadcast"));
  MarkStatusText(Label_AirWait, QStringLiteral("Time left"));

  connect(BitBtn_AirWait, &QPushButton::clicked, this, &TFormAir::BitBtn_AirWaitClick);
  connect(BitBtn_AirCancel, &QPushButton::clicked, this, &TFormAir::BitBtn_AirCancelClick);
}

void TFormAir::BuildSourceGroup() {
  GroupBox_AirSource = new QGroupBox(QStringLiteral("Receiver"), this);
  GroupBox_AirSource->setObjectName(QStringLiteral("GroupBox_AirSource"));
  GroupBox_AirSource->setGeometry(576, 8, 316, 184);
  QWidget* group = GroupBox_AirSource;

  RadioButton_AirSerial = new QRadioButton(QStringLiteral("AIS receiver on a serial port"), group);
  RadioButton_AirSerial->setObjectName(QStringLiteral("RadioButton_AirSerial"));
  RadioButton_AirSerial->setGeometry(12, 18, 292, 20);
  // Checked before toggled is connected at the end of this method: the handler runs SetControls,
  // which touches buttons that are not created yet at this point.
  RadioButton_AirSerial->setChecked(true);

  Label_AirPort = Caption(group, "Label_AirPort", QStringLiteral("Port:"), 30, 43);
  ComboBox_AirPort = new QComboBox(group);
  ComboBox_AirPort->setObjectName(QStringLiteral("ComboBox_AirPort"));
  ComboBox_AirPort->setGeometry(62, 40, 134, 21);
  ComboBox_AirPort->setEditable(true);
  // Pressing Enter on a typed port does not add it to the list, so the list holds only what
  // AvailablePorts returned.
  ComboBox_AirPort->setInsertPolicy(QComboBox::NoInsert);
  ComboBox_AirPort->lineEdit()->setPlaceholderText(QStringLiteral("Select COM-Port"));
  // Lets eventFilter see the box gain focus, which is when its list of ports is refilled.
  ComboBox_AirPort->installEventFilter(this);

  Label_AirBaud = Caption(group, "Label_AirBaud", QStringLiteral("Baud:"), 204, 43);
  ComboBox_AirBaud = new QComboBox(group);
  ComboBox_AirBaud->setObjectName(QStringLiteral("ComboBox_AirBaud"));
  ComboBox_AirBaud->setGeometry(236, 40, 68, 21);
  for (const std::int32_t baud : kBaudRates) ComboBox_AirBaud->addItem(QString::number(baud), baud);
  ComboBox_AirBaud->setCurrentIndex(ComboBox_AirBaud->findData(TAirReceiver::DefaultBaudRate));

  RadioButton_AirUdp = new QRadioButton(QStringLiteral("NMEA over UDP, port"), group);
  RadioButton_AirUdp->setObjectName(QStringLiteral("RadioButton_AirUdp"));
  RadioButton_AirUdp->setGeometry(12, 68, 180, 20);

  SpinEdit_AirUdpPort = new QSpinBox(group);
  SpinEdit_AirUdpPort->setObjectName(QStringLiteral("SpinEdit_AirUdpPort"));
  SpinEdit_AirUdpPort->setGeometry(216, 68, 88, 21);
  SpinEdit_AirUdpPort->setRange(1, 65535);
  SpinEdit_AirUdpPort->setValue(TAirUdp::DefaultPort);

  // Only explains why the UDP controls are grey; the disabling itself is done by SetControls,
  // which asks Available() again.
  if (!TAirUdp::Available()) {
    const QString why = QStringLiteral("This build of Tidewren has no network support.");
    RadioButton_AirUdp->setToolTip(why);
    SpinEdit_AirUdpPort->setToolTip(why);
  }

  BitBtn_AirOpen = Button(group, "BitBtn_AirOpen", QStringLiteral("Open"), QRect(12, 100, 75, 25));
  BitBtn_AirClose = Button(group, "BitBtn_AirClose", QStringLiteral("Close"), QRect(93, 100, 75, 25));
  Panel_AirSource = StatusPanel(group, "Panel_AirSource", QRect(12, 134, 292, 40));
  Panel_AirSource->setWordWrap(true);

  NameAfterLabel(ComboBox_AirPort, Label_AirPort);
  NameAfterLabel(ComboBox_AirBaud, Label_AirBaud);
  NameControl(SpinEdit_AirUdpPort, QStringLiteral("UDP port"));
  MarkStatusText(Panel_AirSource, QStringLiteral("Receiver state"));

  connect(BitBtn_AirOpen, &QPushButton::clicked, this, &TFormAir::BitBtn_AirOpenClick);
  connect(BitBtn_AirClose, &QPushButton::clicked, this, &TFormAir::BitBtn_AirCloseClick);
  // One connection covers both choices: the two radio buttons share a parent and exclude each
  // other, so this one toggles whenever the selection changes.
  connect(RadioButton_AirSerial, &QRadioButton::toggled, this, [this] { SetControls(); });
}

void TFormAir::BuildStationList() {
  Label_AirStations = Caption(this, "Label_AirStations", QStringLiteral("Stations heard:"), 8, 200);
  ListView_Air = new QTreeWidget(this);
  ListView_Air->setObjectName(QStringLiteral("ListView_Air"));
  ListView_Air->setGeometry(8, 218, 420, 382);
  ListView_Air->setRootIsDecorated(false);
  ListView_Air->setUniformRowHeights(true);
  ListView_Air->setHeaderLabels({QStringLiteral("MMSI"), QStringLiteral("Name"), QStringLiteral("Last heard"),
                                 QStringLiteral("Reports")});
  // The count right-aligned in a column that stays in view: stretched, the last would be 100 wide at least.
  ListView_Air->header()->setStretchLastSection(false);
  ListView_Air->setColumnWidth(kStationMMSIColumn, 78);
  ListView_Air->setColumnWidth(kStationNameColumn, 170);
  ListView_Air->setColumnWidth(kStationHeardColumn, 84);
  ListView_Air->setColumnWidth(kStationReportsColumn, 60);
  // With sorting on, a row can move when it is added or its text changes, so a row index must not
  // be kept between calls; ShowStation searches by MMSI each time.
  ListView_Air->setSortingEnabled(true);
  ListView_Air->sortByColumn(kStationMMSIColumn, Qt::AscendingOrder);

  Label_AirReport = Caption(this, "Label_AirReport", QStringLiteral("Latest report:"), 436, 200);
  StringGrid_AirReport = new QTableWidget(0, 2, this);
  StringGrid_AirReport->setObjectName(QStringLiteral("StringGrid_AirReport"));
  StringGrid_AirReport->setGeometry(436, 218, 456, 382);
  StringGrid_AirReport->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
  StringGrid_AirReport->verticalHeader()->hide();
  StringGrid_AirReport->verticalHeader()->setDefaultSectionSize(19);
  StringGrid_AirReport->setColumnWidth(0, 130);
  StringGrid_AirReport->horizontalHeader()->setStretchLastSection(true);
  StringGrid_AirReport->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the table instead of walking through its cells, which would trap keyboard users in
  // a long report.
  StringGrid_AirReport->setTabKeyNavigation(false);

  BitBtn_AirClear = Button(this, "BitBtn_AirClear", QStringLiteral("Clear"), QRect(8, 608, 75, 25));
  BitBtn_AirClear->setToolTip(QStringLiteral("Forget the stations heard; the connected unit stays"));

  NameAfterLabel(ListView_Air, Label_AirStations);
  NameAfterLabel(StringGrid_AirReport, Label_AirReport);

  connect(ListView_Air, &QTreeWidget::itemSelectionChanged, this, &TFormAir::ListView_AirChange);
  connect(BitBtn_AirClear, &QPushButton::clicked, this, &TFormAir::BitBtn_AirClearClick);
}

// Messages ----------------------------------------------------------------------------------------------

QString TFormAir::UnitLine(const std::string& ALine) {
  TAIS_Message message;
  std::string reason;
  // Each source has its own assembler, so fragments that arrive interleaved from the unit and the
  // receiver cannot be joined into one message.
  switch (FUnitAssembler.Add(ALine, Now(), message, reason)) {
    case TAIS_Assembler::asPending:
      return {};
    case TAIS_Assembler::asRefused:
      return QStringLiteral("refused: ") + Text(reason);
    case TAIS_Assembler::asMessage:
      break;
  }
  // Unlike in ReceiverLine, message.Own stays as decoded, so the unit's own reports remain told
  // apart from those it received.
  Heard(message);
  return Text(AIS_Describe(message));
}

// Counts whole messages, not lines: a message in two fragments returns once as pending and then
// adds one. A refusal is counted and its reason kept for the panel's tooltip, and nothing reaches
// Heard.
void TFormAir::ReceiverLine(const std::string& ALine) {
  if (!AIS_IsSentence(ALine)) return;
  TAIS_Message message;
  std::string reason;
  switch (FReceiverAssembler.Add(ALine, Now(), message, reason)) {
    case TAIS_Assembler::asPending:
      return;
    case TAIS_Assembler::asRefused:
      ++FReceiverRefused;
      FReceiverLastRefusal = Text(reason);
      ShowSource();
      return;
    case TAIS_Assembler::asMessage:
      break;
  }
  // A receiver's own transmissions are its own station's, not the unit's.
  message.Own = false;
  // Counted before ShowSource so that the panel includes this message, and counted whether or not
  // the watch has a use for it.
  ++FReceiverMessages;
  ShowSource();
  Heard(message);
}

void TFormAir::Heard(const TAIS_Message& AMessage) {
  // Read once and used throughout, because the test below recognises this very message by HeardMs
  // being equal to now. If the unit was heard at 5000 and another station at 7200, HeardMs is
  // still 5000 and the outcome of the last wait stays.
  const std::int64_t now = Now();
  const bool known = FWatch.Heard(AMessage, now);
  // A broadcast of the unit heard after a wait that ran out answers the question that wait asked.
  const std::optional<TAirUnitState>& unit = FWatch.Unit();
  if (unit && unit->Check && unit->HeardMs == now) FOutcome = aoNone;
  // The wait is offered the message before the early return below, so it gets a decision even on a
  // message the watch does not take up.
  if (FWait.Heard(AMessage, now)) WaitEnded();
  if (!known) return;
  ShowStation(AMessage.MMSI);
  ShowUnit();
}

// The connected unit ------------------------------------------------------------------------------------

void TFormAir::SetUnit(const TStaticValues& AStored) {
  // Remembered before Cancel, which makes Waiting() false, so that WaitChanged is emitted only if
  // a wait really ended. A wait ended this way leaves no record, since WaitEnded is not called.
  const bool was = FWait.Waiting();
  FWait.Cancel();
  FWatch.SetUnit(AStored);
  // The outcome of a wait for the former values says nothing about the new ones.
  FOutcome = aoNone;
  ShowUnit();
  ShowWait();
  SetControls();
  if (was) emit WaitChanged();
}

// Follows the same order as SetUnit. The bold row of the former unit is not reset here but at the
// next ShowAges, which runs within about a second while the window is visible.
void TFormAir::ClearUnit() {
  const bool was = FWait.Waiting();
  FWait.Cancel();
  FWatch.ClearUnit();
  FOutcome = aoNone;
  ShowUnit();
  ShowWait();
  SetControls();
  if (was) emit WaitChanged();
}

// Blocks only the start of a new wait; one that is already running goes on.
void TFormAir::SetExchangeRunning(bool ARunning) {
  FExchangeRunning = ARunning;
  SetControls();
}

bool TFormAir::CanWait() const {
  return FWatch.Unit() && !FExchangeRunning && !FWait.Waiting();
}

// Gives 0 without a unit; otherwise the length follows from the stored values, so it can change
// with each SetUnit.
std::int64_t TFormAir::WaitMs() const {
  return FWatch.Unit() ? AirWaitMs(FWatch.Unit()->Stored) : 0;
}

bool TFormAir::StartWait() {
  // Also when called other than by the (then disabled) button.
  if (!CanWait()) return false;
  // Kept as a member because it is needed after the start: for the bar's range, for the "within"
  // text when nothing was heard, and for the record.
  FWaitMs = WaitMs();
  FWait.Start(FWatch.Unit()->Stored, Now(), FWaitMs);
  FOutcome = aoNone;
  // The wait can be started while the form is hidden, yet closing the form cancels it, so a
  // running wait has to have its window open with the countdown in view.
  show();
  raise();
  ShowUnit();
  ShowWait();
  SetControls();
  emit WaitChanged();
  return true;
}

void TFormAir::BitBtn_AirWaitClick() {
  StartWait();
}

void TFormAir::BitBtn_AirCancelClick() {
  // closeEvent calls this with or without a wait. Returning here keeps the outcome of the last
  // wait and avoids a WaitChanged when nothing changed.
  if (!FWait.Waiting()) return;
  FWait.Cancel();
  // ShowUnit has no branch for this value, so the panel falls back to the last comparison, if
  // there is one; the word "Cancelled" comes from ShowWait, which reads the wait's own state.
  FOutcome = aoCancelled;
  ShowUnit();
  ShowWait();
  SetControls();
  emit WaitChanged();
}

// Reached from Heard when a message decided the wait and from the timer when the time ran out, so
// both kinds are recorded. FOutcome is set only for the second; a heard broadcast is shown from
// the comparison held by the watch.
void TFormAir::WaitEnded() {
  if (FWait.State() == TAirCheckWait::awNotHeard) FOutcome = aoNotHeard;
  // Recording needs both functions; with either one empty the wait ends as usual and no record is
  // made.
  if (FNewRecord && FAddRecord) {
    TUnitRecord record = FNewRecord(uaAirCheck);
    AirCheckRecord(record, FWait, FWaitMs);
    FAddRecord(record);
  }
  ShowUnit();
  ShowWait();
  SetControls();
  emit WaitChanged();
}

void TFormAir::SetRecorder(TNewRecord ANewRecord, TAddRecord AAddRecord) {
  FNewRecord = std::move(ANewRecord);
  FAddRecord = std::move(AAddRecord);
}

// Has to be a callable function, since Now() calls it unchecked and an empty one throws. Times
// already stored came from the former clock, so ages and countdowns only make sense if it is set
// before anything is heard or waited for.
void TFormAir::SetClock(TClock AClock) {
  FClock = std::move(AClock);
}

void TFormAir::Timer_AirTimer() {
  const std::int64_t now = Now();
  FUnitAssembler.Expire(now);
  FReceiverAssembler.Expire(now);
  // When the wait has just run out, WaitEnded redraws the countdown itself, so ShowWait is needed
  // only while the wait goes on.
  if (FWait.Tick(now)) {
    WaitEnded();
  } else if (FWait.Waiting()) {
    ShowWait();
  }
  // A hidden window skips the ages, which are only for the eye; the assemblers and the wait above
  // have had their time either way.
  if (isVisible()) ShowAges();
}

// The order of the branches is the priority: a running wait hides an earlier comparison, because
// that is not the answer being waited for, and a wait that ran out does the same until the unit is
// heard. Where no branch sets a colour it stays invalid, which Paint shows as neutral.
void TFormAir::ShowUnit() {
  const std::optional<TAirUnitState>& unit = FWatch.Unit();
  QString state;
  QColor colour;
  QStringList lines;
  QString heard;
  if (!unit) {
    Label_AirUnit->setText(
        QStringLiteral("No unit read: connect to one, and its broadcast is compared with "
                       "what it reports."));
    state = QStringLiteral("No unit");
  } else {
    const TStaticValues& stored = unit->Stored;
    Label_AirUnit->setText(QStringLiteral("Stored: %1 \"%2\", %3")
                               .arg(NineDigits(static_cast<std::uint32_t>(stored.MMSI)),
                                    Text(std::string(SignificantAtoNName(stored.Name))),
                                    Text(AtoNTypeText(stored.Typ))));
    if (FWait.Waiting()) {
      state = QStringLiteral("Waiting for the next broadcast");
      lines << QStringLiteral(
                   "Nothing is sent to the unit. Its own reports and a receiver's reports of MMSI %1 "
                   "are compared with what it stores.")
                   .arg(NineDigits(static_cast<std::uint32_t>(stored.MMSI)));
    } else if (FOutcome == aoNotHeard) {
      state = QStringLiteral("Not heard in time");
      colour = kNotHeard;
      lines << QStringLiteral("No message 21 of the unit was heard within %1.")
                   .arg(Text(AirCountdownText(FWaitMs)));
    } else if (!unit->Check) {
      state = QStringLiteral("Not heard yet");
      lines << QStringLiteral(
                   "Its own reports (!AIVDO) and a receiver's reports of MMSI %1 are compared with "
                   "what it stores.")
                   .arg(NineDigits(static_cast<std::uint32_t>(stored.MMSI)));
    } else if (unit->Check->Agrees()) {
      state = QStringLiteral("On the air as configured");
      colour = kAgrees;
      lines << QStringLiteral("MMSI, name and type as stored; the MMSI's form matches the virtual flag.");
    } else {
      state = QStringLiteral("Not on the air as configured");
      colour = kDiffers;
      for (const TStaticDiff& diff : unit->Check->Diffs) lines << Text(AirDiffLine(diff));
    }
    // Independent of the state above, so during a wait, or after one that ran out, the age of the
    // previous broadcast can still be read.
    if (unit->Check) heard = QStringLiteral("Last broadcast heard %1.").arg(Ago(Now() - unit->HeardMs));
  }
  Panel_AirCheck->setText(state);
  Paint(Panel_AirCheck, colour);
  Label_AirHeard->setText(heard);
  const QString memo = lines.join(QLatin1Char('\n'));
  // ShowAges brings this method round every second, and setPlainText would each time throw away
  // the user's selection and scroll position, so it is called only for a new text.
  if (Memo_AirCheck->toPlainText() != memo) Memo_AirCheck->setPlainText(memo);
}

void TFormAir::ShowWait() {
  if (FWait.Waiting()) {
    const std::int64_t left = FWait.RemainingMs(Now());
    // Rounded up to whole seconds: 2001 ms gives 3 and 1 ms gives 1, so the bar reaches 0 only
    // when no time is left. The range goes first because QProgressBar ignores a value outside it.
    ProgressBar_AirWait->setRange(0, static_cast<int>((FWaitMs + 999) / 1000));
    ProgressBar_AirWait->setValue(static_cast<int>((left + 999) / 1000));
    Label_AirWait->setText(Text(AirCountdownText(left)) + QStringLiteral(" left"));
    return;
  }
  ProgressBar_AirWait->setRange(0, 1);
  ProgressBar_AirWait->setValue(0);
  switch (FWait.State()) {
    case TAirCheckWait::awCancelled:
      Label_AirWait->setText(QStringLiteral("Cancelled"));
      break;
    case TAirCheckWait::awNotHeard:
      Label_AirWait->setText(QStringLiteral("Not heard"));
      break;
    case TAirCheckWait::awAgrees:
    case TAirCheckWait::awDiffers:
      Label_AirWait->setText(QStringLiteral("Heard"));
      break;
    default:
      Label_AirWait->clear();
  }
}

// Works out every enabled state afresh from the wait, the unit and the receiver, so it can be
// called at any time and in any order. While a receiver is open its settings are locked, so they
// keep showing what was opened.
void TFormAir::SetControls() {
  BitBtn_AirWait->setEnabled(CanWait());
  BitBtn_AirCancel->setEnabled(FWait.Waiting());

  const bool open = FReceiver.IsOpen();
  const bool serial = RadioButton_AirSerial->isChecked();
  RadioButton_AirSerial->setEnabled(!open);
  RadioButton_AirUdp->setEnabled(!open && TAirUdp::Available());
  ComboBox_AirPort->setEnabled(!open && serial);
  ComboBox_AirBaud->setEnabled(!open && serial);
  SpinEdit_AirUdpPort->setEnabled(!open && !serial && TAirUdp::Available());
  BitBtn_AirOpen->setEnabled(!open);
  BitBtn_AirClose->setEnabled(open);
}

// The second source --------------------------------------------------------------------------------------

void TFormAir::ComboBox_AirPortEnter() {
  // The box is locked while a receiver is open, and its text should go on naming that port.
  if (FReceiver.IsOpen()) return;
  const QString typed = ComboBox_AirPort->currentText();
  ComboBox_AirPort->clear();
  for (const TPortListed& port : AvailablePorts()) {
    // The user sees the name, while the location kept as item data is what BitBtn_AirOpenClick
    // opens.
    ComboBox_AirPort->addItem(port.Name, port.Location);
    ComboBox_AirPort->setItemData(ComboBox_AirPort->count() - 1, PortTip(port), Qt::ToolTipRole);
  }
  // Whatever was typed or chosen stays: a stable /dev/serial/by-id name is not in the list.
  ComboBox_AirPort->setCurrentIndex(-1);
  // Comes last: the first item added to an empty box becomes the current one and fills the edit
  // line, and the index of -1 then empties it.
  ComboBox_AirPort->setEditText(typed);
}

void TFormAir::BitBtn_AirOpenClick() {
  if (FReceiver.IsOpen()) return;
  bool opened = false;
  if (RadioButton_AirSerial->isChecked()) {
    // The box is editable, so its text decides and not the current index. Text equal to a listed
    // name gives that item's location; anything else goes through TypedPortName.
    const int listed = ComboBox_AirPort->findText(ComboBox_AirPort->currentText(), Qt::MatchExactly);
    const QString port = listed >= 0 ? ComboBox_AirPort->itemData(listed).toString()
                                     : TypedPortName(ComboBox_AirPort->currentText());
    if (port.isEmpty()) {
      QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"),
                      QStringLiteral("Select the receiver's COM-Port first !"), QMessageBox::Ok, this);
      box.setObjectName(QStringLiteral("MessageBox"));
      box.exec();
      return;
    }
    opened = FReceiver.OpenSerial(port, ComboBox_AirBaud->currentData().toInt());
  } else {
    opened = FReceiver.OpenUdp(static_cast<std::uint16_t>(SpinEdit_AirUdpPort->value()));
  }
  // The counts belong to one opening, so they start afresh here, even after a failed attempt. The
  // return above for an empty port leaves them alone.
  FReceiverMessages = 0;
  FReceiverRefused = 0;
  FReceiverLastRefusal.clear();
  if (!opened) {
    const QString why = FReceiver.Error();
    // With the receiver closed, ShowSource clears the tooltip, so the reason is put there
    // afterwards. All this happens before exec, whose own event loop keeps the window behind the
    // message box alive.
    ShowSource();
    Panel_AirSource->setToolTip(why);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), why, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.exec();
    return;
  }
  ShowSource();
  SetControls();
}

// The counts stay until the next opening but are not shown, since a closed receiver's panel reads
// just "Closed".
void TFormAir::BitBtn_AirCloseClick() {
  FReceiver.Close();
  ShowSource();
  SetControls();
}

void TFormAir::ShowSource() {
  SetControls();
  if (!FReceiver.IsOpen()) {
    Panel_AirSource->setText(QStringLiteral("Closed"));
    Panel_AirSource->setToolTip(QString());
    Paint(Panel_AirSource, QColor());
    return;
  }
  // One message and two refusals read "Listening on ...: 1 message, 2 refused"; with no refusals
  // the last part is left out.
  QString said = QStringLiteral("Listening on %1: %2 message%3")
                     .arg(FReceiver.Description())
                     .arg(FReceiverMessages)
                     .arg(FReceiverMessages == 1 ? "" : "s");
  if (FReceiverRefused > 0) said += QStringLiteral(", %1 refused").arg(FReceiverRefused);
  Panel_AirSource->setText(said);
  Panel_AirSource->setToolTip(
      FReceiverLastRefusal.isEmpty() ? QString() : QStringLiteral("Last refused: ") + FReceiverLastRefusal);
  // Neutral means open but nothing decoded yet, so a wrong port or baud rate does not look like a
  // working receiver, even if refusals are being counted.
  Paint(Panel_AirSource, FReceiverMessages > 0 ? kAgrees : QColor());
}

// The stations ------------------------------------------------------------------------------------------

void TFormAir::ShowStation(std::uint32_t AMMSI) {
  const TAirStation* station = FWatch.Station(AMMSI);
  if (station == nullptr) return;
  QTreeWidgetItem* item = nullptr;
  // A plain search through the rows, comparing the number under Qt::UserRole; it stops at the
  // first match, as an MMSI has one row.
  for (int i = 0; i < ListView_Air->topLevelItemCount() && item == nullptr; ++i) {
    QTreeWidgetItem* row = ListView_Air->topLevelItem(i);
    if (row->data(kStationMMSIColumn, Qt::UserRole).toUInt() == AMMSI) item = row;
  }
  const bool added = item == nullptr;
  if (added) {
    item = new QTreeWidgetItem;
    item->setData(kStationMMSIColumn, Qt::UserRole, AMMSI);
    item->setText(kStationMMSIColumn, NineDigits(AMMSI));
    item->setTextAlignment(kStationReportsColumn, Qt::AlignRight | Qt::AlignVCenter);
  }
  item->setText(kStationNameColumn,
                station->Report && station->Report->Name ? Text(station->Report->FullName()) : QString());
  item->setText(kStationHeardColumn, Ago(Now() - station->LastHeardMs));
  item->setText(kStationReportsColumn, QString::number(station->Reports));
  MarkUnitRow(item);
  // The new row joins the list only after its texts and font are set, so sorting places it by its
  // final content.
  if (added) {
    ListView_Air->addTopLevelItem(item);
    // The first station heard is selected at once, so that the report beside the list is not left
    // empty. Later ones do not take the selection away from the user.
    if (ListView_Air->currentItem() == nullptr) ListView_Air->setCurrentItem(item);
  }
  // The report table shows the current row's station only, so news of another station leaves it
  // alone.
  if (ListView_Air->currentItem() == item) ShowReport();
}

// The connected unit's row stands out among the stations around it.
void TFormAir::MarkUnitRow(QTreeWidgetItem* AItem) const {
  const std::optional<TAirUnitState>& unit = FWatch.Unit();
  const bool mine = unit && AItem->data(kStationMMSIColumn, Qt::UserRole).toUInt() ==
                                static_cast<std::uint32_t>(unit->Stored.MMSI);
  // The first column's font stands for the whole row, because the loop below sets all columns
  // alike. This spares the work each second for rows that are already right.
  if (AItem->font(kStationMMSIColumn).bold() == mine) return;
  for (int column = 0; column < ListView_Air->columnCount(); ++column) {
    QFont font = AItem->font(column);
    font.setBold(mine);
    AItem->setFont(column, font);
  }
}

void TFormAir::ListView_AirChange() {
  ShowReport();
}

void TFormAir::BitBtn_AirClearClick() {
  FWatch.Clear();
  ListView_Air->clear();
  // With the list empty there is no current item, so this removes the rows of the old report.
  ShowReport();
}

void TFormAir::ShowReport() {
  const QTreeWidgetItem* item = ListView_Air->currentItem();
  const TAirStation* station =
      item ? FWatch.Station(item->data(kStationMMSIColumn, Qt::UserRole).toUInt()) : nullptr;
  if (station == nullptr) {
    StringGrid_AirReport->setRowCount(0);
    return;
  }
  const std::int64_t now = Now();
  // The rows are gathered first, so the table is resized once and its cells are updated in place,
  // instead of being emptied and rebuilt every second under the user's selection.
  std::vector<std::pair<QString, QString>> rows;
  if (station->Report) {
    for (const TAirField& field : AirReportFields(*station->Report))
      rows.emplace_back(Text(field.Name), Text(field.Value));
    rows.emplace_back(QStringLiteral("Heard"),
                      QStringLiteral("%1, %2").arg(Ago(now - station->ReportMs),
                                                   station->ReportOwn ? QStringLiteral("its own report (VDO)")
                                                                      : QStringLiteral("received (VDM)")));
    rows.emplace_back(QStringLiteral("Reports"), QString::number(station->Reports));
  } else {
    rows.emplace_back(QStringLiteral("MMSI"), NineDigits(station->MMSI));
    rows.emplace_back(QStringLiteral("Report"), QStringLiteral("no message 21 heard yet"));
  }
  // Independent of the report above: a station heard only through monitoring data gets its MMSI,
  // "no message 21 heard yet", and then the monitoring fields.
  if (station->Monitor) {
    rows.emplace_back(QStringLiteral("Monitoring"), QStringLiteral("heard %1, %2 report%3")
                                                        .arg(Ago(now - station->MonitorMs))
                                                        .arg(station->MonitorReports)
                                                        .arg(station->MonitorReports == 1 ? "" : "s"));
    for (const TAirField& field : AirMonitorFields(*station->Monitor))
      rows.emplace_back(QStringLiteral("  ") + Text(field.Name), Text(field.Value));
  } else {
    rows.emplace_back(QStringLiteral("Monitoring"),
                      QStringLiteral("none heard (message 6, DAC 235/250, FI 10)"));
  }
  // Shrinking deletes the surplus items; growing adds cells without items, which SetCell then
  // creates.
  StringGrid_AirReport->setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    SetCell(StringGrid_AirReport, i, 0, rows[static_cast<std::size_t>(i)].first);
    SetCell(StringGrid_AirReport, i, 1, rows[static_cast<std::size_t>(i)].second);
  }
}

// Besides the ages this brings the bold marks into line with the current unit, which is how they
// follow SetUnit and ClearUnit.
void TFormAir::ShowAges() {
  const std::int64_t now = Now();
  for (int i = 0; i < ListView_Air->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = ListView_Air->topLevelItem(i);
    if (const TAirStation* station = FWatch.Station(row->data(kStationMMSIColumn, Qt::UserRole).toUInt()))
      row->setText(kStationHeardColumn, Ago(now - station->LastHeardMs));
    MarkUnitRow(row);
  }
  ShowReport();
  ShowUnit();
}

// The window --------------------------------------------------------------------------------------------

bool TFormAir::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::FocusIn && Watched == ComboBox_AirPort) {
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(Event)->reason();
    // Returning to the window or closing a drop-down also gives the box focus, but then the user
    // has not newly come to it, so the list is not refilled.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) ComboBox_AirPortEnter();
  }
  // The event is passed on in either case; swallowing it would keep the box from handling its own
  // focus.
  return QWidget::eventFilter(Watched, Event);
}

void TFormAir::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // The timer leaves the ages alone while the window is hidden, so without this the old ones would
  // show for up to a second.
  ShowAges();
}

void TFormAir::closeEvent(QCloseEvent* Event) {
  // A wait keeps the main window's Save and Update off; out of sight it would only puzzle.
  BitBtn_AirCancelClick();
  // Hidden, not destroyed: the stations heard and the receiver stay.
  hide();
  // An accepted close would let Qt carry on with closing the window; ignored, it leaves hide() as
  // the only effect.
  Event->ignore();
}

// Only asks; starting the wait is left to the caller, which gets true for a click on the offer and
// for nothing else.
bool ProgrammedOfferWait(QWidget* Parent, std::int64_t AWaitMs) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Information"),
                  QStringLiteral("AtoN successfully programmed !"), QMessageBox::Ok, Parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setInformativeText(QStringLiteral("The unit now stores what was written. Wait up to %1 for its next "
                                        "broadcast, to see that ships get the same?")
                             .arg(Text(AirCountdownText(AWaitMs))));
  QPushButton* wait = box.addButton(QStringLiteral("Wait for broadcast"), QMessageBox::ActionRole);
  wait->setObjectName(QStringLiteral("BitBtn_AirWaitOffer"));
  // Enter and Escape both mean OK, so a quick dismissal never starts a wait.
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
  // Compared by pointer, because exec does not return a standard button code for a button added
  // with its own text. The box owns the button, so the comparison has to happen before the box
  // goes out of scope.
  return box.clickedButton() == wait;
}

}  // namespace tidewren
