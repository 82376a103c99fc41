// The password dialog that switches the tool into service mode.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tidewren {

class TFormReset : public QDialog {
  Q_OBJECT

 public:
  explicit TFormReset(QWidget* AOwner = nullptr);

  QLabel* StaticText1;
  QLineEdit* MaskEdit;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

 signals:
  // The code typed matched the stored access code.
  void ServiceAccessGranted();

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void BitBtn1Click();
};

// The one instance, created last at start-up.
extern TFormReset* FormReset;

}  // namespace tidewren
