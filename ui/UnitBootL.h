// The firmware-update window: the update file, the transfer with its progress and log, and in service
// mode the identity tab. The window gathers what the user chose, hands it to the bootloader exchange and
// shows what the exchange reports; every rule of the exchange lives in TBootL_Exchange.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTabWidget>
#include <QTableWidget>
#include <functional>
#include <optional>
#include <string>

#include "device/uQB.Communication.h"
#include "device/uQB.UnitRecord.h"
#include "firmware/uQB.BootL_Config.h"
#include "firmware/uQB.BootL_Exchange.h"
#include "firmware/uQB.BootL_TransferClock.h"
#include "link/uQB.BootL_QtTimer.h"

class QFileDialog;
class QHideEvent;
class QShowEvent;

namespace tidewren {

class TForm_BootL : public QDialog {
  Q_OBJECT

 public:
  explicit TForm_BootL(QWidget* AOwner = nullptr);
  ~TForm_BootL() override;

  const QString& CurrentFirmwareVersion() const { return FCurrentFirmwareVersion; }
  // What the main window last read from the device. After an update the window shows the file's version
  // instead until the device reports another than it did before the update.
  void SetCurrentFirmwareVersion(const QString& Value);
  bool COM_PortIsOpen() const { return FCOM_PortIsOpen; }
  void SetCOM_PortIsOpen(bool Value) { FCOM_PortIsOpen = Value; }
  const QString& ProductName() const { return FProductName; }
  void SetProductName(const QString& Value) { FProductName = Value; }
  // Service mode. Outside it the Config page is not in the window at all, and no service action runs.
  bool ShowConfig() const { return FShowConfig; }
  void SetShowConfig(bool Value);
  // An update or configuration exchange runs; only Cancel acts then.
  bool ExchangeRunning() const { return FExchange.TimerActive(); }
  // An update file that passed the checks is open; Start Update needs one.
  bool UpdateFileOpen() const { return FUpdateFileOk; }

  // The unit register: ANew makes a record of the port in use, AAdd stores it. Every update, identity
  // write and factory reset leaves one, successful or not.
  void SetRecorder(std::function<TUnitRecord(TUnitAction)> ANew,
                   std::function<void(const TUnitRecord&)> AAdd) {
    FNewRecord = std::move(ANew);
    FAddRecord = std::move(AAdd);
  }

  void Attach(IDev_Communication* AObserver);
  void Remove(IDev_Communication* AObserver);

  // A received line while the window has the routing: without "$", with its CR.
  void Eval_BootL_Comm(void* Sender, const std::string& Data);
  // The serial port is gone. True when an exchange was running (or an update waited for the device's
  // confirmation) and the window has told the user, so the main window need not tell them a second time.
  bool PortLost(const QString& Message);

  std::int32_t ComState() const { return FExchange.ComState(); }
  const TBootL_Exchange& Exchange() const { return FExchange; }

  // Event handlers, public so that tests can act as the user.
  void BitBtnOpenCryptClick();
  // What a confirmed file dialog does with its path; tests call it instead of the dialog.
  void OpenUpdateFile(const QString& Path);
  void BitBtn_InfoClick();
  void BitBtn_SendClick();
  void BitBtn_CancelClick();
  void Timer_BootLTimer();
  void BitBtn_SendConfigClick();
  void BitBtn_ReadConfClick();
  void Button_NowClick();
  void BitBtn_FactoryResetClick();
  void UpdateBootLoaderInfo(const std::string& APartNo, const std::string& AHW_Rev,
                            const std::string& ABL_Ver, const std::string& ASW_Ver, const std::string& ADate,
                            const std::string& ASNR);

  QTabWidget* PageControl2;
  QWidget* TabSheet3;
  QWidget* TabSheet_Config;
  QLabel* Label13;
  QLabel* Panel_SW_old;
  QLabel* Label12;
  QLabel* Panel_SW_new;
  QPushButton* BitBtnOpenCrypt;
  QLineEdit* Edit_Crypt;
  QPushButton* BitBtn_Send;
  QPushButton* BitBtn_Cancel;
  QPushButton* BitBtn_Info;
  QProgressBar* ProgressBar_Trans;
  QLabel* Label_Progress;
  QPlainTextEdit* Memo_Update;
  QPlainTextEdit* Memo_Log;
  TBootL_QtTimer Timer_BootL;
  // Made on first use: a file dialog builds its file-system model and looks up its icons in the theme,
  // which costs the start-up more than the rest of this window.
  QFileDialog* OpenDialog_QBC();

  QTableWidget* StringGrid_Config;
  QPushButton* BitBtn_SendConfig;
  QPushButton* BitBtn_ReadConf;
  QPushButton* Button_Now;
  QPushButton* BitBtn_FactoryReset;

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

 public slots:
  // Escape and the close button: an exchange under way is not left behind without asking.
  void reject() override;

 private:
  void BuildBootLoaderTab();
  void BuildConfigTab();
  void FormCreate();
  void FormShow();
  void FormClose();

  void AddLog(const std::string& ALine);
  void ShowProgress(const TBootL_Progress& AProgress);
  void ShowBox(const std::string& ACaption, const std::string& AText, TBootL_Icon AIcon);
  void RefreshControls();
  // Puts the Config page into the tab widget or takes it out, as service mode says.
  void SyncConfigPage();
  QString ShownFirmwareVersion() const;
  void Refused(const QString& AWhy);
  bool ServiceActionAllowed() const;
  std::int64_t NowMs() const { return FClock.elapsed(); }

  TConfigRows GridRows() const;
  void SetGridRows(const TConfigRows& Rows);
  static std::string Today();

  QString FCurrentFirmwareVersion;
  IDev_Communication* FCommunication = nullptr;
  bool FCOM_PortIsOpen = false;
  QString FProductName;
  bool FShowConfig = false;
  QFileDialog* FOpenDialog_QBC = nullptr;

  TBootL_Exchange FExchange{Timer_BootL};
  // Set while a received line is handed to the exchange: its first log line is that line, and it is drawn
  // before the exchange acts on it.
  bool FDrawNextLog = false;
  QElapsedTimer FClock;
  TBootL_TransferClock FTransferClock;
  bool FUpdateFileOk = false;
  // The file's version after a confirmed update, and what the device reported before it.
  QString FUpdatedVersion;
  std::function<TUnitRecord(TUnitAction)> FNewRecord;
  std::function<void(const TUnitRecord&)> FAddRecord;
  // What the running exchange is, for its record, and the unit as its bootloader last announced itself.
  std::optional<TUnitAction> FRecording;
  bool FFactoryResetRecorded = true;
  static constexpr int kFactoryResetWaitMs = 5000;
  std::optional<TNMEA_BOOTL> FBootInfo;
  std::string FUpdateFile;
  std::string FUpdateVersion;
  std::string FUpdateSha256;
  void Record(TUnitAction AAction, bool ASuccess, const std::string& AReason);
  QString FVersionBeforeUpdate;
  // What the running transfer had handed to the link, for the text once it has ended.
  std::size_t FLastSent = 0;
  std::size_t FLastTotal = 0;
};

// The one instance, created fourth at start-up.
extern TForm_BootL* Form_BootL;

}  // namespace tidewren
