#include "ui/UnitTerminal.h"

#include <QCloseEvent>
#include <QColor>
#include <QPalette>

#include "link/uQB.Settings.h"
#include "ui/uQB.Accessibility.h"
#include "ui/uQB.Fonts.h"

namespace tidewren {

bool StopLog = false;
TFormTerminal* FormTerminal = nullptr;

QString TerminalText(const QString& Txt) {
  qsizetype length = Txt.size();
  if (length > 0 && Txt[length - 1] == QLatin1Char('\r')) --length;

  bool plain = true;
  for (qsizetype i = 0; i < length && plain; ++i) {
    const char16_t c = Txt[i].unicode();
    plain = c >= 0x20 && c <= 0x7E;
  }
  if (plain) return length == Txt.size() ? Txt : Txt.left(length);

  static constexpr char kHex[] = "0123456789ABCDEF";
  QString shown;
  shown.reserve(length * 2);
  for (qsizetype i = 0; i < length; ++i) {
    const char16_t c = Txt[i].unicode();
    if (c >= 0x20 && c <= 0x7E) {
      shown += QChar(c);
      continue;
    }
    shown += QLatin1Char('<');
    if (c > 0xFF) {
      shown += QLatin1Char(kHex[(c >> 12) & 0xF]);
      shown += QLatin1Char(kHex[(c >> 8) & 0xF]);
    }
    shown += QLatin1Char(kHex[(c >> 4) & 0xF]);
    shown += QLatin1Char(kHex[c & 0xF]);
    shown += QLatin1Char('>');
  }
  return shown;
}

TFormTerminal::TFormTerminal(QWidget* AOwner) : QWidget(AOwner, Qt::Window) {
  InstallAccessibility();
  setObjectName(QStringLiteral("FormTerminal"));
  setWindowTitle(QStringLiteral("NMEA-Terminal"));
  MarkWindow(this);
  setFont(SansFont(QStringLiteral("Tahoma"), 8));
  setFixedSize(630, 712);
  move(2, 4);

  Memo_Terminal = new QPlainTextEdit(this);
  Memo_Terminal->setObjectName(QStringLiteral("Memo_Terminal"));
  Memo_Terminal->setGeometry(8, 8, 617, 665);
  Memo_Terminal->setFont(MonospaceFont(QStringLiteral("Consolas"), 10));
  QPalette palette = Memo_Terminal->palette();
  palette.setColor(QPalette::Base, Qt::black);
  palette.setColor(QPalette::Text, QColor(0, 255, 0));
  Memo_Terminal->setPalette(palette);
  Memo_Terminal->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo_Terminal->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Each append is one line (TerminalText leaves no line break in it), so the document's blocks are the
  // log's lines and the oldest go as new ones come, shown or hidden.
  Memo_Terminal->setMaximumBlockCount(TerminalLineLimit());
  Memo_Terminal->setPlainText(QStringLiteral("Terminal"));
  NameControl(Memo_Terminal, QStringLiteral("NMEA terminal log"));
  // A tab typed into a log is of no use; Tab leaving it is what a keyboard user needs to reach the buttons.
  Memo_Terminal->setTabChangesFocus(true);

  BitBtn_Stop = new QPushButton(QStringLiteral("Stop"), this);
  BitBtn_Stop->setObjectName(QStringLiteral("BitBtn_Stop"));
  BitBtn_Stop->setGeometry(30, 679, 75, 25);
  BitBtn_Start = new QPushButton(QStringLiteral("Start"), this);
  BitBtn_Start->setObjectName(QStringLiteral("BitBtn_Start"));
  BitBtn_Start->setGeometry(111, 679, 75, 25);
  BitBtn_Clear = new QPushButton(QStringLiteral("Clear"), this);
  BitBtn_Clear->setObjectName(QStringLiteral("BitBtn_Clear"));
  BitBtn_Clear->setGeometry(192, 679, 75, 25);

  connect(BitBtn_Stop, &QPushButton::clicked, this, &TFormTerminal::BitBtn_StopClick);
  connect(BitBtn_Start, &QPushButton::clicked, this, &TFormTerminal::BitBtn_StartClick);
  connect(BitBtn_Clear, &QPushButton::clicked, this, &TFormTerminal::BitBtn_ClearClick);
}

void TFormTerminal::AddReceiveText(const QString& Txt) {
  if (StopLog) return;
  Memo_Terminal->appendPlainText(TerminalText(Txt));
}

void TFormTerminal::AddLinkText(const QString& Txt) {
  Memo_Terminal->appendPlainText(TerminalText(Txt));
}

void TFormTerminal::closeEvent(QCloseEvent* Event) {
  // Hidden, not destroyed: the log and the Stop state are there when the window comes back.
  hide();
  Event->ignore();
}

void TFormTerminal::BitBtn_StopClick() {
  StopLog = true;
}

void TFormTerminal::BitBtn_StartClick() {
  StopLog = false;
}

void TFormTerminal::BitBtn_ClearClick() {
  Memo_Terminal->clear();
}

}  // namespace tidewren
