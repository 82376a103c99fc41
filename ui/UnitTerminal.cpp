#include "ui/UnitTerminal.h"

#include <QCloseEvent>
#include <QColor>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QPalette>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "link/uQB.WireText.h"
#include "settings/uQB.Settings.h"
#include "ui/uQB.Accessibility.h"
#include "ui/uQB.Fonts.h"

namespace tidewren {

bool StopLog = false;
TFormTerminal* FormTerminal = nullptr;

namespace {

// A block's user state is an int and -1 means none: sequence numbers are kept modulo 2^30, far more than
// any log keeps.
constexpr std::uint64_t kStateMask = 0x3FFFFFFF;

// "21:30:00.123 ", the time stamp and the space after it, when time stamps show.
constexpr int kStamped = 13;

// A symbol for each, so neither depends on colour.
const QString kSentMark = QStringLiteral("\u2192");      // →
const QString kReceivedMark = QStringLiteral("\u2190");  // ←
const QString kNoteMark = QStringLiteral("\u00B7");      // ·
const QString kGoodMark = QStringLiteral("\u2713");      // ✓
const QString kBadMark = QStringLiteral("\u2717");       // ✗
const QString kNoMark = QStringLiteral("\u00B7");
// What a screen reader says of a line that fails its checksum; a symbol alone is read as a letter.
const QString kBadWords = QStringLiteral("  (bad checksum)");

// Garbage on the line can look like any number of sentence kinds; the list offers the real ones.
constexpr std::size_t kMaxKinds = 64;

// Where a line as Decorated writes it has the mark of a sent line: first, or after its time stamp; -1 for
// a line of another direction.
int SentMarkAt(const QString& Text) {
  for (const int at : {0, kStamped})
    if (at < Text.size() && Text[at] == kSentMark[0]) return at;
  return -1;
}

bool PlausibleKind(std::string_view Kind) {
  if (Kind.empty() || Kind.size() > 10) return false;
  return std::all_of(Kind.begin(), Kind.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

}  // namespace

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

TTerminalMemo::TTerminalMemo(TFormTerminal* AForm, QWidget* AParent)
    : QPlainTextEdit(AParent), FForm(AForm) {}

QMimeData* TTerminalMemo::createMimeDataFromSelection() const {
  const QString copied = FForm->CopiedText(textCursor());
  if (copied.isNull()) return QPlainTextEdit::createMimeDataFromSelection();
  auto* data = new QMimeData;
  data->setText(copied);
  return data;
}

TFormTerminal::TFormTerminal(QWidget* AOwner) : QWidget(AOwner, Qt::Window) {
  InstallAccessibility();
  setObjectName(QStringLiteral("FormTerminal"));
  setWindowTitle(QStringLiteral("NMEA-Terminal"));
  MarkWindow(this);
  FLineLimit = TerminalLineLimit();
  FDecodeAIS = TerminalDecodesAIS();
  FTimeStamps = TerminalShowsTimeStamps();
  setFont(SansFont(QStringLiteral("Tahoma"), 8));
  setFixedSize(630, 800);

  Memo_Terminal = new TTerminalMemo(this, this);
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
  // At the log's size the two arrows are a few pixels that differ only in which way they point. What went
  // out shows in sky blue with its arrow bold, against the lime of what came in, so the direction shows
  // at a glance, to eyes that tell red from green badly too. A larger arrow would spread the lines apart.
  // The text keeps the symbols, for Copy, the saved log and a screen reader.
  FSentText.setForeground(QColor(90, 190, 255));
  FSentMark = FSentText;
  FSentMark.setFontWeight(QFont::Bold);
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
  CheckBox_DecodeAIS->setGeometry(280, 679, 100, 25);
  CheckBox_DecodeAIS->setChecked(FDecodeAIS);
  CheckBox_DecodeAIS->setToolTip(QStringLiteral("Show each AIS message decoded under its sentence"));

  CheckBox_TimeStamps = new QCheckBox(QStringLiteral("Time stamps"), this);
  CheckBox_TimeStamps->setObjectName(QStringLiteral("CheckBox_TimeStamps"));
  CheckBox_TimeStamps->setGeometry(384, 679, 110, 25);
  CheckBox_TimeStamps->setChecked(FTimeStamps);
  CheckBox_TimeStamps->setToolTip(
      QStringLiteral("Show when each line came, UTC to the millisecond; saved logs always have it"));

  BitBtn_SaveLog = new QPushButton(QStringLiteral("Save log\u2026"), this);
  BitBtn_SaveLog->setObjectName(QStringLiteral("BitBtn_SaveLog"));
  BitBtn_SaveLog->setGeometry(530, 679, 95, 25);

  Edit_Filter = new QLineEdit(this);
  Edit_Filter->setObjectName(QStringLiteral("Edit_Filter"));
  Edit_Filter->setGeometry(8, 710, 200, 25);
  Edit_Filter->setPlaceholderText(QStringLiteral("Filter: text in the line"));
  NameControl(Edit_Filter, QStringLiteral("Filter"));
  auto* kindLabel = new QLabel(QStringLiteral("Kind:"), this);
  kindLabel->setObjectName(QStringLiteral("Label_Kind"));
  kindLabel->setGeometry(216, 710, 32, 25);
  ComboBox_Kind = new QComboBox(this);
  ComboBox_Kind->setObjectName(QStringLiteral("ComboBox_Kind"));
  ComboBox_Kind->setGeometry(250, 710, 110, 25);
  ComboBox_Kind->addItem(QStringLiteral("Every kind"), QString());
  NameAfterLabel(ComboBox_Kind, kindLabel);
  Label_FilterCount = new QLabel(this);
  Label_FilterCount->setObjectName(QStringLiteral("Label_FilterCount"));
  Label_FilterCount->setGeometry(368, 710, 257, 25);
  MarkStatusText(Label_FilterCount, QStringLiteral("Lines shown"));

  Edit_Send = new QLineEdit(this);
  Edit_Send->setObjectName(QStringLiteral("Edit_Send"));
  Edit_Send->setGeometry(8, 741, 536, 25);
  Edit_Send->setPlaceholderText(QStringLiteral("Sentence to send, e.g. PQBCFG,GET,ACF"));
  Edit_Send->setFont(MonospaceFont(QStringLiteral("Consolas"), 10));
  NameControl(Edit_Send, QStringLiteral("Sentence to send"));
  BitBtn_Send = new QPushButton(QStringLiteral("Send"), this);
  BitBtn_Send->setObjectName(QStringLiteral("BitBtn_Send"));
  BitBtn_Send->setGeometry(550, 741, 75, 25);
  Label_SendPreview = new QLabel(this);
  Label_SendPreview->setObjectName(QStringLiteral("Label_SendPreview"));
  Label_SendPreview->setGeometry(8, 770, 617, 25);
  Label_SendPreview->setTextFormat(Qt::PlainText);
  MarkStatusText(Label_SendPreview, QStringLiteral("What will be sent"));

  // Each change of the filter lays the whole log out again, a second or two at 100,000 lines: not on
  // every key typed.
  FFilterTimer.setSingleShot(true);
  FFilterTimer.setInterval(300);
  FCountTimer.setSingleShot(true);
  FCountTimer.setInterval(0);

  connect(BitBtn_Stop, &QPushButton::clicked, this, &TFormTerminal::BitBtn_StopClick);
  connect(BitBtn_Start, &QPushButton::clicked, this, &TFormTerminal::BitBtn_StartClick);
  connect(BitBtn_Clear, &QPushButton::clicked, this, &TFormTerminal::BitBtn_ClearClick);
  connect(CheckBox_DecodeAIS, &QCheckBox::toggled, this, &TFormTerminal::CheckBox_DecodeAISClick);
  connect(CheckBox_TimeStamps, &QCheckBox::toggled, this, &TFormTerminal::CheckBox_TimeStampsClick);
  connect(BitBtn_SaveLog, &QPushButton::clicked, this, &TFormTerminal::BitBtn_SaveLogClick);
  connect(Edit_Filter, &QLineEdit::textChanged, this, [this] { FFilterTimer.start(); });
  connect(&FFilterTimer, &QTimer::timeout, this, &TFormTerminal::ApplyFilter);
  connect(&FCountTimer, &QTimer::timeout, this, &TFormTerminal::UpdateFilterCount);
  connect(ComboBox_Kind, &QComboBox::currentIndexChanged, this, &TFormTerminal::ApplyFilter);
  connect(Edit_Send, &QLineEdit::textChanged, this, &TFormTerminal::UpdateSendPreview);
  connect(Edit_Send, &QLineEdit::returnPressed, this, &TFormTerminal::BitBtn_SendClick);
  connect(BitBtn_Send, &QPushButton::clicked, this, &TFormTerminal::BitBtn_SendClick);

  UpdateFilterCount();
  UpdateSendPreview();
}

void TFormTerminal::AddReceiveText(const QString& Txt) {
  if (StopLog) return;
  // The capture took the LF that ended the line; the log keeps the bytes as they came.
  std::string bytes = ToDeviceText(Txt);
  bytes += '\n';
  Add(TTerminalDirection::Received, std::move(bytes), TerminalText(Txt));
}

void TFormTerminal::AddLinkText(const QString& Txt) {
  // The link echoes every sentence it sends as " -> " and the sentence; it goes out with CR LF.
  const QLatin1String echo(" -> ");
  if (Txt.startsWith(echo) && Txt.size() > echo.size() &&
      (Txt[echo.size()] == QLatin1Char('$') || Txt[echo.size()] == QLatin1Char('!'))) {
    const QString sentence = Txt.mid(echo.size());
    std::string bytes = ToDeviceText(sentence);
    bytes += "\r\n";
    Add(TTerminalDirection::Sent, std::move(bytes), TerminalText(sentence));
    return;
  }
  const QString shown = TerminalText(Txt);
  Add(TTerminalDirection::Note, shown.toStdString(), shown);
}

void TFormTerminal::AddDecodedText(const QString& Txt) {
  if (StopLog || !FDecodeAIS) return;
  // The tool's own words, degree signs included, so not escaped as wire bytes are; still one line.
  QString shown = Txt;
  for (QChar& c : shown)
    if (c.unicode() < 0x20) c = QLatin1Char(' ');
  // Indented under its sentence, and unlike anything on the wire, which starts with "$" or "!".
  shown.prepend(QStringLiteral("    = "));
  Add(TTerminalDirection::Note, shown.toStdString(), shown);
}

QString TFormTerminal::Shown(const TKeptLine& Line) {
  // A note is kept as it shows: the tool's words, already made one line.
  if (Line.Line.Direction == TTerminalDirection::Note) return QString::fromStdString(Line.Line.Bytes);
  return TerminalText(FromDeviceText(std::string(TerminalLineBody(Line.Line.Bytes))));
}

QString TFormTerminal::Decorated(const TKeptLine& Line, const QString& Shown, const QString& Stamp) {
  QString text;
  text.reserve(Stamp.size() + Shown.size() + 20);
  if (!Stamp.isEmpty()) text += Stamp + QLatin1Char(' ');
  switch (Line.Line.Direction) {
    case TTerminalDirection::Sent:
      text += kSentMark;
      break;
    case TTerminalDirection::Received:
      text += kReceivedMark;
      break;
    case TTerminalDirection::Note:
      text += kNoteMark;
      break;
  }
  text += Line.Mark == TChecksumMark::Good ? kGoodMark : Line.Mark == TChecksumMark::Bad ? kBadMark : kNoMark;
  text += QLatin1Char(' ');
  text += Shown;
  if (Line.Mark == TChecksumMark::Bad) text += kBadWords;
  return text;
}

QString TFormTerminal::ScreenStamp(const TKeptLine& Line) const {
  return FTimeStamps ? QString::fromLatin1(TerminalClock(Line.Line.TimeMs)) : QString();
}

bool TFormTerminal::Matches(const TKeptLine& Line, const QString& Shown) const {
  if (!FFilterKind.empty() && (Line.Line.Direction == TTerminalDirection::Note ||
                               TerminalSentenceKind(Line.Line.Bytes) != FFilterKind))
    return false;
  if (FFilterText.isEmpty()) return true;
  if (Shown.contains(FFilterText, Qt::CaseInsensitive)) return true;
  return Line.Mark == TChecksumMark::Bad && kBadWords.contains(FFilterText, Qt::CaseInsensitive);
}

void TFormTerminal::NoteKind(const std::string& Bytes) {
  if (FKinds.size() >= kMaxKinds) return;
  const std::string_view kind = TerminalSentenceKind(Bytes);
  if (!PlausibleKind(kind) || std::find(FKinds.begin(), FKinds.end(), kind) != FKinds.end()) return;
  FKinds.emplace_back(kind);
  const QString name = QString::fromLatin1(kind.data(), static_cast<qsizetype>(kind.size()));
  int at = 1;
  while (at < ComboBox_Kind->count() && ComboBox_Kind->itemText(at) < name) ++at;
  ComboBox_Kind->insertItem(at, name, name);
}

void TFormTerminal::Add(TTerminalDirection ADirection, std::string ABytes, const QString& AShown) {
  TKeptLine kept;
  kept.Line = TTerminalLine{QDateTime::currentMSecsSinceEpoch(), ADirection, std::move(ABytes)};
  if (ADirection != TTerminalDirection::Note) {
    kept.Mark = TerminalChecksumMark(kept.Line.Bytes);
    NoteKind(kept.Line.Bytes);
  }
  kept.Matches = Matches(kept, AShown);
  const std::uint64_t sequence = FFirst + FLines.size();
  const QString text = kept.Matches ? Decorated(kept, AShown, ScreenStamp(kept)) : QString();
  if (kept.Matches) ++FShown;
  FLines.push_back(std::move(kept));

  int dropped = 0;
  while (FLineLimit > 0 && FLines.size() > static_cast<std::size_t>(FLineLimit)) {
    if (FLines.front().Matches) {
      --FShown;
      ++dropped;
    }
    FLines.pop_front();
    ++FFirst;
  }
  AppendBlock(text, sequence, FLines.back().Matches, dropped);
  if (!FCountTimer.isActive()) FCountTimer.start();
}

// TerminalText leaves no line break in a line, so each line is one block of the document. Neither
// appendPlainText nor setMaximumBlockCount serve here: both move a cursor from the top of the document,
// which lays out the first line, and once the oldest lines go, the first line is a new one every time
// (milliseconds for a wrapped binary echo). A cursor placed inside an edit block lays out nothing.
void TFormTerminal::AppendBlock(const QString& Text, std::uint64_t Sequence, bool Append, int Dropped) {
  QTextDocument* log = Memo_Terminal->document();
  QScrollBar* bar = Memo_Terminal->verticalScrollBar();
  // As appendPlainText has it: a shown log at its newest line follows; a hidden one stays where it was.
  const bool following = Memo_Terminal->isVisible() && bar->value() == bar->maximum();
  QTextCursor cursor(log);
  if (Append) {
    cursor.beginEditBlock();
    cursor.setPosition(log->characterCount() - 1);
    // Each piece with its format: a cursor would carry on the format of the line before.
    if (!log->isEmpty()) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    const int mark = SentMarkAt(Text);
    if (mark >= 0) {
      cursor.insertText(Text.left(mark), QTextCharFormat());
      cursor.insertText(Text.mid(mark, 1), FSentMark);
      cursor.insertText(Text.mid(mark + 1), FSentText);
    } else {
      cursor.insertText(Text, QTextCharFormat());
    }
    cursor.block().setUserState(static_cast<int>(Sequence & kStateMask));
    cursor.endEditBlock();
  }

  // The lines that left the session leave the screen; the log never shows more lines than it keeps.
  int excess = Dropped;
  if (FLineLimit > 0) excess = std::max(excess, log->blockCount() - FLineLimit);
  if (excess > 0) {
    if (excess >= log->blockCount()) {
      Memo_Terminal->clear();
      return;
    }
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

void TFormTerminal::Rebuild() {
  FShown = 0;
  QStringList texts;
  for (TKeptLine& line : FLines) {
    const QString shown = Shown(line);
    line.Matches = Matches(line, shown);
    if (!line.Matches) continue;
    ++FShown;
    texts << Decorated(line, shown, ScreenStamp(line));
  }
  // One text for the whole log, and its sent lines' formats within the same edit: the log is laid out
  // once, at its end. Block by block, or formats set after, it would be laid out again for each.
  Memo_Terminal->clear();
  QTextCursor cursor(Memo_Terminal->document());
  cursor.beginEditBlock();
  cursor.insertText(texts.join(QLatin1Char('\n')), QTextCharFormat());
  std::uint64_t sequence = FFirst;
  QTextBlock block = Memo_Terminal->document()->firstBlock();
  for (const TKeptLine& line : FLines) {
    if (line.Matches && block.isValid()) {
      block.setUserState(static_cast<int>(sequence & kStateMask));
      const int mark = line.Line.Direction == TTerminalDirection::Sent ? SentMarkAt(block.text()) : -1;
      if (mark >= 0) {
        const int at = block.position() + mark;
        cursor.setPosition(at);
        cursor.setPosition(at + 1, QTextCursor::KeepAnchor);
        cursor.setCharFormat(FSentMark);
        cursor.setPosition(at + 1);
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        cursor.setCharFormat(FSentText);
      }
      block = block.next();
    }
    ++sequence;
  }
  cursor.endEditBlock();
  QScrollBar* bar = Memo_Terminal->verticalScrollBar();
  bar->setValue(bar->maximum());
  UpdateFilterCount();
}

void TFormTerminal::ApplyFilter() {
  FFilterTimer.stop();
  FFilterText = Edit_Filter->text();
  FFilterKind = ComboBox_Kind->currentData().toString().toStdString();
  Rebuild();
}

void TFormTerminal::UpdateFilterCount() {
  FCountTimer.stop();
  const int hidden = HiddenLines();
  Label_FilterCount->setText(hidden == 0
                                 ? QStringLiteral("%1 lines shown").arg(FShown)
                                 : QStringLiteral("%1 lines shown, %2 hidden").arg(FShown).arg(hidden));
}

const TFormTerminal::TKeptLine* TFormTerminal::LineOfBlock(int State) const {
  if (State < 0) return nullptr;
  const std::uint64_t offset = (static_cast<std::uint64_t>(State) - (FFirst & kStateMask)) & kStateMask;
  return offset < FLines.size() ? &FLines[offset] : nullptr;
}

QString TFormTerminal::LineAsItCame(int BlockNumber) const {
  const QTextBlock block = Memo_Terminal->document()->findBlockByNumber(BlockNumber);
  const TKeptLine* line = LineOfBlock(block.userState());
  if (!line) return block.text();
  if (line->Line.Direction == TTerminalDirection::Note) return QString::fromStdString(line->Line.Bytes);
  return FromDeviceText(std::string(TerminalLineBody(line->Line.Bytes)));
}

// A decoder wants the sentences, not the time and marks in front of them, nor the tool's notes and the
// log's placeholder between them: the lines that came or went are copied as they crossed the port, one a
// line. A part of one line's text, or a selection with no such line in it, is copied as it shows, as any
// editor would.
QString TFormTerminal::CopiedText(const QTextCursor& Selection) const {
  if (!Selection.hasSelection()) return QString();
  const QTextDocument* log = Memo_Terminal->document();
  const QTextBlock first = log->findBlock(Selection.selectionStart());
  QTextBlock last = log->findBlock(Selection.selectionEnd());
  if (last != first && Selection.selectionEnd() == last.position()) last = last.previous();
  if (first == last) {
    const TKeptLine* line = LineOfBlock(first.userState());
    if (!line) return QString();
    const int content = first.position() + (FTimeStamps ? kStamped : 0) + 3;
    if (Selection.selectionStart() >= content &&
        Selection.selectionEnd() - Selection.selectionStart() < Shown(*line).size())
      return QString();
  }
  QStringList lines;
  for (QTextBlock block = first; block.isValid(); block = block.next()) {
    const TKeptLine* line = LineOfBlock(block.userState());
    if (line && line->Line.Direction != TTerminalDirection::Note) lines << LineAsItCame(block.blockNumber());
    if (block == last) break;
  }
  if (lines.isEmpty()) return QString();
  return lines.join(QLatin1Char('\n'));
}

QString TFormTerminal::PlainText() const {
  QStringList lines;
  for (const TKeptLine& line : FLines) lines << Decorated(line, Shown(line), QString());
  return lines.join(QLatin1Char('\n'));
}

bool TFormTerminal::SaveLog(const QString& Path, bool Replayable, QString& Error) const {
  QSaveFile file(Path);
  if (!file.open(QIODevice::WriteOnly)) {
    Error = file.errorString();
    return false;
  }
  QByteArray text;
  if (Replayable) {
    text += TERMINAL_LOG_HEADER;
    text += '\n';
    for (const TKeptLine& line : FLines) {
      text += QByteArray::fromStdString(TerminalLogLine(line.Line));
      text += '\n';
    }
  } else {
    for (const TKeptLine& line : FLines) {
      text += Decorated(line, Shown(line), QString::fromLatin1(TerminalTimeStamp(line.Line.TimeMs))).toUtf8();
      text += '\n';
    }
  }
  file.write(text);
  if (!file.commit()) {
    Error = file.errorString();
    return false;
  }
  return true;
}

bool TFormTerminal::SavesReplayable(const QString& Path, bool ChosenReplayable) {
  const QString suffix = QFileInfo(Path).suffix();
  if (suffix.compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0) return false;
  if (suffix.compare(QLatin1String("nmealog"), Qt::CaseInsensitive) == 0) return true;
  return ChosenReplayable;
}

void TFormTerminal::BitBtn_SaveLogClick() {
  const QString replayable = QStringLiteral("Replayable log (*.nmealog)");
  const QString plain = QStringLiteral("Plain text (*.txt)");
  QString filter;
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("Save log"), QStringLiteral("terminal.nmealog"),
                                   replayable + QStringLiteral(";;") + plain, &filter);
  if (path.isEmpty()) return;
  QString error;
  if (!SaveLog(path, SavesReplayable(path, filter != plain), error))
    AddLinkText(QStringLiteral("Log not saved to %1: %2").arg(path, error));
}

void TFormTerminal::SetSendAllowed(bool AAllowed) {
  if (FSendAllowed == AAllowed) return;
  FSendAllowed = AAllowed;
  UpdateSendPreview();
}

void TFormTerminal::UpdateSendPreview() {
  const QString typed = Edit_Send->text();
  const TSendCheck check = CheckSendBody(typed.toStdString());
  QString preview;
  if (typed.isEmpty()) {
    preview = QStringLiteral("The tool adds \"$\", the checksum and CR LF.");
  } else if (!check.Ok) {
    preview = QString::fromStdString(check.Reason);
  } else {
    preview = QStringLiteral("Sends ") + FromDeviceText(NMEA_Printable(check.Sentence + "\r\n"));
  }
  if (!FSendAllowed)
    preview += QStringLiteral(" Sending waits for an open port with no read, write or update.");
  Label_SendPreview->setText(preview);
  BitBtn_Send->setEnabled(FSendAllowed && check.Ok);
}

// The button is disabled when sending is not allowed, but Enter in the field and a click queued before
// the state changed reach here all the same.
void TFormTerminal::BitBtn_SendClick() {
  if (!FSendAllowed || !FOnSend) return;
  const TSendCheck check = CheckSendBody(Edit_Send->text().toStdString());
  if (!check.Ok) return;
  FOnSend(check.Sentence);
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
  FFirst += FLines.size();
  FLines.clear();
  FShown = 0;
  UpdateFilterCount();
}

void TFormTerminal::CheckBox_DecodeAISClick(bool AChecked) {
  FDecodeAIS = AChecked;
  // Kept for the next run; a settings file that cannot be written only loses that.
  SetTerminalDecodesAIS(AChecked);
}

void TFormTerminal::CheckBox_TimeStampsClick(bool AChecked) {
  FTimeStamps = AChecked;
  SetTerminalShowsTimeStamps(AChecked);
  Rebuild();
}

}  // namespace tidewren
