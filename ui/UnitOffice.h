// What the office's reports and fleet view go by: the team's name on every service report, the page
// size, the service interval after which a unit is overdue, and the battery voltage a unit must not
// reach before its next visit. Made when first opened, like every dialog not on screen at start.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace tidewren {

class TFormOffice : public QDialog {
  Q_OBJECT

 public:
  explicit TFormOffice(QWidget* AOwner = nullptr);

  QLineEdit* Edit_TeamName;
  QComboBox* ComboBox_PageSize;
  QSpinBox* SpinEdit_ServiceInterval;
  QDoubleSpinBox* SpinEdit_BatteryThreshold;
  QLabel* Label_Status;
  QPushButton* BitBtn_OK;
  QPushButton* BitBtn_Cancel;

  // Stores the four settings; false, with the reason in Label_Status, when one could not be stored.
  bool BitBtn_OKClick();

 protected:
  void showEvent(QShowEvent* AEvent) override;
};

}  // namespace tidewren
