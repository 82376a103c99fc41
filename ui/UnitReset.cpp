#include "ui/UnitReset.h"

#include <QGuiApplication>
#include <QProxyStyle>
#include <QScreen>
#include <QStyle>

#include "settings/uQB.ServiceCode.h"
#include "ui/uQB.Accessibility.h"
#include "ui/uQB.Fonts.h"

namespace tidewren {

TFormReset* FormReset = nullptr;

namespace {

// Every typed character of the access code shows as "#", at once, with no glimpse of the last key.
class THashEchoStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget,
                QStyleHintReturn* Return) const override {
    if (Hint == SH_LineEdit_PasswordCharacter) return '#';
    if (Hint == SH_LineEdit_PasswordMaskDelay) return 0;
    return QProxyStyle::styleHint(Hint, Option, Widget, Return);
  }
};

}  // namespace

TFormReset::TFormReset(QWidget* AOwner) : QDialog(AOwner) {
  InstallAccessibility();
  setObjectName(QStringLiteral("FormReset"));
  setWindowTitle(QStringLiteral("Password"));
  setFont(SansFont(QStringLiteral("MS Sans Serif"), 8));
  setFixedSize(315, 107);
  setModal(true);

  StaticText1 = new QLabel(QStringLiteral("Enter Password :"), this);
  StaticText1->setObjectName(QStringLiteral("StaticText1"));
  StaticText1->move(24, 16);
  StaticText1->adjustSize();

  MaskEdit = new QLineEdit(this);
  MaskEdit->setObjectName(QStringLiteral("MaskEdit"));
  MaskEdit->setGeometry(128, 16, 121, 21);
  auto* style = new THashEchoStyle;
  style->setParent(MaskEdit);
  MaskEdit->setStyle(style);
  MaskEdit->setEchoMode(QLineEdit::Password);
  StaticText1->setBuddy(MaskEdit);
  NameControl(MaskEdit, QStringLiteral("Password"));

  BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setGeometry(63, 64, 75, 25);
  BitBtn1->setDefault(true);

  BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn2->setGeometry(144, 64, 75, 25);
  BitBtn2->setAutoDefault(false);

  connect(BitBtn1, &QPushButton::clicked, this, &TFormReset::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormReset::showEvent(QShowEvent* Event) {
  // Looked up in the icon theme only now: the lookup walks every size folder of the theme, and most runs
  // never ask for the code.
  if (BitBtn1->icon().isNull()) {
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  }
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  MaskEdit->setFocus();
  QDialog::showEvent(Event);
}

void TFormReset::BitBtn1Click() {
  // A wrong code gets no message and no delay; the hash check itself costs about a tenth of a second.
  if (CheckServiceCode(MaskEdit->text().toUtf8())) emit ServiceAccessGranted();
  accept();
}

}  // namespace tidewren
