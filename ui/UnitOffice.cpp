/*
 * Edits four settings in a dialog: team name, report page size, service interval and battery
 * threshold. Each show fills the fields from the settings functions, and OK passes them back
 * through the matching setters. The dialog closes as accepted only when every setter reports
 * success; Cancel calls none of them, so until OK the edits live in the fields alone.
 */
#include "ui/UnitOffice.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "settings/uQB.Settings.h"

namespace tidewren {

TFormOffice::TFormOffice(QWidget* AOwner) : QDialog(AOwner) {
  setObjectName(QStringLiteral("FormOffice"));
  setWindowTitle(QStringLiteral("Office settings"));
  Edit_TeamName = new QLineEdit(this);
  Edit_TeamName->setObjectName(QStringLiteral("Edit_TeamName"));
  Edit_TeamName->setMaxLength(120);
  ComboBox_PageSize = new QComboBox(this);
  ComboBox_PageSize->setObjectName(QStringLiteral("ComboBox_PageSize"));
  ComboBox_PageSize->addItems({QStringLiteral("A4"), QStringLiteral("Letter")});
  SpinEdit_ServiceInterval = new QSpinBox(this);
  SpinEdit_ServiceInterval->setObjectName(QStringLiteral("SpinEdit_ServiceInterval"));
  SpinEdit_ServiceInterval->setRange(1, 3650);
  SpinEdit_ServiceInterval->setSuffix(QStringLiteral(" days"));
  SpinEdit_BatteryThreshold = new QDoubleSpinBox(this);
  SpinEdit_BatteryThreshold->setObjectName(QStringLiteral("SpinEdit_BatteryThreshold"));
  SpinEdit_BatteryThreshold->setRange(0.1, 100.0);
  SpinEdit_BatteryThreshold->setDecimals(2);
  SpinEdit_BatteryThreshold->setSingleStep(0.1);
  SpinEdit_BatteryThreshold->setSuffix(QStringLiteral(" V"));
  Label_Status = new QLabel(this);
  Label_Status->setObjectName(QStringLiteral("Label_Status"));
  Label_Status->setWordWrap(true);
  // Plain buttons: a button box would look up theme icons for them.
  BitBtn_OK = new QPushButton(QStringLiteral("OK"), this);
  BitBtn_OK->setObjectName(QStringLiteral("BitBtn_OK"));
  BitBtn_OK->setDefault(true);
  BitBtn_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
  BitBtn_Cancel->setObjectName(QStringLiteral("BitBtn_Cancel"));

  auto* Form = new QFormLayout;
  Form->addRow(QStringLiteral("Team name (heads each service report):"), Edit_TeamName);
  Form->addRow(QStringLiteral("Report page size:"), ComboBox_PageSize);
  Form->addRow(QStringLiteral("Service interval (overdue after):"), SpinEdit_ServiceInterval);
  Form->addRow(QStringLiteral("Battery due when its trend reaches:"), SpinEdit_BatteryThreshold);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(BitBtn_OK);
  Buttons->addWidget(BitBtn_Cancel);
  // Built on the dialog itself, this layout takes ownership of the two parentless ones added to
  // it.
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Form);
  Layout->addWidget(Label_Status);
  Layout->addLayout(Buttons);

  // A failed store leaves the dialog open with the typed values, so the user can retry or cancel.
  connect(BitBtn_OK, &QPushButton::clicked, this, [this] {
    if (BitBtn_OKClick()) accept();
  });
  connect(BitBtn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Loading here and not in the constructor drops edits left by an earlier Cancel when the dialog is
// reused.
void TFormOffice::showEvent(QShowEvent* AEvent) {
  Edit_TeamName->setText(TeamName());
  // The list is not editable: a stored size it lacks leaves the current choice, A4 on a first
  // show.
  ComboBox_PageSize->setCurrentText(ReportPageSize());
  // The spin boxes clamp to their ranges: a stored 0 days shows as 1, and OK then stores 1.
  SpinEdit_ServiceInterval->setValue(ServiceIntervalDays());
  SpinEdit_BatteryThreshold->setValue(BatteryThresholdVolts());
  Label_Status->clear();
  QDialog::showEvent(AEvent);
}

bool TFormOffice::BitBtn_OKClick() {
  // The && chain stops at the first failure: if the interval is refused, name and page size are
  // already stored and the threshold is not tried.
  const bool Stored = SetTeamName(Edit_TeamName->text()) &&
                      SetReportPageSize(ComboBox_PageSize->currentText()) &&
                      SetServiceIntervalDays(SpinEdit_ServiceInterval->value()) &&
                      SetBatteryThresholdVolts(SpinEdit_BatteryThreshold->value());
  if (!Stored) Label_Status->setText(QStringLiteral("The settings could not be stored."));
  return Stored;
}

}  // namespace tidewren
