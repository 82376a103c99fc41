// The main window: connection and status, the static data panel, the connection picture with its two
// hot spots, and the menu. It owns the serial link and is the device link of the parameter engine and
// the firmware window; it keeps no protocol rules of its own.
#pragma once

#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QToolButton>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/uQB.AtoN.h"
#include "device/uQB.AtoN_DeviceScan.h"
#include "device/uQB.AtoN_WriteCheck.h"
#include "device/uQB.Communication.h"
#include "device/uQB.StaticData.h"
#include "device/uQB.UnitRecord.h"
#include "link/uQB.PortWatch.h"
#include "link/uQB.SerialLink.h"
#include "register/uQB.Register.h"
#include "register/uQB.RegisterSyncWorker.h"

class QCloseEvent;
class QShowEvent;

namespace tidewren {

inline constexpr char PROD_NAME[] = "Tidewren";

// An invisible area of the connection picture that reacts to any mouse button. Tab reaches it too, and
// Space or Enter there acts as a mouse press; only then does it show, as a focus frame.
class TShape : public QWidget {
  Q_OBJECT

 public:
  explicit TShape(QWidget* Parent = nullptr);

 signals:
  void MouseDown();

 protected:
  void mousePressEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
};

// Port table of the last scan: entry i of ComboBox_Port opens ComPortListe[i]. On this platform the
// table keeps device paths where the ports' numbers would be.
extern QStringList ComPortListe;
extern std::int32_t NumberOfComs;
extern std::int32_t ComTry;

class TFormMain : public QMainWindow, public IDev_Communication {
  Q_OBJECT

 public:
  explicit TFormMain(QWidget* AOwner = nullptr);
  ~TFormMain() override;

  // Ports named on the command line: listed at start and after every scan, since the system's port
  // list does not show pseudo-terminals.
  void SetExtraPorts(const QStringList& Paths);

  // IDev_Communication, handed on to the serial link.
  void SendToDevice(const std::string& AData) override;
  void SendTextToDevice(const std::string& AData) override;
  void SendBufToDevice(const void* Buf, std::int32_t Count) override;
  void StopTimeOut() override;
  void StartTimeOut(std::int32_t AInterval) override;
  void FirmwareUpdate(bool AStarted) override;

  bool Super_User() const { return FSuper_User; }
  TSerialLink& VaComm_Std() { return FLink; }
  TAtoN_DevScan& AtoN_DeviceScan() { return FAtoN_DeviceScan; }
  // A read or a write (with its read-back) is under way; nothing else may talk to the device.
  bool JobRunning() const { return FJob != jbNone; }
  // The read that Connect starts once the port is open.
  void StartAtoNScan();
  // The unit register, opened on first use so that a large one does not slow the start.
  TRegister& Register();
  // Stores a record; a register that fails is said once in the terminal and the work goes on.
  void AddRecord(const TUnitRecord& ARecord);
  // A record of AAction on the port in use, with the unit's identity as last read.
  TUnitRecord NewRecord(TUnitAction AAction) const;
  // The sync with the team's register server, when the RegisterServer setting names one: at start, after
  // each record, and every few minutes. Null without a server.
  TRegisterSyncWorker* RegisterSync() { return FSync.get(); }
  // (Re)starts the sync with the server the setting names now.
  void StartRegisterSync();
  // The server's state for the history window's status line; empty without a server.
  QString RegisterServerStatus();

  // The panel into the model; what the window shows is gathered here, the rules live in the core.
  bool SetGUItoAtoN(TStaticDataUse AUse = sdSave);
  // What the panel shows, as the static-data rules take it.
  TStaticDataGUI PanelShown() const;
  void ClearGUI_AtoN();

  // Event handlers, public so that start-up (--connect) and tests can act as the user.
  // Rescans the ports; AKeepChoice keeps the chosen port selected when it is still there.
  void ComboBox_PortEnter(bool AKeepChoice = false);
  void BitBtn_ConnectClick();
  void BitBtn_DisconnectClick();
  void BitBtn_SaveClick();
  void DevInfoClick();
  void Exit1Click();
  void Update1Click();
  void Shape_PassWordMouseDown();
  void Shape_DebugMouseDown();
  void UnitHistoryClick();
  // Shows what the unit and the stations around it broadcast.
  void AirViewClick();
  void ServiceReportClick();
  // Asks for the team's register server address and keeps it in the setting.
  void RegisterServerClick();
  // A record's static data into the panel, for the technician to check and Save: nothing is sent.
  void LoadIntoPanel(const TUnitRecord& ARecord);
  void SaveConfigClick();
  void OpenConfigClick();
  // The panel's values to a configuration file; false, having said why, when the panel does not pass its
  // checks or the file cannot be written.
  bool SaveConfiguration(const QString& APath);
  // A configuration file into the panel, checked by the panel's own rules; nothing goes to the device.
  bool OpenConfiguration(const QString& APath);
  void UsersGuideClick();
  void AboutClick();
  // The guide next to the installed program, or the copy in the source tree this program was built
  // from; empty when neither is there.
  static QString UsersGuidePath();
  void ServiceAccessGranted();
  // The link's line handler: a received sentence with its "$" put back, or an AIS line with its "!".
  // Public so that tests can hand it lines as the link does.
  void VaCapture_StdMessage(const std::string& Data);

  QTabWidget* PageControl1;
  QWidget* TabSheet_Static;

  QGroupBox* GroupBox_Connect;
  QLabel* Label1;
  QComboBox* ComboBox_Port;
  QPushButton* BitBtn_Connect;
  QPushButton* BitBtn_Disconnect;
  QLabel* Panel_Connect;
  QLabel* Label68;
  QLineEdit* Edit_AdminID;
  QLabel* Label75;
  QLineEdit* Edit_ProgDate;
  QProgressBar* ProgressBar_Connect;
  QToolButton* SpeedButton_Admin;

  QGroupBox* GroupBox_Static;
  QLabel* Label67;
  QLineEdit* Edit_MMSI;
  QLabel* Label_MMSIForm;
  QLabel* Label2;
  QLineEdit* Edit_Name;
  QLabel* Label5;
  QComboBox* ComboBox_Type;
  QLabel* Label_RR_PA;
  QComboBox* ComboBox_Interval;
  QLabel* Label_StartMin;
  QComboBox* ComboBox_UTC_Minute;
  QLabel* Label_FATDMA_Slot;
  QLineEdit* Edit_FATDMA_Slot;
  QPushButton* BitBtn_Save;
  QLabel* Label_AkkuCap;
  QLabel* Image_Accu_0;
  QLabel* Image_Accu_025;
  QLabel* Image_Accu_050;
  QLabel* Image_Accu_075;
  QLabel* Image_Accu_100;
  QToolButton* SpeedButton_ShipName;
  QToolButton* SpeedButton_Type;
  QToolButton* SpeedButton_Destination;

  QPlainTextEdit* Memo_Rules;

  QGroupBox* GroupBox1;
  QLabel* Panel1;
  QLabel* Image2;
  TShape* Shape_PassWord;
  TShape* Shape_Debug;

  QMenu* MenuItem_File;
  QAction* Update1;
  QAction* DevInfo;
  QAction* SaveConfig;
  QAction* OpenConfig;
  QAction* UnitHistory;
  // The visit of the unit last written, updated or checked on the air this session; off until then.
  QAction* ServiceReport;
  QAction* AirView;
  QAction* RegisterServerAction;
  QAction* Exit1;
  QMenu* MenuItem_Help;
  QAction* UsersGuide;
  QAction* About;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  void FormCreate();
  void FormShow();
  void BuildConnectGroup();
  void BuildStaticGroup();
  void BuildHowToConnectGroup();
  void BuildMenu();

  bool StartPortScan();
  bool CheckCommunication();
  // The device path for the port box as it stands, or empty when it names none.
  QString ChosenPort() const;
  void SetDisconnected();
  // The open port's state: buttons, the time of the connection, ACaption in lime.
  void SetConnected(const QString& ACaption);
  // The watched device is back at APath: open it and read, as Connect would, saying so in the status.
  bool Reconnect(const QString& APath);
  // Save's question when the schedule in the model meets another unit's on record, other than the one
  // it replaces; empty for none.
  QString SlotClashQuestion(const std::string& AReplaced);
  // After a write, update or air check: File > Service report… offers that unit's visit of the day.
  void OfferServiceReport(const TUnitRecord& ARecord);
  bool MayReconnect() const;
  // What may start another exchange is off while one runs, and while the window waits for the unit's
  // broadcast, which a write or an update would change or silence.
  void SetJob(std::uint8_t AJob);
  bool ExchangeAllowed() const;
  void FormAir_WaitChanged();
  void WriteChecked(const TWriteResult& AResult);
  // Ends a job because the link is closed or gone; the lines say what a write had done by then.
  QStringList EndJobWithoutLink(const QString& AReason);

  // The link's other handlers.
  void Timer_ScanTimer();
  void PortLost(const QString& Message);

  void AtoNOnFinished(TAtoN_DevScan* Sender, bool ASuccess);
  void AtoNOnAID(TAtoN_DevScan* Sender, std::int32_t MMSI);
  void AtoNOnACF(TAtoN_DevScan* Sender, std::int32_t AtoN_Type);
  void AtoNOnACG(TAtoN_DevScan* Sender, const std::string& AToN_Name);
  void AtoNOnCBR(TAtoN_DevScan* Sender, std::int32_t AMin, std::int32_t ASlot, std::int32_t AInt,
                 std::int32_t BMin, std::int32_t BSlot, std::int32_t BInt);
  void AtoNOnAccu(TAtoN_DevScan* Sender, long double AAccuVolt, std::int32_t AAccuLevel);
  void ShowAccuImage(std::size_t AIndex);
  void AtoNOnVER(TAtoN_DevScan* Sender, const std::string& AFW_Ver);
  void AtoNOnVER2(TAtoN_DevScan* Sender, const std::string& SNO, const std::string& PN,
                  const std::string& SW_Ver, const std::string& HW_Ver, const std::string& ProdDate);

  enum : std::uint8_t { jbNone, jbRead, jbWrite };

  TSerialLink FLink;
  TAtoN_DevScan FAtoN_DeviceScan;
  TAtoN* AtoN = TAtoN::GetInstance();
  TAtoN_WriteCheck FWriteCheck{FAtoN_DeviceScan, *AtoN};
  std::uint8_t FJob = jbNone;
  TPortWatch FPortWatch;
  // The read under way was started by a reconnect, not by the technician.
  bool FAutoRead = false;
  // A lost-port box is open; a port lost again behind it is said in the status and the terminal.
  bool FLossShown = false;
  QStringList FLostWriteLines;
  std::unique_ptr<TRegister> FRegister;
  std::unique_ptr<TRegisterSyncWorker> FSync;
  class QTimer* FSyncTimer = nullptr;
  std::optional<TSyncOutcome> FLastSync;
  class TFormHistory* FHistory = nullptr;
  // What the read under way has reported, for its record.
  TStaticValues FReadValues;
  unsigned FReadGroups = 0;
  std::optional<double> FAccuVoltage;
  std::optional<std::int32_t> FAccuLevel;
  // What the device was last seen to hold: the "before" of the next write's record.
  std::optional<TStaticValues> FLastSeen;
  bool FSuper_User = false;
  QStringList FExtraPorts;
  std::array<QLabel*, 5> FAccuImages{};
  QString FReportSerial;
  QDate FReportDay;
};

// The one instance, created first at start-up; it is the application's main window.
extern TFormMain* FormMain;

// Creates the five application objects in their order: main window, terminal, data module, firmware
// window, password dialog. DestroyApplicationObjects releases them in reverse.
void CreateApplicationObjects();
void DestroyApplicationObjects();

// A message box with one OK button, as every result and error of the tool is reported.
void ShowMessage(QWidget* Parent, const QString& Caption, const QString& Text, QMessageBox::Icon Icon);

}  // namespace tidewren
