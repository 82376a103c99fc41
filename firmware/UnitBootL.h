// The firmware-update window. For now an empty window with its caption and the hand-over points the
// main window uses; the update exchange itself joins later.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

#include "device/uQB.Communication.h"

class QShowEvent;

namespace tidewren {

class TForm_BootL : public QDialog {
  Q_OBJECT

 public:
  explicit TForm_BootL(QWidget* AOwner = nullptr);

  const QString& CurrentFirmwareVersion() const { return FCurrentFirmwareVersion; }
  void SetCurrentFirmwareVersion(const QString& Value) { FCurrentFirmwareVersion = Value; }
  bool COM_PortIsOpen() const { return FCOM_PortIsOpen; }
  void SetCOM_PortIsOpen(bool Value) { FCOM_PortIsOpen = Value; }
  const QString& ProductName() const { return FProductName; }
  void SetProductName(const QString& Value) { FProductName = Value; }
  bool ShowConfig() const { return FShowConfig; }
  void SetShowConfig(bool Value) { FShowConfig = Value; }

  void Attach(IDev_Communication* AObserver) { FCommunication = AObserver; }
  void Remove(IDev_Communication* AObserver);

  // A received line while the window has the routing: without "$", with its CR.
  void Eval_BootL_Comm(void* Sender, const std::string& Data);

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  QString FCurrentFirmwareVersion;
  IDev_Communication* FCommunication = nullptr;
  bool FCOM_PortIsOpen = false;
  QString FProductName;
  bool FShowConfig = false;
};

// The one instance, created fourth at start-up.
extern TForm_BootL* Form_BootL;

}  // namespace tidewren
