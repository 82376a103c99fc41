/*
 * Gives the firmware-update dialog its fixed size and modality, and puts its caption together at
 * each show from the product name held then.
 */
#include "firmware/UnitBootL.h"

#include <QShowEvent>

namespace tidewren {

TForm_BootL* Form_BootL = nullptr;

TForm_BootL::TForm_BootL(QWidget* AOwner) : QDialog(AOwner) {
  setObjectName(QStringLiteral("Form_BootL"));
  setFixedSize(661, 450);
  setModal(true);
}

void TForm_BootL::Remove(IDev_Communication* AObserver) {
  // Another observer's pointer leaves the attached link in place.
  if (FCommunication == AObserver) FCommunication = nullptr;
}

void TForm_BootL::Eval_BootL_Comm(void* /*Sender*/, const std::string& /*Data*/) {}

void TForm_BootL::showEvent(QShowEvent* Event) {
  setWindowTitle(FProductName + QStringLiteral(" - Firmware Update"));
  QDialog::showEvent(Event);
}

}  // namespace tidewren
