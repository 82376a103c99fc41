/*
 * Runs the firmware-update dialog: it reads and checks an update file, starts the exchange with
 * the bootloader, and turns the reports of FExchange into log lines, progress, message boxes and
 * unit records. User actions go through the click handlers to FExchange; results come back through
 * the callbacks set in FormCreate. Received lines enter at Eval_BootL_Comm and timer ticks at
 * Timer_BootLTimer. FRecording ties a started exchange to the record written at its outcome, and
 * FUpdateFileOk decides whether a transfer may start. RefreshControls has to follow a step that
 * may start or end an exchange, since it derives the buttons from that state.
 */
#include "ui/UnitBootL.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHideEvent>
#include <QMessageBox>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "link/uQB.WireText.h"
#include "records/uQB.RecordFormat.h"
#include "settings/uQB.Settings.h"
#include "ui/uQB.Accessibility.h"
#include "ui/uQB.Fonts.h"

namespace tidewren {

// Null until assigned from outside: the constructor does not register the new window here.
TForm_BootL* Form_BootL = nullptr;

namespace {

const QColor kSkyBlue(166, 202, 240);
const QColor kLightGreen(192, 255, 192);

// The whole file, or nothing when it cannot be read (AError, when given, then says why): the exchange
// then reports it.
std::optional<std::string> ReadUpdateFile(const QString& Path, QString* AError = nullptr) {
  // An empty path gives nothing and leaves AError untouched, so a caller sees an empty reason.
  if (Path.isEmpty()) return std::nullopt;
  if (QFileInfo(Path).isDir()) {
    if (AError) *AError = QStringLiteral("it is a folder");
    return std::nullopt;
  }
  QFile File(Path);
  if (!File.open(QIODevice::ReadOnly)) {
    if (AError) *AError = File.errorString();
    return std::nullopt;
  }
  const QByteArray Bytes = File.readAll();
  // readAll has no error result of its own. Without this check a read that broke off halfway would
  // pass for the whole file.
  if (File.error() != QFileDevice::NoError) {
    if (AError) *AError = File.errorString();
    return std::nullopt;
  }
  // Built with an explicit length, so zero bytes inside the file do not cut it short.
  return std::string(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
}

// No layout manages these tabs, so the label has to be sized to its caption here. The parent owns
// the result, as it does with Panel and Button below.
QLabel* Label(QWidget* Parent, const char* Name, const QString& Caption, int X, int Y) {
  auto* label = new QLabel(Caption, Parent);
  label->setObjectName(QLatin1String(Name));
  label->move(X, Y);
  label->adjustSize();
  return label;
}

QLabel* Panel(QWidget* Parent, const char* Name, const QRect& Place, const QColor& Colour) {
  auto* panel = new QLabel(Parent);
  panel->setObjectName(QLatin1String(Name));
  panel->setGeometry(Place);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setAlignment(Qt::AlignCenter);
  // A QLabel does not paint its background by default; without this the Window colour set below
  // would not show.
  panel->setAutoFillBackground(true);
  QPalette palette = panel->palette();
  palette.setColor(QPalette::Window, Colour);
  // Black is fixed along with the light backgrounds, so that a dark desktop theme cannot put pale
  // text on them.
  palette.setColor(QPalette::WindowText, Qt::black);
  panel->setPalette(palette);
  return panel;
}

QPushButton* Button(QWidget* Parent, const char* Name, const QString& Caption, const QRect& Place) {
  auto* button = new QPushButton(Caption, Parent);
  button->setObjectName(QLatin1String(Name));
  button->setGeometry(Place);
  // Buttons in a QDialog are auto-default unless told otherwise, and Enter pressed elsewhere in
  // the window could then click one, starting an update for instance.
  button->setAutoDefault(false);
  return button;
}

// The switch has no default, which lets a compiler point out an enumerator added later; a value
// outside the enumeration gets a box without an icon.
QMessageBox::Icon BoxIcon(TBootL_Icon AIcon) {
  switch (AIcon) {
    case TBootL_Icon::Information:
      return QMessageBox::Information;
    case TBootL_Icon::Warning:
      return QMessageBox::Warning;
    case TBootL_Icon::Error:
      return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

// Builds the widgets first and calls FormCreate last, because the callbacks and RefreshControls
// use widgets of both tabs. FExchange is constructed from Timer_BootL, so the timer must stay
// declared before it in the class: it is then built earlier and destroyed later.
TForm_BootL::TForm_BootL(QWidget* AOwner) : QDialog(AOwner) {
  InstallAccessibility();
  setObjectName(QStringLiteral("Form_BootL"));
  setFixedSize(661, 450);
  setModal(true);
  setFont(SansFont(QStringLiteral("Tahoma"), 8));

  PageControl2 = new QTabWidget(this);
  PageControl2->setObjectName(QStringLiteral("PageControl2"));
  PageControl2->setGeometry(4, 4, 653, 262);
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
  PageControl2->addTab(TabSheet3, QStringLiteral("Boot-Loader"));
  // Not in the tab widget until service mode: a hidden tab is still on the accessibility bus.
  TabSheet_Config = new QWidget;
  TabSheet_Config->setObjectName(QStringLiteral("TabSheet_Config"));

  BuildBootLoaderTab();
  // Built even outside service mode: GridRows, SetGridRows and RefreshControls use the grid and
  // its buttons whether or not the page is in the window.
  BuildConfigTab();

  Memo_Log = new QPlainTextEdit(this);
  Memo_Log->setObjectName(QStringLiteral("Memo_Log"));
  Memo_Log->setGeometry(4, 272, 653, 174);
  Memo_Log->setReadOnly(true);
  Memo_Log->setFont(MonospaceFont(QStringLiteral("Consolas"), 9));
  Memo_Log->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo_Log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo_Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  NameControl(Memo_Log, QStringLiteral("Firmware update log"));
  Memo_Log->setTabChangesFocus(true);

  SetReadingOrder(PageControl2, {PageControl2->tabBar()});
  // Each tab column by column, then the log under the tabs.
  SetTabOrder({BitBtnOpenCrypt, BitBtn_Info, Edit_Crypt, BitBtn_Send, BitBtn_Cancel, Memo_Update, Memo_Log});

  Timer_BootL.setObjectName(QStringLiteral("Timer_BootL"));
  Timer_BootL.SetOnTick([this] { Timer_BootLTimer(); });
  // NowMs reads this clock, and elapsed() is undefined on a timer that was never started. It runs
  // for the window's lifetime, so only differences between readings mean something.
  FClock.start();

  FormCreate();
}

// While the page is in the tab widget it is deleted with it as a child, so deleting it here as
// well is limited to the other case.
TForm_BootL::~TForm_BootL() {
  // Out of service mode the page has no parent to delete it.
  if (PageControl2->indexOf(TabSheet_Config) < 0) delete TabSheet_Config;
}

void TForm_BootL::SetShowConfig(bool Value) {
  FShowConfig = Value;
  SyncConfigPage();
  RefreshControls();
}

// Compares the wanted state with the actual one (indexOf gives -1 for a page that is not in), so
// repeated calls change nothing. SetShowConfig and FormShow both rely on that.
void TForm_BootL::SyncConfigPage() {
  const int index = PageControl2->indexOf(TabSheet_Config);
  if (FShowConfig && index < 0) {
    PageControl2->addTab(TabSheet_Config, QStringLiteral("Config"));
    // The tab order is set again because Qt can chain only widgets of the same window, and the
    // grid and its buttons have just joined this one.
    SetTabOrder({BitBtnOpenCrypt, BitBtn_Info, Edit_Crypt, BitBtn_Send, BitBtn_Cancel, Memo_Update,
                 StringGrid_Config, BitBtn_ReadConf, BitBtn_SendConfig, Button_Now, BitBtn_FactoryReset,
                 Memo_Log});
  } else if (!FShowConfig && index >= 0) {
    // removeTab does not delete the page, so the grid keeps its values until service mode comes
    // back.
    PageControl2->removeTab(index);
    // Out of the window altogether: a page left in the tab widget's stack would still be reachable.
    TabSheet_Config->setParent(nullptr);
  }
}

// Suppose the device reported 1.0 and an update to 1.1 succeeded. A further report of 1.0 is
// dropped and the window keeps showing "1.1 (from the update file)"; a report of 1.1 ends that
// state and becomes the current version. The panel is not repainted here, it takes the text when
// the window is next shown or a file is opened.
void TForm_BootL::SetCurrentFirmwareVersion(const QString& Value) {
  // The same report as before the update: the device has not told its new version yet.
  if (!FUpdatedVersion.isEmpty() && Value == FVersionBeforeUpdate) return;
  FUpdatedVersion.clear();
  FCurrentFirmwareVersion = Value;
}

// Builds one unit record and hands it to the register. FRecording is cleared before the recorder
// check, so an exchange whose outcome has been handled cannot be recorded again, even when no
// recorder is set.
void TForm_BootL::Record(TUnitAction AAction, bool ASuccess, const std::string& AReason) {
  FRecording.reset();
  if (!FNewRecord || !FAddRecord) return;
  TUnitRecord record = FNewRecord(AAction);
  // Empty until a bootloader has announced itself; the record then keeps the identity FNewRecord
  // gave it.
  if (FBootInfo) SetUnitIdentity(record, *FBootInfo);
  // These members keep the values of the last started update, so they are copied only into a
  // record of that kind.
  if (AAction == uaFirmwareUpdate) {
    record.UpdateFile = FUpdateFile;
    record.UpdateVersion = FUpdateVersion;
    record.UpdateSha256 = FUpdateSha256;
  }
  record.Success = ASuccess;
  record.Reason = AReason;
  FAddRecord(record);
}

// The suffix tells the user that the version was taken from the file and not yet reported by the
// device.
QString TForm_BootL::ShownFirmwareVersion() const {
  if (FUpdatedVersion.isEmpty()) return FCurrentFirmwareVersion;
  return FUpdatedVersion + QStringLiteral(" (from the update file)");
}

void TForm_BootL::BuildBootLoaderTab() {
  QWidget* tab = TabSheet3;
  Label13 = Label(tab, "Label13", QStringLiteral("Current Firmware version:"), 10, 14);
  Panel_SW_old = Panel(tab, "Panel_SW_old", QRect(160, 10, 150, 22), kSkyBlue);
  Label12 = Label(tab, "Label12", QStringLiteral("Update Firmware version:"), 10, 44);
  Panel_SW_new = Panel(tab, "Panel_SW_new", QRect(160, 40, 150, 22), kLightGreen);
  QFont bold = Panel_SW_new->font();
  bold.setBold(true);
  Panel_SW_new->setFont(bold);

  BitBtnOpenCrypt =
      Button(tab, "BitBtnOpenCrypt", QStringLiteral("Open update file"), QRect(10, 74, 145, 25));
  BitBtn_Info = Button(tab, "BitBtn_Info", QStringLiteral("About update"), QRect(165, 74, 145, 25));
  Edit_Crypt = new QLineEdit(tab);
  Edit_Crypt->setObjectName(QStringLiteral("Edit_Crypt"));
  Edit_Crypt->setGeometry(10, 110, 300, 22);
  // Read-only, because About update and Start Update take their path from this field.
  // OpenUpdateFile fills it only after the checks, and Refused empties it.
  Edit_Crypt->setReadOnly(true);

  BitBtn_Send = Button(tab, "BitBtn_Send", QStringLiteral("Start Update"), QRect(10, 144, 145, 25));
  BitBtn_Cancel = Button(tab, "BitBtn_Cancel", QStringLiteral("Cancel"), QRect(165, 144, 145, 25));

  ProgressBar_Trans = new QProgressBar(tab);
  ProgressBar_Trans->setObjectName(QStringLiteral("ProgressBar_Trans"));
  ProgressBar_Trans->setGeometry(10, 184, 300, 18);
  ProgressBar_Trans->setRange(0, 1);
  ProgressBar_Trans->setValue(0);
  ProgressBar_Trans->setTextVisible(false);
  Label_Progress = new QLabel(tab);
  Label_Progress->setObjectName(QStringLiteral("Label_Progress"));
  Label_Progress->setGeometry(320, 182, 320, 22);

  Memo_Update = new QPlainTextEdit(tab);
  Memo_Update->setObjectName(QStringLiteral("Memo_Update"));
  Memo_Update->setGeometry(320, 10, 320, 160);
  Memo_Update->setReadOnly(true);
  Memo_Update->setFont(MonospaceFont(QStringLiteral("Consolas"), 8));
  Memo_Update->setLineWrapMode(QPlainTextEdit::NoWrap);
  NameControl(Memo_Update, QStringLiteral("About update"));
  Memo_Update->setTabChangesFocus(true);

  Label13->setBuddy(Panel_SW_old);
  MarkStatusText(Panel_SW_old, QStringLiteral("Current Firmware version"));
  Label12->setBuddy(Panel_SW_new);
  MarkStatusText(Panel_SW_new, QStringLiteral("Update Firmware version"));
  NameControl(Edit_Crypt, QStringLiteral("Update file"));
  NameControl(ProgressBar_Trans, QStringLiteral("Transfer progress"));
  MarkStatusText(Label_Progress, QStringLiteral("Transfer progress"));

  connect(BitBtnOpenCrypt, &QPushButton::clicked, this, &TForm_BootL::BitBtnOpenCryptClick);
  connect(BitBtn_Info, &QPushButton::clicked, this, &TForm_BootL::BitBtn_InfoClick);
  connect(BitBtn_Send, &QPushButton::clicked, this, &TForm_BootL::BitBtn_SendClick);
  connect(BitBtn_Cancel, &QPushButton::clicked, this, &TForm_BootL::BitBtn_CancelClick);
}

void TForm_BootL::BuildConfigTab() {
  QWidget* tab = TabSheet_Config;
  // The row count has to cover the size of TConfigRows: SetGridRows writes to an item in both
  // columns for each entry without testing for null.
  StringGrid_Config = new QTableWidget(6, 2, tab);
  StringGrid_Config->setObjectName(QStringLiteral("StringGrid_Config"));
  StringGrid_Config->move(10, 10);
  StringGrid_Config->horizontalHeader()->hide();
  StringGrid_Config->verticalHeader()->hide();
  StringGrid_Config->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  StringGrid_Config->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  NameControl(StringGrid_Config, QStringLiteral("Configuration"));
  // Arrow keys move between the cells; Tab leaves the grid for the buttons instead of circling in it.
  StringGrid_Config->setTabKeyNavigation(false);
  const QColor fixed = StringGrid_Config->palette().color(QPalette::Button);
  for (int row = 0; row < StringGrid_Config->rowCount(); ++row) {
    auto* label = new QTableWidgetItem;
    // Enabled but neither selectable nor editable, so the names in column 0 cannot be changed. The
    // items of column 1 keep the default flags and can be edited.
    label->setFlags(Qt::ItemIsEnabled);
    label->setBackground(fixed);
    StringGrid_Config->setItem(row, 0, label);
    StringGrid_Config->setItem(row, 1, new QTableWidgetItem);
  }

  BitBtn_ReadConf = Button(tab, "BitBtn_ReadConf", QStringLiteral("Read Config"), QRect(350, 10, 130, 25));
  BitBtn_SendConfig =
      Button(tab, "BitBtn_SendConfig", QStringLiteral("Config Kestavan"), QRect(350, 42, 130, 25));
  Button_Now = Button(tab, "Button_Now", QStringLiteral("Now"), QRect(350, 74, 130, 25));
  BitBtn_FactoryReset =
      Button(tab, "BitBtn_FactoryReset", QStringLiteral("Factory Reset"), QRect(350, 130, 130, 25));

  connect(BitBtn_ReadConf, &QPushButton::clicked, this, &TForm_BootL::BitBtn_ReadConfClick);
  connect(BitBtn_SendConfig, &QPushButton::clicked, this, &TForm_BootL::BitBtn_SendConfigClick);
  connect(Button_Now, &QPushButton::clicked, this, &TForm_BootL::Button_NowClick);
  connect(BitBtn_FactoryReset, &QPushButton::clicked, this, &TForm_BootL::BitBtn_FactoryResetClick);
}

// Connects the exchange to the window. The callbacks capture this, which holds because FExchange
// is a member and does not outlive the window. RefreshControls at the end sets the starting state:
// with no file open, Start Update is off.
void TForm_BootL::FormCreate() {
  FShowConfig = false;
  FExchange.SetOnLog([this](const std::string& ALine) { AddLog(ALine); });
  FExchange.SetOnMessage([this](const std::string& ACaption, const std::string& AText, TBootL_Icon AIcon) {
    ShowBox(ACaption, AText, AIcon);
  });
  FExchange.SetOnProgress([this](const TBootL_Progress& AProgress) { ShowProgress(AProgress); });
  FExchange.SetOnBootLoaderInfo([this](const TNMEA_BOOTL& AInfo) {
    UpdateBootLoaderInfo(AInfo.PartNo, AInfo.HW_Rev, AInfo.BL_Ver, AInfo.SW_Ver, AInfo.Date, AInfo.SNR);
    // Kept for Record, which puts this identity into later records.
    FBootInfo = AInfo;
    // The device's own word on its firmware replaces what the update file said.
    FUpdatedVersion.clear();
    FCurrentFirmwareVersion = FromDeviceText(AInfo.SW_Ver);
    Panel_SW_old->setText(ShownFirmwareVersion());
  });
  // Handles an outcome in three steps: the record of the running exchange, then a factory reset's
  // own record, then the version shown after a successful update. The steps are independent, so an
  // outcome that writes no record still reaches the later ones.
  FExchange.SetOnOutcome([this](TBootL_Outcome AOutcome) {
    if (FRecording) {
      const TUnitAction action = *FRecording;
      // With what the exchange knows of where it left the device.
      const auto failed = [&](const std::string& AWhy) {
        // Appends the exchange's remark on the device's state when there is one, so "Cancelled by
        // the user." is followed by a space and that remark, or stands alone.
        const std::string& leftOff = FExchange.LeftOff();
        Record(action, false, leftOff.empty() ? AWhy : AWhy + " " + leftOff);
      };
      switch (AOutcome) {
        case TBootL_Outcome::UpdateSucceeded:
        case TBootL_Outcome::ConfigSucceeded:
          Record(action, true, {});
          break;
        case TBootL_Outcome::ConfigNotConfirmed:
          Record(action, false, "The device did not take the configuration.");
          break;
        case TBootL_Outcome::DeviceError:
          failed("Data currupted - Cancel");
          break;
        case TBootL_Outcome::NoReply:
          failed("The bootloader does not answer - Cancel");
          break;
        case TBootL_Outcome::Cancelled:
          failed("Cancelled by the user.");
          break;
        case TBootL_Outcome::PortLost:
          failed("The connection was lost.");
          break;
        case TBootL_Outcome::UpdateUnconfirmed:
          failed("The device did not confirm the update before the next exchange began.");
          break;
        // The end of the transmission does not settle an update. FRecording stays set here, so the
        // confirmation or failure that follows still writes the record. The factory reset outcomes
        // are dealt with below.
        case TBootL_Outcome::TransmissionFinished:
        case TBootL_Outcome::FactoryResetConfirmed:
        case TBootL_Outcome::FactoryResetRefused:
          break;
      }
    }
    // A factory reset is recorded by its acknowledgement, whatever else runs.
    if (FFactoryResetRecorded == false && (AOutcome == TBootL_Outcome::FactoryResetConfirmed ||
                                           AOutcome == TBootL_Outcome::FactoryResetRefused)) {
      // Set before recording, so that a second acknowledgement or the timeout in
      // BitBtn_FactoryResetClick adds no further record.
      FFactoryResetRecorded = true;
      Record(uaFactoryReset, AOutcome == TBootL_Outcome::FactoryResetConfirmed,
             AOutcome == TBootL_Outcome::FactoryResetConfirmed ? std::string()
                                                               : "The device refused the factory reset.");
    }
    // A file without a version leaves the panel empty; the device's last reported version then
    // stays on display even after a successful update.
    if (AOutcome != TBootL_Outcome::UpdateSucceeded || Panel_SW_new->text().isEmpty()) return;
    // Remembers the old report so that SetCurrentFirmwareVersion can tell a stale one from a new
    // one.
    FVersionBeforeUpdate = FCurrentFirmwareVersion;
    FUpdatedVersion = Panel_SW_new->text();
    Panel_SW_old->setText(ShownFirmwareVersion());
  });
  RefreshControls();
}

void TForm_BootL::Attach(IDev_Communication* AObserver) {
  FCommunication = AObserver;
  FExchange.Attach(AObserver);
}

// A call for an observer other than the attached one is ignored, so it cannot detach the link in
// use.
void TForm_BootL::Remove(IDev_Communication* AObserver) {
  if (FCommunication != AObserver) return;
  FCommunication = nullptr;
  FExchange.Remove(AObserver);
}

void TForm_BootL::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Spontaneous events come from the window system, for example when a minimised window is
  // restored. They must not centre the window or run FormShow again.
  if (Event->spontaneous()) return;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    const QSize frame = frameGeometry().size();
    // move() places the frame, so half the frame size is subtracted from the centre. With an area
    // of 1920 by 1040 at the origin the centre is (959, 519), and a 670 by 480 frame goes to (624,
    // 279).
    move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
  }
  FormShow();
}

void TForm_BootL::hideEvent(QHideEvent* Event) {
  QDialog::hideEvent(Event);
  // The counterpart of showEvent: minimising the window does not give the routing of received
  // lines back.
  if (!Event->spontaneous()) FormClose();
}

// Prepares the window each time it is shown. The routing is taken before the port is checked; when
// the port is closed, the delayed reject() hides the window and FormClose returns the routing. The
// version, port state and key are passed on afresh, as they may have changed since the last time.
void TForm_BootL::FormShow() {
  SyncConfigPage();
  if (FCommunication) FCommunication->FirmwareUpdate(true);
  setWindowTitle(FProductName + QStringLiteral(" - Firmware Update"));
  Panel_SW_old->setText(ShownFirmwareVersion());
  FExchange.SetCOM_PortIsOpen(FCOM_PortIsOpen);
  FExchange.SetBootKey(ToDeviceText(BootloaderKey()));
  if (!FCOM_PortIsOpen) {
    // The dialog's own event loop has not started yet inside its show event; closing from there would
    // leave exec() waiting on a hidden window.
    QTimer::singleShot(0, this, [this] {
      // The window may have been hidden before the event loop got here; a box would then appear
      // for a window that is gone.
      if (!isVisible()) return;
      ShowBox("ERROR", "Could not open COM-Port for bootloader.", TBootL_Icon::Error);
      reject();
    });
    return;
  }
  // Starts from what the grid holds, so PrepareConfigGrid works on the existing values and not on
  // empty rows.
  TConfigRows rows = GridRows();
  PrepareConfigGrid(rows, Today());
  SetGridRows(rows);
  StringGrid_Config->setColumnWidth(0, 120);
  StringGrid_Config->setColumnWidth(1, 200);
  // The scroll bars are off, so the grid has to show everything: 120 + 200 + 4 = 324 pixels wide
  // and, with a row height of 30 for example, 6 * 30 + 10 = 190 high.
  StringGrid_Config->resize(120 + 200 + 4,
                            6 * StringGrid_Config->verticalHeader()->defaultSectionSize() + 10);
  RefreshControls();
}

// A running exchange goes on; only the routing of received lines returns to the main window.
void TForm_BootL::FormClose() {
  if (FCommunication) FCommunication->FirmwareUpdate(false);
}

// Reports of the exchange ------------------------------------------------------------------------------

void TForm_BootL::AddLog(const std::string& ALine) {
  Memo_Log->appendPlainText(FromDeviceText(ALine));
  if (FDrawNextLog) {
    // Cleared before the events run, so that a line logged from inside them does not start another
    // round. processEvents can also deliver clicks and timer ticks, so the state of the exchange
    // may have changed when it returns.
    FDrawNextLog = false;
    QCoreApplication::processEvents();
  }
}

// Shows a progress report as bar and text. BytesSent of 0 means that no transfer is moving: either
// one is about to start or one has just ended, and FLastSent tells the two apart.
void TForm_BootL::ShowProgress(const TBootL_Progress& AProgress) {
  // A 255-byte file gives a maximum of 0, which a progress bar shows as busy rather than as empty.
  ProgressBar_Trans->setRange(0, std::max<std::int32_t>(AProgress.Max, 1));
  // Resent blocks count again, so the position may pass the maximum.
  ProgressBar_Trans->setValue(std::clamp<std::int32_t>(AProgress.Position, 0, ProgressBar_Trans->maximum()));

  // After 4096 of 8192 bytes, a report with 0 sent shows "4096 of 8192 bytes sent" and clears
  // FLastSent. The next such report then takes the other branch and shows "0 of 8192 bytes", or
  // nothing when its total is 0.
  if (AProgress.BytesSent == 0) {
    FTransferClock.Reset();
    // An exchange that ended keeps saying how far it got.
    if (FLastSent > 0) {
      Label_Progress->setText(QStringLiteral("%1 of %2 bytes sent").arg(FLastSent).arg(FLastTotal));
    } else {
      Label_Progress->setText(
          AProgress.BytesTotal == 0 ? QString() : QStringLiteral("0 of %1 bytes").arg(AProgress.BytesTotal));
    }
    FLastSent = 0;
    return;
  }
  FLastSent = AProgress.BytesSent;
  FLastTotal = AProgress.BytesTotal;
  // The block is entered first, so that the text below already takes it into account.
  FTransferClock.BlockSent(NowMs(), AProgress.BytesSent);
  Label_Progress->setText(FromDeviceText(FTransferClock.Text(NowMs(), AProgress.BytesTotal)));
}

void TForm_BootL::ShowBox(const std::string& ACaption, const std::string& AText, TBootL_Icon AIcon) {
  QMessageBox box(BoxIcon(AIcon), FromDeviceText(ACaption), FromDeviceText(AText), QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("MessageBox"));
  // exec() runs its own event loop, in which ticks and received lines are still handled. The
  // exchange may therefore end while the box is open, which is why the controls are refreshed
  // afterwards.
  box.exec();
  RefreshControls();
}

// Derives the enabled state of the buttons from three facts: whether the exchange's timer is
// active, whether a checked file is open, and whether service mode is on. It keeps no state, so an
// extra call does no harm.
void TForm_BootL::RefreshControls() {
  // Disabled, not just guarded: a second press must not reach the device by mouse, key or assistive tool.
  const bool running = FExchange.TimerActive();
  BitBtn_Cancel->setEnabled(running);
  BitBtnOpenCrypt->setEnabled(!running);
  BitBtn_Info->setEnabled(!running);
  BitBtn_Send->setEnabled(!running && FUpdateFileOk);
  for (QPushButton* service : {BitBtn_ReadConf, BitBtn_SendConfig, Button_Now, BitBtn_FactoryReset})
    service->setEnabled(!running && FShowConfig);
}

void TForm_BootL::reject() {
  if (FExchange.Running()) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"),
                    QStringLiteral("The exchange with the bootloader is still running. Cancel it and close "
                                   "this window?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("MessageBox"));
    // No is both the default and the Escape answer, so a stray key press leaves the transfer
    // running.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) return;
    // Cancelled before the window hides, while the received lines are still routed here.
    BitBtn_CancelClick();
  }
  QDialog::reject();
}

// User actions -----------------------------------------------------------------------------------------

void TForm_BootL::BitBtnOpenCryptClick() {
  // Checked here as well as through the disabled button, because the handlers are public and can
  // be called without a click.
  if (ExchangeRunning()) return;
  QFileDialog* dialog = OpenDialog_QBC();
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
  OpenUpdateFile(dialog->selectedFiles().constFirst());
}

// The dialog is kept after its first use and belongs to this window, so it is deleted with it.
QFileDialog* TForm_BootL::OpenDialog_QBC() {
  if (!FOpenDialog_QBC) {
    FOpenDialog_QBC = new QFileDialog(this);
    FOpenDialog_QBC->setObjectName(QStringLiteral("OpenDialog_QBC"));
    FOpenDialog_QBC->setNameFilter(QStringLiteral("qbc (*.qbc)"));
    FOpenDialog_QBC->setFileMode(QFileDialog::ExistingFile);
    FOpenDialog_QBC->setAcceptMode(QFileDialog::AcceptOpen);
  }
  return FOpenDialog_QBC;
}

// Common end for a file that cannot be read or fails the checks: the reason goes to the log, and
// the path and flag are cleared. That comes before AboutUpdate, so Start Update is already
// disabled when the warning is raised.
void TForm_BootL::Refused(const QString& AWhy) {
  AddLog(ToDeviceText(AWhy));
  Edit_Crypt->clear();
  FUpdateFileOk = false;
  RefreshControls();
  // The one warning, with the words the exchange has for it.
  FExchange.AboutUpdate(std::nullopt);
}

// Reads the file, checks it and only then shows its path, header text and version. The checked
// contents are not kept: BitBtn_SendClick reads the file again from the path.
void TForm_BootL::OpenUpdateFile(const QString& Path) {
  if (ExchangeRunning()) return;
  Memo_Update->clear();
  // A version left from another file would pass for this one's.
  Panel_SW_new->clear();
  // Cleared before reading, so that a refused file cannot leave Start Update enabled by the one
  // before it.
  FUpdateFileOk = false;
  QString error;
  const std::optional<std::string> file = ReadUpdateFile(Path, &error);
  if (!file) {
    Refused(QStringLiteral("Cannot read %1: %2.").arg(Path, error));
    return;
  }
  // An empty problem text means that the file was accepted.
  if (const std::string problem = UpdateFileProblem(*file); !problem.empty()) {
    Refused(QStringLiteral("Not an update file: %1: %2.").arg(Path, FromDeviceText(problem)));
    return;
  }
  Edit_Crypt->setText(Path);
  Panel_SW_old->setText(ShownFirmwareVersion());
  const std::optional<TUpdateHeader> header = ScanUpdateHeader(*file);
  FUpdateFileOk = true;
  QString shown = FromDeviceText(header->Text);
  // The pairs go first: "a\r\nb\rc" becomes "a\nb\rc" and then "a\nb\nc". In the other order each
  // pair would turn into two line feeds and show an empty line.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  Memo_Update->setPlainText(shown);
  if (header->HasSWver) Panel_SW_new->setText(FromDeviceText(header->SWver));
  RefreshControls();
}

// With no path it gives the same warning as a refused file. Otherwise the whole check runs again,
// so a file that has since become unreadable also turns Start Update off.
void TForm_BootL::BitBtn_InfoClick() {
  if (ExchangeRunning()) return;
  if (Edit_Crypt->text().isEmpty()) {
    Memo_Update->clear();
    Panel_SW_new->clear();
    FExchange.AboutUpdate(std::nullopt);
    return;
  }
  // Read again: the file may have changed since it was opened.
  OpenUpdateFile(Edit_Crypt->text());
}

void TForm_BootL::BitBtn_SendClick() {
  if (ExchangeRunning() || !FUpdateFileOk) return;
  const QString path = Edit_Crypt->text();
  // Forgets the previous transfer, so that the first report with 0 bytes sent shows the new total
  // and not the old result.
  FLastSent = 0;
  FTransferClock.Reset();
  // The file may have vanished since it was checked. StartUpdate then receives no contents, and
  // version and hash stay empty.
  const std::optional<std::string> file = ReadUpdateFile(path);
  std::string version;
  std::string sha256;
  if (file) {
    const std::optional<TUpdateHeader> header = ScanUpdateHeader(*file);
    version = header ? header->SWver : std::string();
    // fromRawData does not copy, so the hash covers the same bytes that StartUpdate receives; file
    // outlives the call. The result is 64 hexadecimal digits.
    sha256 =
        QCryptographicHash::hash(QByteArray::fromRawData(file->data(), static_cast<qsizetype>(file->size())),
                                 QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
  }
  // Only once it has started: the start may end an update still waiting for its confirmation, whose
  // record names its own file.
  if (FExchange.StartUpdate(ToDeviceText(path), file)) {
    // Only the name is recorded: "/media/x.qbc" becomes "x.qbc".
    FUpdateFile = ToRecordText(QFileInfo(path).fileName());
    FUpdateVersion = std::move(version);
    FUpdateSha256 = std::move(sha256);
    FRecording = uaFirmwareUpdate;
  }
  RefreshControls();
}

void TForm_BootL::BitBtn_CancelClick() {
  FExchange.Cancel();
  RefreshControls();
}

void TForm_BootL::Timer_BootLTimer() {
  FExchange.Timer_BootLTimer();
  // Between blocks too, so that a silent bootloader shows as waiting rather than as a frozen estimate.
  if (FExchange.TimerActive() && FLastSent > 0)
    Label_Progress->setText(FromDeviceText(FTransferClock.Text(NowMs(), FLastTotal)));
  RefreshControls();
}

void TForm_BootL::Eval_BootL_Comm(void* /*Sender*/, const std::string& Data) {
  // Noted before the exchange sees the line, because its answer may be the next block, which
  // ShowProgress enters into the same clock.
  FTransferClock.Replied(NowMs());
  FDrawNextLog = true;
  FExchange.Eval_BootL_Comm(Data);
  // Cleared again for a line that led to no log entry; otherwise a later, unrelated entry would
  // trigger the drawing.
  FDrawNextLog = false;
  RefreshControls();
}

bool TForm_BootL::PortLost(const QString& Message) {
  // Lowered first, so that showing the window again reports the closed port and does not prepare
  // it for use.
  FCOM_PortIsOpen = false;
  const bool told = FExchange.PortLost(ToDeviceText(Message));
  RefreshControls();
  return told;
}

// Service configuration --------------------------------------------------------------------------------

std::string TForm_BootL::Today() {
  const QDate today = QDate::currentDate();
  return DateDDMMYY(today.year(), static_cast<unsigned>(today.month()), static_cast<unsigned>(today.day()));
}

// Reads the value column as device text; a cell without an item counts as empty.
TConfigRows TForm_BootL::GridRows() const {
  TConfigRows rows;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const QTableWidgetItem* item = StringGrid_Config->item(static_cast<int>(row), 1);
    rows[row] = item ? ToDeviceText(item->text()) : std::string();
  }
  return rows;
}

void TForm_BootL::SetGridRows(const TConfigRows& Rows) {
  QStringList labels;
  for (const std::string_view label : ConfigRowLabels) labels << FromDeviceText(std::string(label));
  // The label column shows the names; the hidden row header carries them too, so that a screen reader
  // announces a value with its row's name ("Serial-Number, SN000123").
  StringGrid_Config->setVerticalHeaderLabels(labels);
  for (std::size_t row = 0; row < Rows.size(); ++row) {
    StringGrid_Config->item(static_cast<int>(row), 0)
        ->setText(FromDeviceText(std::string(ConfigRowLabels[row])));
    StringGrid_Config->item(static_cast<int>(row), 1)->setText(FromDeviceText(Rows[row]));
  }
}

void TForm_BootL::UpdateBootLoaderInfo(const std::string& APartNo, const std::string& AHW_Rev,
                                       const std::string& ABL_Ver, const std::string& ASW_Ver,
                                       const std::string& ADate, const std::string& ASNR) {
  TConfigRows rows = GridRows();
  // Qualified, because the member of the same name hides the free function. The free function
  // edits the copied rows, which then go back into the grid.
  tidewren::UpdateBootLoaderInfo(rows, APartNo, AHW_Rev, ABL_Ver, ASW_Ver, ADate, ASNR);
  SetGridRows(rows);
}

// Service actions run only in service mode and never beside another exchange, whoever calls them.
bool TForm_BootL::ServiceActionAllowed() const {
  return FShowConfig && !ExchangeRunning();
}

void TForm_BootL::Button_NowClick() {
  if (!ServiceActionAllowed()) return;
  // Changes only the cell; nothing reaches the device until the configuration is sent.
  StringGrid_Config->item(cfgDate, 1)->setText(FromDeviceText(Today()));
}

void TForm_BootL::BitBtn_SendConfigClick() {
  if (!ServiceActionAllowed()) return;
  TConfigRows rows = GridRows();
  // Marked for recording only when the exchange has started, so a refused start leaves no identity
  // write waiting for an outcome.
  if (FExchange.SendConfig(rows)) FRecording = uaIdentityWrite;
  // Written back so that the grid shows the rows as they stand after SendConfig.
  SetGridRows(rows);
  RefreshControls();
}

void TForm_BootL::BitBtn_ReadConfClick() {
  if (!ServiceActionAllowed()) return;
  // FRecording is left alone, since reading the configuration makes no record.
  FExchange.ReadConfig();
}

void TForm_BootL::BitBtn_FactoryResetClick() {
  if (!ServiceActionAllowed()) return;
  // Opens the record for this reset before the command goes out, so that the acknowledgement finds
  // it open.
  FFactoryResetRecorded = false;
  FExchange.FactoryReset();
  // An acknowledgement that does not come is a failure on record too.
  QTimer::singleShot(kFactoryResetWaitMs, this, [this] {
    if (FFactoryResetRecorded || !FExchange.FactoryResetPending()) return;
    FExchange.ForgetFactoryReset();
    FFactoryResetRecorded = true;
    Record(uaFactoryReset, false, "The device did not confirm the factory reset.");
  });
}

}  // namespace tidewren
