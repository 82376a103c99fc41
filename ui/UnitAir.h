// "On the air": what ships see. Every station heard, with its latest aid-to-navigation report in full and
// its latest monitoring data; the connected unit's broadcast against the static data it reported, and the
// wait for its next broadcast after a write; and a second source beside the unit's own port, an AIS
// receiver on a serial port or NMEA over UDP. A window of its own beside the main window, as the terminal
// is. Listening sends nothing to the device; the rules live in the core (TAirWatch, TAirCheckWait).
#pragma once

#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QString>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "codec/uQB.AIS_Codec.h"
#include "device/uQB.AirCheck.h"
#include "device/uQB.AirWatch.h"
#include "device/uQB.UnitRecord.h"
#include "link/uQB.AirReceiver.h"

class QCloseEvent;
class QShowEvent;

namespace tidewren {

class TFormAir : public QWidget {
  Q_OBJECT

 public:
  using TClock = std::function<std::int64_t()>;
  using TNewRecord = std::function<TUnitRecord(TUnitAction AAction)>;
  using TAddRecord = std::function<void(const TUnitRecord& ARecord)>;

  explicit TFormAir(QWidget* AOwner = nullptr);
  ~TFormAir() override;

  // An AIS line from the unit's own port. Returns what the terminal shows under it: the message in one
  // line, or why it was refused; empty while the fragments of a message are still coming.
  QString UnitLine(const std::string& ALine);
  // A line from the second source; lines other than AIS sentences are passed over.
  void ReceiverLine(const std::string& ALine);

  // The connected unit as it reported its values after a read or a write; its broadcast is compared with
  // them from now on. Cleared (which ends a wait) when the link goes.
  void SetUnit(const TStaticValues& AStored);
  void ClearUnit();
  // A read, a write or a firmware update runs: no wait may start meanwhile.
  void SetExchangeRunning(bool ARunning);

  // Waiting for the unit's next broadcast, with a countdown; the main window keeps its exchanges off
  // meanwhile, since a write or an update would change or silence what is waited for.
  bool Waiting() const { return FWait.Waiting(); }
  bool CanWait() const;
  std::int64_t WaitMs() const;
  bool StartWait();

  // Stores each finished wait in the unit register.
  void SetRecorder(TNewRecord ANewRecord, TAddRecord AAddRecord);
  // The steady clock every time here is read from; tests set their own.
  void SetClock(TClock AClock);

  const TAirWatch& Watch() const { return FWatch; }
  const TAirCheckWait& Wait() const { return FWait; }
  TAirReceiver& Receiver() { return FReceiver; }

  // Event handlers, public so that tests can act as the user.
  void BitBtn_AirWaitClick();
  void BitBtn_AirCancelClick();
  void BitBtn_AirOpenClick();
  void BitBtn_AirCloseClick();
  void BitBtn_AirClearClick();
  void ComboBox_AirPortEnter();
  void ListView_AirChange();
  // Once a second: the countdown, the end of a wait, and how long ago each station was heard.
  void Timer_AirTimer();

  QGroupBox* GroupBox_AirUnit;
  QLabel* Label_AirUnit;
  QLabel* Panel_AirCheck;
  QLabel* Label_AirHeard;
  QPlainTextEdit* Memo_AirCheck;
  QPushButton* BitBtn_AirWait;
  QPushButton* BitBtn_AirCancel;
  QProgressBar* ProgressBar_AirWait;
  QLabel* Label_AirWait;

  QGroupBox* GroupBox_AirSource;
  QRadioButton* RadioButton_AirSerial;
  QLabel* Label_AirPort;
  QComboBox* ComboBox_AirPort;
  QLabel* Label_AirBaud;
  QComboBox* ComboBox_AirBaud;
  QRadioButton* RadioButton_AirUdp;
  QSpinBox* SpinEdit_AirUdpPort;
  QPushButton* BitBtn_AirOpen;
  QPushButton* BitBtn_AirClose;
  QLabel* Panel_AirSource;

  QLabel* Label_AirStations;
  QTreeWidget* ListView_Air;
  QLabel* Label_AirReport;
  QTableWidget* StringGrid_AirReport;
  QPushButton* BitBtn_AirClear;

 signals:
  // A wait began or ended.
  void WaitChanged();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  enum TOutcome : std::uint8_t { aoNone, aoNotHeard, aoCancelled };

  void BuildUnitGroup();
  void BuildSourceGroup();
  void BuildStationList();
  std::int64_t Now() const { return FClock(); }
  // A decoded message from either source.
  void Heard(const TAIS_Message& AMessage);
  void WaitEnded();
  void ShowUnit();
  void ShowWait();
  void ShowSource();
  void ShowStation(std::uint32_t AMMSI);
  void ShowReport();
  void ShowAges();
  void MarkUnitRow(QTreeWidgetItem* AItem) const;
  void SetControls();

  QElapsedTimer FSteady;
  TClock FClock;
  QTimer* Timer_Air;
  TAIS_Assembler FUnitAssembler;
  TAIS_Assembler FReceiverAssembler;
  TAirWatch FWatch;
  TAirCheckWait FWait;
  std::int64_t FWaitMs = 0;
  // How the last wait ended when it heard nothing; a broadcast heard afterwards replaces it.
  TOutcome FOutcome = aoNone;
  bool FExchangeRunning = false;
  TAirReceiver FReceiver;
  std::int32_t FReceiverMessages = 0;
  std::int32_t FReceiverRefused = 0;
  QString FReceiverLastRefusal;
  TNewRecord FNewRecord;
  TAddRecord FAddRecord;
};

// The one instance, created last at start-up.
extern TFormAir* FormAir;

// "AtoN successfully programmed !" with OK and, beside it, the offer to wait for the unit's next broadcast
// (up to AWaitMs). True when the technician took the offer.
bool ProgrammedOfferWait(QWidget* Parent, std::int64_t AWaitMs);

}  // namespace tidewren
