#include "ui/UnitMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <QShowEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>

#include "codec/uQB.AIS_Codec.h"
#include "device/uQB.MmsiForm.h"
#include "link/uQB.WireText.h"
#include "platform/uQB.PortSystem.h"
#include "platform/uQB.SerialPort.h"
#include "records/uQB.ConfigFile.h"
#include "records/uQB.Fleet.h"
#include "records/uQB.RecordFormat.h"
#include "records/uQB.RecordStamp.h"
#include "register/uQB.RegisterServer.h"
#include "settings/uQB.Settings.h"
#include "ui/UnitAir.h"
#include "ui/UnitBootL.h"
#include "ui/UnitHistory.h"
#include "ui/UnitReport.h"
#include "ui/UnitReset.h"
#include "ui/UnitTerminal.h"
#include "ui/uQB.Accessibility.h"
#include "ui/uQB.AtoN_DataModul.h"
#include "ui/uQB.Fonts.h"
#include "ui/uQB.WindowPlace.h"

// Pictures are compiled into this static library; without an explicit reference the linker drops them.
static void InitPictures() {
  Q_INIT_RESOURCE(tidewren);
}

namespace tidewren {

QStringList ComPortListe;
std::int32_t NumberOfComs = 0;
std::int32_t ComTry = 0;
TFormMain* FormMain = nullptr;

namespace {

// The port table has room for this many ports.
constexpr qsizetype COM_PORTS_MAX = 255;

const QColor kLime(0, 255, 0);

// Limits what the user can type without cutting what a reply puts in the field: a 40-character name
// read from the device shows whole, as it came.
class TTypingLimit : public QValidator {
 public:
  TTypingLimit(int Length, QObject* Parent) : QValidator(Parent), FLength(Length) {}
  State validate(QString& Input, int& /*Pos*/) const override {
    return Input.size() > FLength ? Invalid : Acceptable;
  }

 private:
  int FLength;
};

void SetTypingLimit(QLineEdit* Edit, int Length) {
  Edit->setValidator(new TTypingLimit(Length, Edit));
}

// A sentence typed in the terminal goes out only on an open port with no read, write or update under
// way, whose replies it would mix with its own.
bool TerminalMaySend() {
  return FormMain && FormMain->VaComm_Std().IsOpen() && !FormMain->JobRunning() &&
         !(Form_BootL && Form_BootL->isVisible());
}

void TellTerminalSend() {
  if (FormTerminal) FormTerminal->SetSendAllowed(TerminalMaySend());
}

// The pictures are built into PNGs at twice the largest size they are shown, so scaling them down to the
// screen's pixels here keeps them sharp at any scale up to 200 %.
QPixmap PicturePixmap(const QString& Resource, const QSize& Size, bool KeepAspect = false) {
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  const QSize pixels = Size * ratio;
  QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  const QImage picture(Resource);
  if (!picture.isNull()) {
    const QImage scaled = picture.scaled(pixels, KeepAspect ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation);
    QPainter painter(&canvas);
    painter.drawImage(QPoint((pixels.width() - scaled.width()) / 2, (pixels.height() - scaled.height()) / 2),
                      scaled);
  }
  QPixmap pixmap = QPixmap::fromImage(std::move(canvas));
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

QToolButton* SpeedButton(QWidget* Parent, const char* Name, const QString& Picture, int X, int Y) {
  auto* button = new QToolButton(Parent);
  button->setObjectName(QLatin1String(Name));
  button->setGeometry(X, Y, 23, 22);
  button->setAutoRaise(true);
  button->setIcon(QIcon(PicturePixmap(Picture, QSize(23, 22))));
  button->setIconSize(QSize(23, 22));
  button->setEnabled(false);
  // These buttons are drawn on their group's background, under the fields: where one lies on a list
  // box, the list box covers it.
  button->lower();
  return button;
}

QLabel* Label(QWidget* Parent, const char* Name, const QString& Caption, int X, int Y) {
  auto* label = new QLabel(Caption, Parent);
  label->setObjectName(QLatin1String(Name));
  label->move(X, Y);
  label->adjustSize();
  return label;
}

QComboBox* DropDown(QWidget* Parent, const char* Name, int X, int Y, int W, int H) {
  auto* box = new QComboBox(Parent);
  box->setObjectName(QLatin1String(Name));
  box->setGeometry(X, Y, W, H);
  box->setEditable(true);
  // Typing selects nothing and adds no entry; the selected position is the entry the text matches.
  box->setInsertPolicy(QComboBox::NoInsert);
  return box;
}

// The entry the box shows, as a list box with an edit field has it: -1 when the text matches none.
std::int32_t SelectedPosition(const QComboBox* Box) {
  return static_cast<std::int32_t>(
      Box->findText(Box->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void SelectPosition(QComboBox* Box, int Position) {
  Box->setCurrentIndex(Position);
  if (Position < 0) Box->setEditText(QString());
}

void SetBusyCursor() {
  if (!QApplication::overrideCursor()) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void SetNormalCursor() {
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void CentreOnScreen(QWidget* Window) {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    const QSize frame = Window->frameGeometry().size();
    Window->move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
  }
}

// What the MMSI field's text is, as the label beside it says: nothing until it holds a number.
QString MMSIFormShown(const QString& AText) {
  const QString digits = AText.trimmed();
  bool number = !digits.isEmpty();
  for (const QChar c : digits) number = number && c >= QLatin1Char('0') && c <= QLatin1Char('9');
  if (!number) return {};
  // Ten digits and more (a pasted text, a record's) are of no form: 1000000000 says so.
  const qulonglong mmsi = std::min(digits.toULongLong(), qulonglong{1000000000});
  return QString::fromStdString(MMSIDescription(static_cast<std::uint32_t>(mmsi)));
}

// A question before a write: No, the default, sends nothing.
bool WriteAnyway(QWidget* Parent, const QString& AWhy, const QString& AQuestion) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), AWhy + QStringLiteral("\n\n") + AQuestion,
                  QMessageBox::Yes | QMessageBox::No, Parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace

void ShowMessage(QWidget* Parent, const QString& Caption, const QString& Text, QMessageBox::Icon Icon) {
  QMessageBox box(Icon, Caption, Text, QMessageBox::Ok, Parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.exec();
}

TShape::TShape(QWidget* Parent) : QWidget(Parent) {
  // Tab only: a click gives no focus, so a mouse user never sees the area.
  setFocusPolicy(Qt::TabFocus);
}

void TShape::mousePressEvent(QMouseEvent* /*Event*/) {
  emit MouseDown();
}

void TShape::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A held key would open the dialog again each time it is closed.
      if (!Event->isAutoRepeat()) emit MouseDown();
      return;
    default:
      QWidget::keyPressEvent(Event);
  }
}

void TShape::paintEvent(QPaintEvent* /*Event*/) {
  if (!hasFocus()) return;
  QStylePainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  // Only Tab or an assistive tool can give it focus; in both cases the frame is the one sign of it.
  option.state |= QStyle::State_KeyboardFocusChange;
  option.backgroundColor = palette().color(QPalette::Window);
  painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

TFormMain::TFormMain(QWidget* AOwner) : QMainWindow(AOwner) {
  InitPictures();
  InstallAccessibility();
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(QStringLiteral("Tidewren (AIS-AtoN - Type 1)"));
  setWindowIcon(QIcon(PicturePixmap(QStringLiteral(":/pictures/type.png"), QSize(23, 22))));
  setFont(SansFont(QStringLiteral("Tahoma"), 8));

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setFixedSize(774, 494);
  setCentralWidget(PageControl1);
  TabSheet_Static = new QWidget;
  TabSheet_Static->setObjectName(QStringLiteral("TabSheet_Static"));
  PageControl1->addTab(TabSheet_Static, QStringLiteral("Static data"));

  BuildConnectGroup();
  BuildStaticGroup();
  BuildHowToConnectGroup();
  BuildMenu();
  // Read, and tabbed through, as the eye takes the page in: the left column's groups, then "How to
  // connect" and the warning under it; within a group, column by column, so the fields come before the
  // button beside them that acts on them.
  SetReadingOrder(GroupBox_Connect,
                  {Label1, ComboBox_Port, BitBtn_Connect, BitBtn_Disconnect, Panel_Connect, Label68,
                   Edit_AdminID, SpeedButton_Admin, Label75, Edit_ProgDate, ProgressBar_Connect});
  SetReadingOrder(GroupBox_Static, {Label67,
                                    Edit_MMSI,
                                    Label_MMSIForm,
                                    Label2,
                                    Edit_Name,
                                    Label5,
                                    ComboBox_Type,
                                    Label_RR_PA,
                                    ComboBox_Interval,
                                    Label_StartMin,
                                    ComboBox_UTC_Minute,
                                    Label_FATDMA_Slot,
                                    Edit_FATDMA_Slot,
                                    SpeedButton_ShipName,
                                    SpeedButton_Destination,
                                    SpeedButton_Type,
                                    BitBtn_Save,
                                    Label_AkkuCap,
                                    Image_Accu_0,
                                    Image_Accu_025,
                                    Image_Accu_050,
                                    Image_Accu_075,
                                    Image_Accu_100});
  SetReadingOrder(TabSheet_Static, {GroupBox_Connect, GroupBox_Static, GroupBox1, Memo_Rules});
  SetReadingOrder(PageControl1, {PageControl1->tabBar()});
  SetTabOrder({ComboBox_Port, BitBtn_Connect, BitBtn_Disconnect, Edit_AdminID, Edit_ProgDate, Edit_MMSI,
               Edit_Name, ComboBox_Type, ComboBox_Interval, ComboBox_UTC_Minute, Edit_FATDMA_Slot,
               BitBtn_Save, Shape_PassWord, Shape_Debug, Memo_Rules});
  FormCreate();
}

TFormMain::~TFormMain() {
  FLink.Close();
  FAtoN_DeviceScan.Remove(this);
  TAtoN::Release();
}

void TFormMain::BuildConnectGroup() {
  GroupBox_Connect = new QGroupBox(QStringLiteral("Connection and Status"), TabSheet_Static);
  GroupBox_Connect->setObjectName(QStringLiteral("GroupBox_Connect"));
  GroupBox_Connect->setGeometry(8, 8, 361, 171);
  QWidget* group = GroupBox_Connect;

  Label1 = Label(group, "Label1", QStringLiteral("Select serial COM port:"), 16, 24);

  ComboBox_Port = DropDown(group, "ComboBox_Port", 15, 43, 145, 21);
  ComboBox_Port->setEditText(QStringLiteral("Select COM-Port"));
  ComboBox_Port->lineEdit()->setPlaceholderText(QStringLiteral("Select COM-Port"));
  ComboBox_Port->installEventFilter(this);

  BitBtn_Connect = new QPushButton(QStringLiteral("Connect"), group);
  BitBtn_Connect->setObjectName(QStringLiteral("BitBtn_Connect"));
  BitBtn_Connect->setGeometry(197, 12, 75, 25);
  BitBtn_Disconnect = new QPushButton(QStringLiteral("Disconnect"), group);
  BitBtn_Disconnect->setObjectName(QStringLiteral("BitBtn_Disconnect"));
  BitBtn_Disconnect->setGeometry(277, 12, 75, 25);
  BitBtn_Disconnect->setEnabled(false);

  Panel_Connect = new QLabel(QStringLiteral("Disconnected"), group);
  Panel_Connect->setObjectName(QStringLiteral("Panel_Connect"));
  Panel_Connect->setGeometry(166, 40, 186, 25);
  Panel_Connect->setFont(SansFont(QStringLiteral("MS Sans Serif"), 8));
  Panel_Connect->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel_Connect->setAlignment(Qt::AlignCenter);
  Panel_Connect->setAutoFillBackground(true);

  Label68 = Label(group, "Label68", QStringLiteral("Administrator ID : "), 18, 82);
  Edit_AdminID = new QLineEdit(group);
  Edit_AdminID->setObjectName(QStringLiteral("Edit_AdminID"));
  Edit_AdminID->setGeometry(105, 79, 176, 21);
  Edit_AdminID->setReadOnly(true);

  Label75 = Label(group, "Label75", QStringLiteral("Date :"), 68, 105);
  Edit_ProgDate = new QLineEdit(group);
  Edit_ProgDate->setObjectName(QStringLiteral("Edit_ProgDate"));
  Edit_ProgDate->setGeometry(105, 102, 176, 21);
  Edit_ProgDate->setReadOnly(true);

  ProgressBar_Connect = new QProgressBar(group);
  ProgressBar_Connect->setObjectName(QStringLiteral("ProgressBar_Connect"));
  ProgressBar_Connect->setGeometry(30, 136, 301, 17);
  ProgressBar_Connect->setRange(0, 30);
  ProgressBar_Connect->setValue(0);
  ProgressBar_Connect->setTextVisible(false);

  SpeedButton_Admin =
      SpeedButton(group, "SpeedButton_Admin", QStringLiteral(":/pictures/admin.png"), 308, 91);

  NameAfterLabel(ComboBox_Port, Label1);
  MarkStatusText(Panel_Connect, QStringLiteral("Connection state"));
  NameAfterLabel(Edit_AdminID, Label68);
  NameAfterLabel(Edit_ProgDate, Label75);
  NameControl(ProgressBar_Connect, QStringLiteral("Connection progress"));
  NameControl(SpeedButton_Admin, QStringLiteral("Administrator"));

  connect(BitBtn_Connect, &QPushButton::clicked, this, &TFormMain::BitBtn_ConnectClick);
  connect(BitBtn_Disconnect, &QPushButton::clicked, this, &TFormMain::BitBtn_DisconnectClick);
}

void TFormMain::BuildStaticGroup() {
  GroupBox_Static = new QGroupBox(QStringLiteral("Set Static Data (AIS Message 21)"), TabSheet_Static);
  GroupBox_Static->setObjectName(QStringLiteral("GroupBox_Static"));
  GroupBox_Static->setGeometry(8, 185, 361, 268);
  QWidget* group = GroupBox_Static;

  Label67 = Label(group, "Label67", QStringLiteral("MMSI :"), 15, 25);
  Edit_MMSI = new QLineEdit(group);
  Edit_MMSI->setObjectName(QStringLiteral("Edit_MMSI"));
  Edit_MMSI->setGeometry(15, 39, 137, 21);
  SetTypingLimit(Edit_MMSI, 9);
  // Typed or read, the MMSI says what kind of station and which country it belongs to.
  Label_MMSIForm = new QLabel(group);
  Label_MMSIForm->setObjectName(QStringLiteral("Label_MMSIForm"));
  Label_MMSIForm->setGeometry(157, 22, 104, 42);
  Label_MMSIForm->setWordWrap(true);
  connect(Edit_MMSI, &QLineEdit::textChanged, Label_MMSIForm, [this](const QString& AText) {
    Label_MMSIForm->setText(MMSIFormShown(AText));
    Label_MMSIForm->setToolTip(Label_MMSIForm->text());
  });

  Label2 = Label(group, "Label2", QStringLiteral("Name :"), 15, 65);
  Edit_Name = new QLineEdit(group);
  Edit_Name->setObjectName(QStringLiteral("Edit_Name"));
  Edit_Name->setGeometry(15, 78, 332, 21);
  SetTypingLimit(Edit_Name, static_cast<int>(ATON_NAME_MAX));

  Label5 = Label(group, "Label5", QStringLiteral("Type:"), 15, 105);
  ComboBox_Type = DropDown(group, "ComboBox_Type", 15, 118, 332, 21);

  Label_RR_PA = Label(group, "Label_RR_PA", QStringLiteral("Reporting Interval :"), 15, 145);
  ComboBox_Interval = DropDown(group, "ComboBox_Interval", 15, 158, 95, 21);
  for (const std::int32_t minutes : REPORTING_INTERVAL_MINUTES)
    ComboBox_Interval->addItem(QStringLiteral("%1 min").arg(minutes));
  SelectPosition(ComboBox_Interval, -1);

  Label_StartMin = Label(group, "Label_StartMin", QStringLiteral("UTC-Minute (Start):"), 15, 185);
  ComboBox_UTC_Minute = DropDown(group, "ComboBox_UTC_Minute", 15, 198, 95, 21);
  for (const std::int32_t minute : UTC_START_MINUTES) ComboBox_UTC_Minute->addItem(QString::number(minute));
  SelectPosition(ComboBox_UTC_Minute, -1);

  Label_FATDMA_Slot = Label(group, "Label_FATDMA_Slot", QStringLiteral("FATDMA-Slot:"), 15, 225);
  Edit_FATDMA_Slot = new QLineEdit(group);
  Edit_FATDMA_Slot->setObjectName(QStringLiteral("Edit_FATDMA_Slot"));
  Edit_FATDMA_Slot->setGeometry(15, 238, 95, 21);

  // The caption wraps at its blank onto two lines, as the narrow button needs.
  BitBtn_Save = new QPushButton(QStringLiteral("Save to\nDevice"), group);
  BitBtn_Save->setObjectName(QStringLiteral("BitBtn_Save"));
  BitBtn_Save->setGeometry(265, 20, 82, 40);

  Label_AkkuCap = new QLabel(group);
  Label_AkkuCap->setObjectName(QStringLiteral("Label_AkkuCap"));
  Label_AkkuCap->setGeometry(277, 153, 80, 15);

  const char* names[] = {"Image_Accu_0", "Image_Accu_025", "Image_Accu_050", "Image_Accu_075",
                         "Image_Accu_100"};
  for (std::size_t i = 0; i < FAccuImages.size(); ++i) {
    auto* image = new QLabel(group);
    image->setObjectName(QLatin1String(names[i]));
    image->setGeometry(265, 170, 82, 89);
    // Drawn when a read first shows it (ShowAccuImage): hidden until then, and most runs show one.
    image->setScaledContents(true);
    image->hide();
    FAccuImages[i] = image;
  }
  Image_Accu_0 = FAccuImages[0];
  Image_Accu_025 = FAccuImages[1];
  Image_Accu_050 = FAccuImages[2];
  Image_Accu_075 = FAccuImages[3];
  Image_Accu_100 = FAccuImages[4];

  SpeedButton_ShipName =
      SpeedButton(group, "SpeedButton_ShipName", QStringLiteral(":/pictures/shipname.png"), 234, 125);
  SpeedButton_Type = SpeedButton(group, "SpeedButton_Type", QStringLiteral(":/pictures/type.png"), 234, 214);
  SpeedButton_Destination =
      SpeedButton(group, "SpeedButton_Destination", QStringLiteral(":/pictures/destination.png"), 234, 168);

  NameAfterLabel(Edit_MMSI, Label67);
  NameAfterLabel(Edit_Name, Label2);
  NameAfterLabel(ComboBox_Type, Label5);
  NameAfterLabel(ComboBox_Interval, Label_RR_PA);
  NameAfterLabel(ComboBox_UTC_Minute, Label_StartMin);
  NameAfterLabel(Edit_FATDMA_Slot, Label_FATDMA_Slot);
  // The caption's line break is only for the narrow button.
  NameControl(BitBtn_Save, QStringLiteral("Save to Device"));
  MarkStatusText(Label_AkkuCap, QStringLiteral("Battery"));
  MarkStatusText(Label_MMSIForm, QStringLiteral("MMSI form"));
  for (QLabel* image : FAccuImages) NameControl(image, QStringLiteral("Battery"));
  NameControl(SpeedButton_ShipName, QStringLiteral("Ship name"));
  NameControl(SpeedButton_Type, QStringLiteral("AtoN type"));
  NameControl(SpeedButton_Destination, QStringLiteral("Destination"));

  connect(BitBtn_Save, &QPushButton::clicked, this, &TFormMain::BitBtn_SaveClick);

  Memo_Rules = new QPlainTextEdit(TabSheet_Static);
  Memo_Rules->setObjectName(QStringLiteral("Memo_Rules"));
  Memo_Rules->setGeometry(384, 294, 369, 159);
  Memo_Rules->setFont(SansFont(QStringLiteral("Tahoma"), 12));
  QPalette palette = Memo_Rules->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
  palette.setColor(QPalette::Text, palette.color(QPalette::ToolTipText));
  Memo_Rules->setPalette(palette);
  Memo_Rules->setReadOnly(true);
  NameControl(Memo_Rules, QStringLiteral("Warning"));
  Memo_Rules->setTabChangesFocus(true);
}

void TFormMain::BuildHowToConnectGroup() {
  GroupBox1 = new QGroupBox(QStringLiteral("How to connect"), TabSheet_Static);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(384, 8, 369, 275);

  Panel1 = new QLabel(GroupBox1);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(7, 16, 355, 249);
  Panel1->setAutoFillBackground(true);
  QPalette white = Panel1->palette();
  white.setColor(QPalette::Window, Qt::white);
  Panel1->setPalette(white);

  Image2 = new QLabel(Panel1);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setGeometry(0, 5, 355, 249);
  Image2->setAlignment(Qt::AlignCenter);
  Image2->setPixmap(PicturePixmap(QStringLiteral(":/pictures/connection.png"), QSize(355, 249), true));

  Shape_PassWord = new TShape(Panel1);
  Shape_PassWord->setObjectName(QStringLiteral("Shape_PassWord"));
  Shape_PassWord->setGeometry(40, 24, 97, 89);
  Shape_Debug = new TShape(Panel1);
  Shape_Debug->setObjectName(QStringLiteral("Shape_Debug"));
  Shape_Debug->setGeometry(208, 32, 65, 65);

  MarkPane(Panel1);
  NameControl(Image2, QStringLiteral("Transponder connected to the PC, RS-232, 19200 8N1"));
  // The words drawn into the picture, for whoever cannot see it.
  Image2->setAccessibleDescription(QStringLiteral(
      "Connect the transponder's serial port to a COM port of the PC, choose the port and press "
      "\"Connect\"."));
  // Over the transponder and over the PC in the picture.
  MarkHotSpot(Shape_PassWord, QStringLiteral("Service access"));
  MarkHotSpot(Shape_Debug, QStringLiteral("NMEA terminal"));

  connect(Shape_PassWord, &TShape::MouseDown, this, &TFormMain::Shape_PassWordMouseDown);
  connect(Shape_Debug, &TShape::MouseDown, this, &TFormMain::Shape_DebugMouseDown);
}

void TFormMain::BuildMenu() {
  MenuItem_File = menuBar()->addMenu(QStringLiteral("File"));
  MenuItem_File->setObjectName(QStringLiteral("MenuItem_File"));
  Update1 = MenuItem_File->addAction(QStringLiteral("Update"));
  Update1->setObjectName(QStringLiteral("Update1"));
  DevInfo = MenuItem_File->addAction(QStringLiteral("Device Info"));
  DevInfo->setObjectName(QStringLiteral("DevInfo"));
  MenuItem_File->addSeparator();
  UnitHistory = MenuItem_File->addAction(QStringLiteral("Unit history…"));
  UnitHistory->setObjectName(QStringLiteral("UnitHistory"));
  ServiceReport = MenuItem_File->addAction(QStringLiteral("Service report…"));
  ServiceReport->setObjectName(QStringLiteral("ServiceReport"));
  ServiceReport->setEnabled(false);
  AirView = MenuItem_File->addAction(QStringLiteral("On the air…"));
  AirView->setObjectName(QStringLiteral("AirView"));
  RegisterServerAction = MenuItem_File->addAction(QStringLiteral("Register server…"));
  RegisterServerAction->setObjectName(QStringLiteral("RegisterServer"));
  SaveConfig = MenuItem_File->addAction(QStringLiteral("Save configuration…"));
  SaveConfig->setObjectName(QStringLiteral("SaveConfig"));
  OpenConfig = MenuItem_File->addAction(QStringLiteral("Open configuration…"));
  OpenConfig->setObjectName(QStringLiteral("OpenConfig"));
  MenuItem_File->addSeparator();
  Exit1 = MenuItem_File->addAction(QStringLiteral("Exit"));
  Exit1->setObjectName(QStringLiteral("Exit1"));
  MenuItem_Help = menuBar()->addMenu(QStringLiteral("Help"));
  MenuItem_Help->setObjectName(QStringLiteral("MenuItem_Help"));
  UsersGuide = MenuItem_Help->addAction(QStringLiteral("User's guide"));
  UsersGuide->setObjectName(QStringLiteral("UsersGuide"));
  About = MenuItem_Help->addAction(QStringLiteral("About Tidewren"));
  About->setObjectName(QStringLiteral("About"));
  connect(UsersGuide, &QAction::triggered, this, &TFormMain::UsersGuideClick);
  connect(About, &QAction::triggered, this, &TFormMain::AboutClick);

  connect(Update1, &QAction::triggered, this, &TFormMain::Update1Click);
  connect(DevInfo, &QAction::triggered, this, &TFormMain::DevInfoClick);
  connect(UnitHistory, &QAction::triggered, this, &TFormMain::UnitHistoryClick);
  connect(AirView, &QAction::triggered, this, &TFormMain::AirViewClick);
  connect(ServiceReport, &QAction::triggered, this, &TFormMain::ServiceReportClick);
  connect(RegisterServerAction, &QAction::triggered, this, &TFormMain::RegisterServerClick);
  connect(SaveConfig, &QAction::triggered, this, &TFormMain::SaveConfigClick);
  connect(OpenConfig, &QAction::triggered, this, &TFormMain::OpenConfigClick);
  connect(Exit1, &QAction::triggered, this, &TFormMain::Exit1Click);
}

void TFormMain::FormCreate() {
  FAtoN_DeviceScan.Attach(this);
  FLink.FirmwareUpdate(false);

  FLink.SetOnEcho([](const std::string& Text) {
    if (FormTerminal) FormTerminal->AddLinkText(FromDeviceText(Text));
  });
  FLink.SetOnLine([this](const std::string& Line) { VaCapture_StdMessage(Line); });
  FLink.SetOnFirmwareLine([this](const std::string& Line) {
    if (Form_BootL) Form_BootL->Eval_BootL_Comm(this, Line);
  });
  FLink.SetOnTimeOut([this] { Timer_ScanTimer(); });
  FLink.SetOnPortLost([this](const QString& Message) { PortLost(Message); });
  FPortWatch.SetMayOpen([this] { return MayReconnect(); });
  FPortWatch.SetOpen([this](const QString& Path) { return Reconnect(Path); });

  using namespace std::placeholders;
  FAtoN_DeviceScan.SetOnFinish(std::bind(&TFormMain::AtoNOnFinished, this, _1, _2));
  FAtoN_DeviceScan.SetOnResAID(std::bind(&TFormMain::AtoNOnAID, this, _1, _2));
  FAtoN_DeviceScan.SetOnResACF(std::bind(&TFormMain::AtoNOnACF, this, _1, _2));
  FAtoN_DeviceScan.SetOnResACG(std::bind(&TFormMain::AtoNOnACG, this, _1, _2));
  FAtoN_DeviceScan.SetOnResCBR(std::bind(&TFormMain::AtoNOnCBR, this, _1, _2, _3, _4, _5, _6, _7));
  FAtoN_DeviceScan.SetOnResACCU(std::bind(&TFormMain::AtoNOnAccu, this, _1, _2, _3));
  FAtoN_DeviceScan.SetOnResVER(std::bind(&TFormMain::AtoNOnVER, this, _1, _2));
  FAtoN_DeviceScan.SetOnResVER2(std::bind(&TFormMain::AtoNOnVER2, this, _1, _2, _3, _4, _5, _6));
  FWriteCheck.SetOnResult([this](const TWriteResult& AResult) { WriteChecked(AResult); });

  FSuper_User = false;
  SetDisconnected();
  StartRegisterSync();
}

void TFormMain::SetExtraPorts(const QStringList& Paths) {
  FExtraPorts = Paths;
  ComboBox_Port->clear();
  ComPortListe.clear();
  for (const QString& path : FExtraPorts) {
    if (ComPortListe.size() >= COM_PORTS_MAX) break;
    ComboBox_Port->addItem(path);
    ComboBox_Port->setItemData(ComboBox_Port->count() - 1, path, Qt::ToolTipRole);
    ComPortListe.append(path);
  }
  NumberOfComs = static_cast<std::int32_t>(ComPortListe.size());
  ComTry = 0;
  // The first port named is the one meant; it is chosen already.
  SelectPosition(ComboBox_Port, FExtraPorts.isEmpty() ? -1 : 0);
  if (FExtraPorts.isEmpty()) ComboBox_Port->setEditText(QStringLiteral("Select COM-Port"));
}

void TFormMain::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  // A window restored from the task bar is shown again too; that is not the form being shown.
  if (!Event->spontaneous()) FormShow();
}

void TFormMain::FormShow() {
  const QString type_text = ComboBox_Type->currentText();
  ComboBox_Type->clear();
  if (DataModule_AtoN) {
    ComboBox_Type->addItems(DataModule_AtoN->AtoN_TypList());
    Memo_Rules->setPlainText(DataModule_AtoN->AtoN_Warning());
  }
  SelectPosition(ComboBox_Type, ComboBox_Type->findText(type_text));
  if (Form_BootL) {
    Form_BootL->Attach(this);
    Form_BootL->SetRecorder([this](TUnitAction AAction) { return NewRecord(AAction); },
                            [this](const TUnitRecord& ARecord) { AddRecord(ARecord); });
  }
  if (FormReset) {
    connect(FormReset, &TFormReset::ServiceAccessGranted, this, &TFormMain::ServiceAccessGranted,
            Qt::UniqueConnection);
  }
  if (FormAir) {
    FormAir->SetRecorder([this](TUnitAction AAction) { return NewRecord(AAction); },
                         [this](const TUnitRecord& ARecord) { AddRecord(ARecord); });
    connect(FormAir, &TFormAir::WaitChanged, this, &TFormMain::FormAir_WaitChanged, Qt::UniqueConnection);
  }
  CentreOnScreen(this);
}

void TFormMain::closeEvent(QCloseEvent* Event) {
  // The terminal is a window of its own; the run ends with the main window, so it goes too.
  if (FormTerminal) FormTerminal->hide();
  if (FormAir) FormAir->hide();
  QMainWindow::closeEvent(Event);
}

bool TFormMain::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::FocusIn && Watched == ComboBox_Port) {
    // The window getting active again, or the box's own list closing, is not entering the box: a
    // scan then would throw away the port just chosen.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(Event)->reason();
    // Tabbing through the window passes the box on the way to Connect: the scan then keeps the port
    // chosen, as long as it is still there. A click into the box starts a choice afresh.
    const bool keyboard =
        reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) ComboBox_PortEnter(keyboard);
  }
  return QMainWindow::eventFilter(Watched, Event);
}

// IDev_Communication -------------------------------------------------------------------------------

void TFormMain::SendToDevice(const std::string& AData) {
  FLink.SendToDevice(AData);
}

void TFormMain::SendTextToDevice(const std::string& AData) {
  FLink.SendTextToDevice(AData);
}

void TFormMain::SendBufToDevice(const void* Buf, std::int32_t Count) {
  FLink.SendBufToDevice(Buf, Count);
}

void TFormMain::StopTimeOut() {
  FLink.StopTimeOut();
}

void TFormMain::StartTimeOut(std::int32_t AInterval) {
  FLink.StartTimeOut(AInterval);
}

void TFormMain::FirmwareUpdate(bool AStarted) {
  FLink.FirmwareUpdate(AStarted);
}

// Serial link ---------------------------------------------------------------------------------------

void TFormMain::ComboBox_PortEnter(bool AKeepChoice) {
  if (FLink.IsOpen()) return;
  const QString chosen = AKeepChoice ? ChosenPort() : QString();
  const QString typed = ComboBox_Port->currentText();
  Panel_Connect->setText(QStringLiteral("Scanning for COM-Ports. Wait..."));
  QCoreApplication::processEvents();
  SetBusyCursor();
  StartPortScan();
  if (!chosen.isEmpty()) {
    const qsizetype index = ComPortListe.indexOf(chosen);
    if (index >= 0) {
      SelectPosition(ComboBox_Port, static_cast<int>(index));
    } else if (!TypedPortName(typed).isEmpty()) {
      ComboBox_Port->setEditText(typed);  // a port typed in, not listed but still there
    }
  }
  // An empty scan leaves nothing to wait for either.
  SetNormalCursor();
  Panel_Connect->setText(FPortWatch.Watching() ? QStringLiteral("Waiting for the port...")
                                               : QStringLiteral("Disconnected"));
}

bool TFormMain::StartPortScan() {
  FLink.Close();
  NumberOfComs = 0;
  ComboBox_Port->clear();
  ComPortListe.clear();

  auto add = [this](const QString& Entry, const QString& Path, const QString& Tip) {
    if (ComPortListe.size() >= COM_PORTS_MAX || ComPortListe.contains(Path)) return;
    ComboBox_Port->addItem(Entry);
    ComboBox_Port->setItemData(ComboBox_Port->count() - 1, Tip, Qt::ToolTipRole);
    ComPortListe.append(Path);
  };
  for (const TPortListed& port : AvailablePorts()) add(port.Name, port.Location, PortTip(port));
  for (const QString& path : FExtraPorts) add(path, path, path);

  SelectPosition(ComboBox_Port, -1);
  NumberOfComs = static_cast<std::int32_t>(ComPortListe.size());
  ComTry = 0;
  return NumberOfComs > 0;
}

QString TFormMain::ChosenPort() const {
  const std::int32_t position = SelectedPosition(ComboBox_Port);
  if (position >= 0 && position < ComPortListe.size()) return ComPortListe[position];
  // A typed name counts when it names a port: a path that exists on Linux (a pseudo-terminal, a
  // /dev/serial/by-id link), COM7 on Windows.
  return TypedPortName(ComboBox_Port->currentText());
}

void TFormMain::BitBtn_ConnectClick() {
  if (ChosenPort().isEmpty()) {
    ShowMessage(this, QStringLiteral("Error"), QStringLiteral("Select COM-Port first !"),
                QMessageBox::Critical);
    return;
  }
  SetBusyCursor();
  // The technician's choice replaces a port the window was waiting for.
  FPortWatch.Stop();
  if (CheckCommunication()) {
    SetConnected(QStringLiteral("Connected"));
  } else {
    SetNormalCursor();
    Panel_Connect->setText(QStringLiteral("Disconnected"));
    Panel_Connect->setPalette(QPalette());
  }
}

bool TFormMain::CheckCommunication() {
  FLink.Close();
  const std::int32_t position = SelectedPosition(ComboBox_Port);
  ComTry = position + 1;
  const QString path = ChosenPort();
  if (!FLink.Open(path)) {
    FLink.Close();
    // Why the port would not open goes where the technician looks: the log and the status panel.
    Panel_Connect->setToolTip(FLink.OpenError());
    if (FormTerminal) FormTerminal->AddLinkText(FLink.OpenError());
    return false;
  }
  Panel_Connect->setToolTip(FLink.PortName());
  FPortWatch.Opened(path);
  if (FormTerminal) FormTerminal->AddLinkText(QStringLiteral(" -> Start AtoN-Scan!"));
  StartAtoNScan();
  return true;
}

void TFormMain::SetConnected(const QString& ACaption) {
  const QLocale locale = QLocale::system();
  Edit_ProgDate->setText(locale.toString(QDate::currentDate(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         locale.toString(QTime::currentTime(), QLocale::LongFormat));
  BitBtn_Connect->setEnabled(false);
  BitBtn_Disconnect->setEnabled(true);
  Panel_Connect->setText(ACaption);
  QPalette palette = Panel_Connect->palette();
  palette.setColor(QPalette::Window, kLime);
  Panel_Connect->setPalette(palette);
}

bool TFormMain::MayReconnect() const {
  // The firmware window holds the link while it is open, whatever it does; the read waits for it.
  return !FLink.IsOpen() && ExchangeAllowed() && !(Form_BootL && Form_BootL->isVisible());
}

bool TFormMain::Reconnect(const QString& APath) {
  // Not yet (udev may still be setting the device's group): the watch looks again.
  if (!FLink.Open(APath)) return false;
  FPortWatch.Opened(APath);
  // Every line of the terminal's log is stamped in UTC; a note in the local zone would read hours off.
  const QString said = QStringLiteral("Reconnected to %1 at %2 UTC.")
                           .arg(APath, QDateTime::currentDateTimeUtc().toString(QStringLiteral("HH:mm:ss")));
  SetConnected(QStringLiteral("Reconnected"));
  Panel_Connect->setToolTip(said);
  if (FormTerminal) {
    FormTerminal->AddLinkText(said);
    FormTerminal->AddLinkText(QStringLiteral(" -> Start AtoN-Scan!"));
  }
  // Only the read: whatever ran when the port went was reported then, and is the technician's to start
  // again.
  FAutoRead = true;
  StartAtoNScan();
  return true;
}

TRegister& TFormMain::Register() {
  if (!FRegister) FRegister = std::make_unique<TRegister>(RegisterPath());
  return *FRegister;
}

void TFormMain::AddRecord(const TUnitRecord& ARecord) {
  Register().Add(ARecord);
  for (const QString& said : {Register().TakeNotice(), Register().TakeError()}) {
    if (!said.isEmpty() && FormTerminal) FormTerminal->AddLinkText(QStringLiteral("Register: ") + said);
  }
  if (FSync) FSync->Request();
  OfferServiceReport(ARecord);
  if (FHistory) {
    FHistory->RegisterChanged();
    FHistory->SetServerStatus(RegisterServerStatus());
  }
}

void TFormMain::OfferServiceReport(const TUnitRecord& ARecord) {
  // A read alone is no visit worth signing; what changed the unit, or checked it on the air, is.
  if (ARecord.Serial.empty() ||
      (ARecord.Action != uaWrite && ARecord.Action != uaFirmwareUpdate && ARecord.Action != uaAirCheck))
    return;
  const QDateTime time = QDateTime::fromString(QString::fromLatin1(ARecord.TimeUtc), Qt::ISODateWithMs);
  if (!time.isValid()) return;
  const QString serial = FromDeviceText(ARecord.Serial);
  const QDate day = time.toUTC().date();
  const bool offered = FReportSerial == serial && FReportDay == day;
  FReportSerial = serial;
  FReportDay = day;
  ServiceReport->setEnabled(true);
  if (!offered && FormTerminal)
    FormTerminal->AddLinkText(
        QStringLiteral("Service report: the visit of %1 on %2 (UTC) can be written as a PDF to sign (File > "
                       "Service report).")
            .arg(PrintableText(serial), day.toString(Qt::ISODate)));
}

void TFormMain::ServiceReportClick() {
  // Also when called other than by the (then disabled) menu entry.
  if (FReportSerial.isEmpty()) return;
  const TVisitReport report = SaveServiceReport(this, Register(), FReportSerial, FReportDay);
  if (report.Message.isEmpty()) return;
  if (FormTerminal) FormTerminal->AddLinkText(QStringLiteral("Service report: ") + report.Message);
  if (!report.Written) ShowMessage(this, QStringLiteral("Error"), report.Message, QMessageBox::Critical);
}

namespace {

// Every few minutes the window fetches what colleagues did and sends what waits, reachable or not: a
// network that came back is noticed without anyone doing anything.
constexpr int kSyncMinutes = 3;

// "2026-12-15T10:22:15.968Z" as the status line shows it: "2026-12-15 10:22 UTC".
QString ShownUtc(const std::string& AIso) {
  return ShownUtcTime(AIso, false) + QStringLiteral(" UTC");
}

}  // namespace

void TFormMain::StartRegisterSync() {
  FSync.reset();
  FLastSync.reset();
  const QString server = RegisterServer();
  if (server.isEmpty()) {
    if (FSyncTimer) FSyncTimer->stop();
    return;
  }
  FSync = std::make_unique<TRegisterSyncWorker>(Register().Path(), server);
  connect(FSync.get(), &TRegisterSyncWorker::Finished, this, [this](const TSyncOutcome& AOutcome) {
    FLastSync = AOutcome;
    for (const QString& said : {AOutcome.Report.Notice, AOutcome.ToTell})
      if (!said.isEmpty() && FormTerminal)
        FormTerminal->AddLinkText(QStringLiteral("Register server: ") + said);
    if (FHistory) {
      if (AOutcome.Report.Pulled > 0) FHistory->RegisterChanged();
      FHistory->SetServerStatus(RegisterServerStatus());
    }
  });
  if (!FSyncTimer) {
    FSyncTimer = new QTimer(this);
    FSyncTimer->setInterval(kSyncMinutes * 60 * 1000);
    connect(FSyncTimer, &QTimer::timeout, this, [this] {
      if (FSync) FSync->Request();
    });
  }
  FSyncTimer->start();
  FSync->Request();
}

QString TFormMain::RegisterServerStatus() {
  if (!FSync) return {};
  QStringList said;
  const std::optional<TWaiting> waiting = Register().Waiting(FSync->Server());
  if (waiting && waiting->Count > 0) {
    said << QStringLiteral("Register server: %1 wait%2 for it since %3;")
                .arg(waiting->Count == 1 ? QStringLiteral("1 record")
                                         : QStringLiteral("%1 records").arg(waiting->Count))
                .arg(waiting->Count == 1 ? "s" : "")
                .arg(ShownUtc(waiting->OldestUtc));
  } else if (waiting) {
    said << QStringLiteral("Register server: every record is on it;");
  }
  const std::string last = Register().LastSyncUtc(FSync->Server());
  said << (last.empty() ? QStringLiteral("never synced.")
                        : QStringLiteral("last sync %1.").arg(ShownUtc(last)));
  if (FSync->Busy() && !FLastSync) said << QStringLiteral("Syncing…");
  if (FLastSync && !FLastSync->Report.Completed) said << FLastSync->Report.Error;
  return said.join(QLatin1Char(' '));
}

void TFormMain::RegisterServerClick() {
  bool ok = false;
  const QString given = QInputDialog::getText(
      this, QStringLiteral("Register server"),
      QStringLiteral("The team's register server, as a PostgreSQL connection URI\n"
                     "(postgresql://user@host/database?sslmode=verify-full); empty for none.\n"
                     "The password goes in the password file (~/.pgpass), never here."),
      QLineEdit::Normal, RegisterServer(), &ok);
  if (!ok) return;
  if (!given.trimmed().isEmpty()) {
    const TServerAddress address = ParseServerAddress(given);
    if (!address.Error.isEmpty()) {
      ShowMessage(this, QStringLiteral("Error"), address.Error, QMessageBox::Critical);
      return;
    }
  }
  if (!SetRegisterServer(given)) {
    ShowMessage(this, QStringLiteral("Error"), QStringLiteral("The setting could not be stored."),
                QMessageBox::Critical);
    return;
  }
  StartRegisterSync();
  if (FHistory) FHistory->SetServerStatus(RegisterServerStatus());
}

TUnitRecord TFormMain::NewRecord(TUnitAction AAction) const {
  TUnitRecord record = StampedUnitRecord(AAction, FLink.PortName());
  SetUnitIdentity(record, *AtoN);
  return record;
}

void TFormMain::StartAtoNScan() {
  if (JobRunning()) return;
  FReadValues = TStaticValues();
  FReadGroups = 0;
  FAccuVoltage.reset();
  FAccuLevel.reset();
  SetJob(jbRead);
  FAtoN_DeviceScan.Start_NMEA_ParameterScan(this, true);
}

void TFormMain::SetDisconnected() {
  // The unit compared with its broadcast is the one at the other end of the link.
  if (FormAir) FormAir->ClearUnit();
  Panel_Connect->setText(QStringLiteral("Disconnected"));
  Panel_Connect->setPalette(QPalette());
  BitBtn_Connect->setEnabled(true);
  BitBtn_Disconnect->setEnabled(false);
  TellTerminalSend();
}

void TFormMain::SetJob(std::uint8_t AJob) {
  FJob = AJob;
  const bool Idle = ExchangeAllowed();
  BitBtn_Save->setEnabled(Idle);
  Update1->setEnabled(Idle);
  if (FormAir) FormAir->SetExchangeRunning(AJob != jbNone);
  TellTerminalSend();
}

bool TFormMain::ExchangeAllowed() const {
  return FJob == jbNone && !(FormAir && FormAir->Waiting());
}

void TFormMain::FormAir_WaitChanged() {
  SetJob(FJob);
}

QStringList TFormMain::EndJobWithoutLink(const QString& AReason) {
  FLostWriteLines.clear();
  FAutoRead = false;
  if (FJob == jbWrite) {
    FWriteCheck.LinkLost();
  } else if (FJob == jbRead) {
    FAtoN_DeviceScan.Stop_NMEA_ParameterScan();
    TUnitRecord record = NewRecord(uaRead);
    record.Reason = ToRecordText(AReason);
    AddRecord(record);
  }
  SetJob(jbNone);
  SetNormalCursor();
  return FLostWriteLines;
}

void TFormMain::BitBtn_DisconnectClick() {
  if (!FLink.IsOpen()) {
    // While the window waits for a lost port, Disconnect is how the technician says not to.
    if (FPortWatch.Watching()) {
      if (FormTerminal)
        FormTerminal->AddLinkText(QStringLiteral("No longer waiting for %1.").arg(FPortWatch.PortPath()));
      FPortWatch.Stop();
      SetDisconnected();
    }
    return;
  }
  FPortWatch.Stop();
  FLink.Close();
  const QStringList Lines = EndJobWithoutLink(QStringLiteral("Disconnected by the technician."));
  SetDisconnected();
  ClearGUI_AtoN();
  // The technician ended the write, but a deleted entry is still theirs to know about.
  if (!Lines.isEmpty()) {
    ShowMessage(this, QStringLiteral("Error"),
                QStringLiteral("AtoN programming failed !\n") + Lines.join(QLatin1Char('\n')),
                QMessageBox::Critical);
  }
}

void TFormMain::PortLost(const QString& Message) {
  // The link has closed the port already; the job ends here, so nothing more goes out and no second
  // box follows this one.
  const QStringList Lines = EndJobWithoutLink(Message);
  SetDisconnected();
  ClearGUI_AtoN();
  Panel_Connect->setToolTip(Message);
  if (FormTerminal) FormTerminal->AddLinkText(Message);
  if (FPortWatch.Lost(ReconnectsLostPort())) {
    Panel_Connect->setText(QStringLiteral("Waiting for the port..."));
    Panel_Connect->setToolTip(Message + QStringLiteral(" Waiting for it to come back."));
    BitBtn_Disconnect->setEnabled(true);
    if (FormTerminal) {
      FormTerminal->AddLinkText(
          QStringLiteral("Waiting for %1 to come back; the window opens it and reads by itself.")
              .arg(FPortWatch.PortPath()));
    }
  }
  // A firmware exchange under way ends with the loss and tells the user itself; one box is enough.
  if (Form_BootL && Form_BootL->PortLost(Message)) return;
  // A cable that comes and goes while the box waits for OK would stack a box for every loss. Behind a
  // box only a reconnect's read can have run, and the status and the terminal say how it ended.
  if (FLossShown) return;
  QString Text = Message;
  if (!Lines.isEmpty()) Text += QStringLiteral("\n") + Lines.join(QLatin1Char('\n'));
  FLossShown = true;
  ShowMessage(this, QStringLiteral("Error"), Text, QMessageBox::Critical);
  FLossShown = false;
}

void TFormMain::VaCapture_StdMessage(const std::string& Data) {
  // The link has put "$" back; the terminal sees the line first, then the engine.
  if (FormTerminal) FormTerminal->AddReceiveText(FromDeviceText(Data));
  // The unit's reports of what it transmits are no replies: they go to the view, and the terminal shows
  // them decoded under their sentence.
  if (AIS_IsSentence(Data)) {
    const QString decoded = FormAir ? FormAir->UnitLine(Data) : QString();
    if (FormTerminal && !decoded.isEmpty()) FormTerminal->AddDecodedText(decoded);
    return;
  }
  FAtoN_DeviceScan.Eval_NMEA_ParameterResponse(Data);
}

void TFormMain::Timer_ScanTimer() {
  FLink.StopTimeOut();
  FAtoN_DeviceScan.TimeOut_NMEA_ParameterResponse();
}

// Static data panel ---------------------------------------------------------------------------------

TStaticDataGUI TFormMain::PanelShown() const {
  TStaticDataGUI gui;
  gui.MMSI = ToDeviceText(Edit_MMSI->text());
  gui.Name = ToDeviceText(Edit_Name->text());
  gui.Type = SelectedPosition(ComboBox_Type);
  gui.Interval = SelectedPosition(ComboBox_Interval);
  gui.UTC_Minute = SelectedPosition(ComboBox_UTC_Minute);
  gui.FATDMA_Slot = ToDeviceText(Edit_FATDMA_Slot->text());
  return gui;
}

bool TFormMain::SetGUItoAtoN(TStaticDataUse AUse) {
  return tidewren::SetGUItoAtoN(PanelShown(), *AtoN, AUse);
}

void TFormMain::ClearGUI_AtoN() {
  Edit_MMSI->clear();
  Edit_Name->clear();
  Edit_FATDMA_Slot->clear();
  SelectPosition(ComboBox_Type, -1);
  SelectPosition(ComboBox_Interval, -1);
  SelectPosition(ComboBox_UTC_Minute, -1);
}

void TFormMain::BitBtn_SaveClick() {
  // Also when called other than by the (then disabled) button.
  if (!ExchangeAllowed()) return;
  const TAtoN before = *AtoN;
  if (SetGUItoAtoN(sdSave)) {
    // Ships and base stations take a ship's MMSI, or one of no country, for another station than an AtoN.
    const std::string problem = MMSIAtoNProblem(static_cast<std::uint32_t>(AtoN->MMSI()));
    if (!problem.empty() &&
        !WriteAnyway(this, QString::fromStdString(problem), QStringLiteral("Write it anyway?"))) {
      *AtoN = before;
      return;
    }
    // Two AtoNs sending one MMSI confuse every ship's display: ask the register who has it now.
    const std::optional<TUnitRecord> holder = Register().CurrentHolderOf(AtoN->MMSI());
    const QString failure = Register().TakeError();
    if (!failure.isEmpty() && FormTerminal) {
      FormTerminal->AddLinkText(
          QStringLiteral("Register: %1; the duplicate-MMSI check was skipped.").arg(failure));
    }
    // Until a sync has gone through, a colleague's unit may be missing from what the check sees.
    if (FSync && (!FLastSync || !FLastSync->Report.Completed) && FormTerminal) {
      const std::string last = Register().LastSyncUtc(FSync->Server());
      FormTerminal->AddLinkText(QStringLiteral("Register: ") +
                                LocalOnlyCheckText(last.empty() ? QString() : ShownUtc(last)));
    }
    if (holder && holder->Serial != AtoN->SNO() &&
        !WriteAnyway(this, HolderText(AtoN->MMSI(), *holder),
                     QStringLiteral("Program it into this unit as well?"))) {
      // Not written: the model goes back, so the next Save still deletes what the device holds.
      *AtoN = before;
      return;
    }
    // Two units in the same slots spoil each other's reports wherever both are heard.
    const QString clash =
        SlotClashQuestion(holder && holder->Serial != AtoN->SNO() ? holder->Serial : std::string());
    if (!clash.isEmpty() && !WriteAnyway(this, clash, QStringLiteral("Write it anyway?"))) {
      *AtoN = before;
      return;
    }
    SetJob(jbWrite);
    FWriteCheck.Start();
  } else {
    ShowMessage(this, QStringLiteral("Error"), QStringLiteral("Wrong AtoN parameter! Please check!"),
                QMessageBox::Critical);
  }
}

QString TFormMain::SlotClashQuestion(const std::string& AReplaced) {
  const std::vector<TUnitRecord> records = Register().SlotPlanRecords();
  const QString failure = Register().TakeError();
  if (!failure.isEmpty()) {
    if (FormTerminal)
      FormTerminal->AddLinkText(
          QStringLiteral("Register: %1; the slot clash check was skipped.").arg(failure));
    return {};
  }
  const TFleet fleet = FleetSummary(records, QDateTime::currentDateTimeUtc(),
                                    TFleetOptions{ServiceIntervalDays(), BatteryThresholdVolts()});
  return tidewren::SlotClashQuestion(fleet, AtoN->SNO(), StaticValuesOf(*AtoN), AReplaced);
}

void TFormMain::AtoNOnAID(TAtoN_DevScan* /*Sender*/, std::int32_t MMSI) {
  if (FWriteCheck.ResAID(MMSI) || FJob != jbRead) return;
  FReadValues.MMSI = MMSI;
  FReadGroups |= 1u;
  Edit_MMSI->setText(QString::number(MMSI));
}

void TFormMain::AtoNOnACF(TAtoN_DevScan* /*Sender*/, std::int32_t AtoN_Type) {
  if (FWriteCheck.ResACF(AtoN_Type) || FJob != jbRead) return;
  FReadValues.Typ = AtoN_Type;
  FReadGroups |= 2u;
  SelectPosition(ComboBox_Type, TypeToGUI(AtoN_Type));
}

void TFormMain::AtoNOnACG(TAtoN_DevScan* /*Sender*/, const std::string& AToN_Name) {
  if (FWriteCheck.ResACG(AToN_Name) || FJob != jbRead) return;
  FReadValues.Name = AToN_Name;
  FReadGroups |= 4u;
  Edit_Name->setText(FromDeviceText(AToN_Name));
}

void TFormMain::AtoNOnCBR(TAtoN_DevScan* /*Sender*/, std::int32_t AMin, std::int32_t ASlot, std::int32_t AInt,
                          std::int32_t BMin, std::int32_t BSlot, std::int32_t BInt) {
  if (FWriteCheck.ResCBR(AMin, ASlot, AInt, BMin, BSlot, BInt) || FJob != jbRead) return;
  SetSchedule(FReadValues, AMin, ASlot, AInt, BMin, BSlot, BInt);
  FReadGroups |= 8u;
  const TCBRDisplay shown = CBRToGUI(AMin, ASlot, AInt);
  SelectPosition(ComboBox_Interval, shown.Interval);
  SelectPosition(ComboBox_UTC_Minute, shown.UTC_Minute);
  Edit_FATDMA_Slot->setText(FromDeviceText(shown.FATDMA_Slot));
}

void TFormMain::AtoNOnAccu(TAtoN_DevScan* /*Sender*/, long double AAccuVolt, std::int32_t AAccuLevel) {
  if (FJob != jbRead) return;
  FAccuVoltage = static_cast<double>(AAccuVolt);
  FAccuLevel = AAccuLevel;
  const TAccuDisplay shown = AccuToGUI(AAccuVolt, AAccuLevel);
  Label_AkkuCap->setText(FromDeviceText(shown.Text));
  for (QLabel* image : FAccuImages) {
    image->hide();
    image->setAccessibleDescription(QStringLiteral("Battery %1 %").arg(AAccuLevel));
  }
  ShowAccuImage(static_cast<std::size_t>(shown.Picture));
}

void TFormMain::ShowAccuImage(std::size_t AIndex) {
  static const char* const pictures[] = {":/pictures/accu_0.png", ":/pictures/accu_025.png",
                                         ":/pictures/accu_050.png", ":/pictures/accu_075.png",
                                         ":/pictures/accu_100.png"};
  QLabel* image = FAccuImages[AIndex];
  if (image->pixmap().isNull())
    image->setPixmap(PicturePixmap(QLatin1String(pictures[AIndex]), QSize(82, 89)));
  image->show();
}

void TFormMain::AtoNOnVER(TAtoN_DevScan* /*Sender*/, const std::string& AFW_Ver) {
  if (FJob != jbRead) return;
  AtoN->SetFW_Version(AFW_Ver);
}

void TFormMain::AtoNOnVER2(TAtoN_DevScan* /*Sender*/, const std::string& SNO, const std::string& PN,
                           const std::string& SW_Ver, const std::string& HW_Ver,
                           const std::string& ProdDate) {
  if (FJob != jbRead) return;
  AtoN->SetSNO(SNO);
  AtoN->SetPartNo(PN);
  AtoN->SetFW_Version(SW_Ver);
  AtoN->SetHW_version(HW_Ver);
  AtoN->SetProdDate(ProdDate);
}

void TFormMain::AtoNOnFinished(TAtoN_DevScan* /*Sender*/, bool ASuccess) {
  if (FWriteCheck.Finish(ASuccess)) return;
  // Only the first report ends a read: a late duplicate of its last reply reports the end again.
  if (FJob != jbRead) return;
  if (!ASuccess) {
    // Given up: a late reply must not resume a read the technician has been told has failed.
    FAtoN_DeviceScan.Stop_NMEA_ParameterScan();
  }
  SetJob(jbNone);
  SetNormalCursor();
  TUnitRecord record = NewRecord(uaRead);
  record.Success = ASuccess;
  record.AccuVoltage = FAccuVoltage;
  record.AccuLevel = FAccuLevel;
  if (ASuccess && FReadGroups == 15u) {
    record.After = FReadValues;
    FLastSeen = FReadValues;
  }
  if (!ASuccess) record.Reason = "AtoN reading failed !";
  AddRecord(record);
  const bool Taken = ASuccess && SetGUItoAtoN(sdAfterRead);
  if (FormAir) {
    // What the unit's broadcast is compared with: the model as the panel's rules took the read, or, where
    // they refuse it, the values as the unit reported them.
    if (Taken)
      FormAir->SetUnit(StaticValuesOf(*AtoN));
    else if (ASuccess && FReadGroups == 15u)
      FormAir->SetUnit(FReadValues);
    else
      FormAir->ClearUnit();
  }
  if (FAutoRead) {
    FAutoRead = false;
    // Nobody pressed anything: the result goes where the window says what it did by itself, and a cable
    // that comes and goes leaves no pile of boxes.
    const QString result =
        ASuccess ? QStringLiteral("AtoN reading OK !") : QStringLiteral("AtoN reading failed !");
    Panel_Connect->setToolTip(Panel_Connect->toolTip() + QLatin1Char(' ') + result);
    if (FormTerminal) FormTerminal->AddLinkText(result);
    return;
  }
  if (ASuccess) {
    ShowMessage(this, QStringLiteral("Information"), QStringLiteral("AtoN reading OK !"),
                QMessageBox::Information);
  } else {
    ShowMessage(this, QStringLiteral("Error"), QStringLiteral("AtoN reading failed !"),
                QMessageBox::Critical);
  }
}

void TFormMain::WriteChecked(const TWriteResult& AResult) {
  QStringList Lines;
  for (const std::string& Line : WriteFailureLines(AResult)) Lines << FromDeviceText(Line);
  TUnitRecord record = NewRecord(uaWrite);
  record.Before = FLastSeen;
  record.Success = AResult.Verified();
  record.Reason = ToRecordText(Lines.join(QLatin1Char(' ')));
  record.AccuVoltage = FAccuVoltage;
  record.AccuLevel = FAccuLevel;
  if (AResult.Held.Complete()) {
    record.After = AResult.Held.Values;
    FLastSeen = AResult.Held.Values;
  } else {
    FLastSeen.reset();
  }
  AddRecord(record);
  if (FormAir) {
    if (AResult.Verified())
      FormAir->SetUnit(StaticValuesOf(*AtoN));
    else if (FLastSeen)
      FormAir->SetUnit(*FLastSeen);
    else
      FormAir->ClearUnit();
  }
  // A lost or closed link says so in its own message, which these lines extend.
  if (AResult.Verdict == wvLinkLost) {
    FLostWriteLines = Lines;
    return;
  }
  SetJob(jbNone);
  SetNormalCursor();
  if (AResult.Verified()) {
    // A verified write proves what the unit stores; what ships see shows only in its next broadcast.
    if (!FormAir) {
      ShowMessage(this, QStringLiteral("Information"), QStringLiteral("AtoN successfully programmed !"),
                  QMessageBox::Information);
    } else if (ProgrammedOfferWait(this, FormAir->WaitMs())) {
      FormAir->StartWait();
    }
  } else {
    ShowMessage(this, QStringLiteral("Error"),
                QStringLiteral("AtoN programming failed !\n") + Lines.join(QLatin1Char('\n')),
                QMessageBox::Critical);
  }
}

// Menu and hot spots ----------------------------------------------------------------------------------

void TFormMain::DevInfoClick() {
  // The lines are joined by CR LF for the device's own tools; a message box breaks lines at LF.
  QString text = FromDeviceText(DeviceInfoText(*AtoN));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  ShowMessage(this, QStringLiteral("Device-Information"), text, QMessageBox::NoIcon);
}

void TFormMain::Exit1Click() {
  close();
}

void TFormMain::Update1Click() {
  if (!Form_BootL || !ExchangeAllowed()) return;
  Form_BootL->SetProductName(QLatin1String(PROD_NAME));
  Form_BootL->SetCOM_PortIsOpen(FLink.IsOpen());
  Form_BootL->SetShowConfig(FSuper_User);
  Form_BootL->SetCurrentFirmwareVersion(FromDeviceText(AtoN->FW_Version()));
  if (FormAir) FormAir->SetExchangeRunning(true);
  if (FormTerminal) FormTerminal->SetSendAllowed(false);
  Form_BootL->exec();
  if (FormAir) FormAir->SetExchangeRunning(JobRunning());
  TellTerminalSend();
}

void TFormMain::Shape_DebugMouseDown() {
  if (!FormTerminal) return;
  FormTerminal->show();
  FormTerminal->raise();
  FormTerminal->activateWindow();
}

namespace {

const char* PanelFieldName(TStaticDataField AField) {
  switch (AField) {
    case sfMMSI:
      return "MMSI";
    case sfName:
      return "Name";
    case sfType:
      return "Type";
    case sfInterval:
      return "Reporting Interval";
    case sfUTC_Minute:
      return "UTC-Minute (Start)";
    case sfFATDMA_Slot:
      return "FATDMA-Slot";
    case sfNone:
      break;
  }
  return "";
}

}  // namespace

void TFormMain::AirViewClick() {
  if (!FormAir) return;
  FormAir->show();
  FormAir->raise();
  FormAir->activateWindow();
}

void TFormMain::UnitHistoryClick() {
  if (!FHistory) {
    FHistory = new TFormHistory(Register(), this);
    PlaceBesideParent(FHistory, this);
    FHistory->SetOnLoadIntoPanel([this](const TUnitRecord& ARecord) { LoadIntoPanel(ARecord); });
  }
  FHistory->SetServerStatus(RegisterServerStatus());
  FHistory->Refresh();
  FHistory->show();
  FHistory->raise();
  FHistory->activateWindow();
}

void TFormMain::LoadIntoPanel(const TUnitRecord& ARecord) {
  // An air check's After is what was on the air, which has no schedule; it shows what the unit stores.
  const std::optional<TStaticValues>& values = ShownConfiguration(ARecord);
  if (!values) return;
  const TCBRDisplay shown = CBRToGUI(values->UTC_Min_A, values->StartSlot_A, values->Interval_A);
  Edit_MMSI->setText(QString::number(values->MMSI));
  Edit_Name->setText(FromDeviceText(std::string(SignificantAtoNName(values->Name))));
  SelectPosition(ComboBox_Type, TypeToGUI(values->Typ));
  SelectPosition(ComboBox_Interval, shown.Interval);
  SelectPosition(ComboBox_UTC_Minute, shown.UTC_Minute);
  Edit_FATDMA_Slot->setText(FromDeviceText(shown.FATDMA_Slot));
  raise();
  activateWindow();
}

void TFormMain::SaveConfigClick() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save configuration"), QString(),
                                                    QStringLiteral("Configuration (*.json)"));
  if (!path.isEmpty()) SaveConfiguration(path);
}

void TFormMain::OpenConfigClick() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open configuration"), QString(),
                                                    QStringLiteral("Configuration (*.json)"));
  if (!path.isEmpty()) OpenConfiguration(path);
}

bool TFormMain::SaveConfiguration(const QString& APath) {
  TStaticDataGUI gui = PanelShown();
  // Checked as Save to Device checks it, on a copy: a file holds only what a write would take.
  TAtoN scratch = *AtoN;
  TStaticDataField failed = sfNone;
  if (!tidewren::SetGUItoAtoN(gui, scratch, sdSave, &failed)) {
    ShowMessage(
        this, QStringLiteral("Error"),
        QStringLiteral("Wrong AtoN parameter! Please check!\n%1").arg(QLatin1String(PanelFieldName(failed))),
        QMessageBox::Critical);
    return false;
  }
  gui.Name = scratch.Name();
  QJsonObject object = StaticDataToJson(gui);
  if (!AtoN->SNO().empty()) object["serial"] = FromDeviceText(AtoN->SNO());
  QSaveFile file(APath);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
    ShowMessage(this, QStringLiteral("Error"),
                QStringLiteral("Cannot write %1: %2").arg(APath, file.errorString()), QMessageBox::Critical);
    return false;
  }
  return true;
}

bool TFormMain::OpenConfiguration(const QString& APath) {
  QFile file(APath);
  QString why;
  TWriteFields fields;
  if (!file.open(QIODevice::ReadOnly)) {
    why = QStringLiteral("Cannot read %1: %2").arg(APath, file.errorString());
  } else {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject())
      why = QStringLiteral("%1 is not a configuration file (%2).").arg(APath, error.errorString());
    else if (!WriteFieldsFromJson(document.object(), fields, why))
      why = QStringLiteral("%1: %2").arg(APath, why);
  }
  if (why.isEmpty()) {
    const TStaticDataGUI gui = WriteFieldsToGUI(fields);
    TAtoN scratch = *AtoN;
    TStaticDataField failed = sfNone;
    if (!tidewren::SetGUItoAtoN(gui, scratch, sdSave, &failed)) {
      why = QStringLiteral("Wrong AtoN parameter! Please check!\n%1")
                .arg(QLatin1String(PanelFieldName(failed)));
    } else {
      // Into the panel only: the technician checks it and presses Save to Device.
      Edit_MMSI->setText(FromDeviceText(gui.MMSI).trimmed());
      Edit_Name->setText(FromDeviceText(scratch.Name()));
      SelectPosition(ComboBox_Type, gui.Type);
      SelectPosition(ComboBox_Interval, gui.Interval);
      SelectPosition(ComboBox_UTC_Minute, gui.UTC_Minute);
      Edit_FATDMA_Slot->setText(FromDeviceText(gui.FATDMA_Slot).trimmed());
      return true;
    }
  }
  ShowMessage(this, QStringLiteral("Error"), why, QMessageBox::Critical);
  return false;
}

QString TFormMain::UsersGuidePath() {
  const QString installed =
      QCoreApplication::applicationDirPath() + QStringLiteral("/../share/doc/tidewren/guide.md");
  if (QFileInfo::exists(installed)) return QFileInfo(installed).canonicalFilePath();
  const QString source = QStringLiteral(TIDEWREN_SOURCE_GUIDE);
  if (!source.isEmpty() && QFileInfo::exists(source)) return source;
  return {};
}

void TFormMain::UsersGuideClick() {
  const QString path = UsersGuidePath();
  if (path.isEmpty()) {
    ShowMessage(this, QStringLiteral("Information"),
                QStringLiteral("The user's guide is not installed; it comes with the package as "
                               "share/doc/tidewren/guide.md beside the program's folder."),
                QMessageBox::Information);
    return;
  }
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
  // Windows has no program for Markdown out of the box; the guide is still read, in a window of our own.
  auto* guide = new QDialog(this);
  guide->setObjectName(QStringLiteral("Form_Guide"));
  guide->setWindowTitle(QStringLiteral("Tidewren user's guide"));
  guide->setAttribute(Qt::WA_DeleteOnClose);
  auto* browser = new QTextBrowser(guide);
  browser->setObjectName(QStringLiteral("TextBrowser_Guide"));
  browser->setOpenExternalLinks(true);
  browser->setSource(QUrl::fromLocalFile(path), QTextDocument::MarkdownResource);
  auto* layout = new QVBoxLayout(guide);
  layout->addWidget(browser);
  guide->resize(760, 620);
  guide->show();
}

void TFormMain::AboutClick() {
  QMessageBox box(QMessageBox::Information, QStringLiteral("About Tidewren"),
                  QStringLiteral("Tidewren %1\nService tool for AIS AtoN transponders of Type 1\n\n"
                                 "Licensed under the Apache License 2.0; uses the Qt libraries\n"
                                 "under the GNU LGPL version 3.\n"
                                 "Qt %2 (built with %3)")
                      .arg(QStringLiteral(TIDEWREN_VERSION), QString::fromLatin1(qVersion()),
                           QStringLiteral(QT_VERSION_STR)),
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.exec();
}

void TFormMain::Shape_PassWordMouseDown() {
  if (FormReset) FormReset->exec();
}

void TFormMain::ServiceAccessGranted() {
  FSuper_User = true;
  Edit_AdminID->setText(QStringLiteral("Marivex"));
}

// Start-up ---------------------------------------------------------------------------------------------

void CreateApplicationObjects() {
  FormMain = new TFormMain;
  FormTerminal = new TFormTerminal;
  FormTerminal->SetOnSend([](const std::string& Sentence) {
    // The terminal checked too; the state may have moved on since it was told.
    if (TerminalMaySend()) FormMain->SendToDevice(Sentence);
    TellTerminalSend();
  });
  // The terminal is a side window: closing the main window ends the run even while it is open.
  FormTerminal->setAttribute(Qt::WA_QuitOnClose, false);
  PlaceBesideParent(FormTerminal, FormMain);
  DataModule_AtoN = new TDataModule_AtoN;
  Form_BootL = new TForm_BootL;
  FormReset = new TFormReset;
  FormAir = new TFormAir;
  FormAir->setAttribute(Qt::WA_QuitOnClose, false);
  PlaceBesideParent(FormAir, FormMain);
}

void DestroyApplicationObjects() {
  delete FormAir;
  FormAir = nullptr;
  delete FormReset;
  FormReset = nullptr;
  delete Form_BootL;
  Form_BootL = nullptr;
  delete DataModule_AtoN;
  DataModule_AtoN = nullptr;
  delete FormTerminal;
  FormTerminal = nullptr;
  delete FormMain;
  FormMain = nullptr;
}

}  // namespace tidewren
