#include "ui/UnitTerminal.h"

#include <QCloseEvent>
#include <QColor>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "settings/uQB.Settings.h"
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
  // Nearly every line is plain ASCII: no copy for it.
  if (plain) return length == Txt.size() ? Txt : Txt.left(length);

  // Wire text is one byte a character and shows as every byte does elsewhere; only the tool's own
  // messages can hold a character beyond a byte, shown by its four digits.
  QString shown;
  std::string bytes;
  const auto flush = [&] {
    shown += QString::fromLatin1(QByteArray::fromStdString(NMEA_Printable(bytes)));
    bytes.clear();
  };
  for (qsizetype i = 0; i < length; ++i) {
    const char16_t c = Txt[i].unicode();
    if (c <= 0xFF) {
      bytes += static_cast<char>(c);
      continue;
    }
    flush();
    shown += QStringLiteral("<%1>").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
  }
  flush();
  return shown;
}

TFormTerminal::TFormTerminal(QWidget* AOwner) : QWidget(AOwner, Qt::Window) {
  InstallAccessibility();
  setObjectName(QStringLiteral("FormTerminal"));
  setWindowTitle(QStringLiteral("NMEA-Terminal"));
  MarkWindow(this);
  FLineLimit = TerminalLineLimit();
  FDecodeAIS = TerminalDecodesAIS();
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
  // A log has nothing to undo; the history would hold every line a second time.
  Memo_Terminal->setUndoRedoEnabled(false);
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

  CheckBox_DecodeAIS = new QCheckBox(QStringLiteral("Decode AIS"), this);
  CheckBox_DecodeAIS->setObjectName(QStringLiteral("CheckBox_DecodeAIS"));
  CheckBox_DecodeAIS->setGeometry(290, 679, 150, 25);
  CheckBox_DecodeAIS->setChecked(FDecodeAIS);
  CheckBox_DecodeAIS->setToolTip(QStringLiteral("Show each AIS message decoded under its sentence"));

  connect(BitBtn_Stop, &QPushButton::clicked, this, &TFormTerminal::BitBtn_StopClick);
  connect(BitBtn_Start, &QPushButton::clicked, this, &TFormTerminal::BitBtn_StartClick);
  connect(BitBtn_Clear, &QPushButton::clicked, this, &TFormTerminal::BitBtn_ClearClick);
  connect(CheckBox_DecodeAIS, &QCheckBox::toggled, this, &TFormTerminal::CheckBox_DecodeAISClick);
}

void TFormTerminal::AddReceiveText(const QString& Txt) {
  if (StopLog) return;
  AddLine(TerminalText(Txt));
}

void TFormTerminal::AddLinkText(const QString& Txt) {
  AddLine(TerminalText(Txt));
}

void TFormTerminal::AddDecodedText(const QString& Txt) {
  if (StopLog || !FDecodeAIS) return;
  // The tool's own words, degree signs included, so not escaped as wire bytes are; still one line.
  QString shown = Txt;
  for (QChar& c : shown)
    if (c.unicode() < 0x20) c = QLatin1Char(' ');
  // Indented under its sentence, and unlike anything on the wire, which starts with "$" or "!".
  AddLine(QStringLiteral("    = ") + shown);
}

// TerminalText leaves no line break in a line, so each line is one block of the document. Neither
// appendPlainText nor setMaximumBlockCount serve here: both move a cursor from the top of the document,
// which lays out the first line, and once the oldest lines go, the first line is a new one every time
// (milliseconds for a wrapped binary echo). A cursor placed inside an edit block lays out nothing.
void TFormTerminal::AddLine(const QString& Line) {
  QTextDocument* log = Memo_Terminal->document();
  QScrollBar* bar = Memo_Terminal->verticalScrollBar();
  // As appendPlainText has it: a shown log at its newest line follows; a hidden one stays where it was.
  const bool following = Memo_Terminal->isVisible() && bar->value() == bar->maximum();
  QTextCursor cursor(log);
  cursor.beginEditBlock();
  cursor.setPosition(log->characterCount() - 1);
  if (!log->isEmpty()) cursor.insertBlock();
  cursor.insertText(Line);
  cursor.endEditBlock();

  const int excess = FLineLimit > 0 ? log->blockCount() - FLineLimit : 0;
  if (excess > 0) {
    const QTextBlock kept = log->findBlockByNumber(excess);
    // The bar counts screen lines from the top; a reader scrolled back keeps the same text in view.
    const int shown = std::max(0, bar->value() - kept.firstLineNumber());
    cursor.beginEditBlock();
    cursor.setPosition(0);
    cursor.setPosition(kept.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    if (!following) bar->setValue(shown);
  }
  if (following) bar->setValue(bar->maximum());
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

void TFormTerminal::CheckBox_DecodeAISClick(bool AChecked) {
  FDecodeAIS = AChecked;
  // Kept for the next run; a settings file that cannot be written only loses that.
  SetTerminalDecodesAIS(AChecked);
}

}  // namespace tidewren
