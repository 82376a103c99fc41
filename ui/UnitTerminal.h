// The NMEA terminal: a separate window that mirrors the traffic with the transponder. Received lines
// can be stopped; what the tool sends always shows. It keeps the last TerminalLineLimit() lines, each
// with its time, the way it went and whether its checksum holds; a filter narrows what shows, Copy and
// Save log give the lines as they crossed the port, and a sentence typed below goes out with its
// checksum. Under each AIS message the unit reports it shows the message decoded, unless that is
// switched off.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QTextCharFormat>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "device/uQB.TerminalLine.h"

class QCloseEvent;
class QMimeData;
class QTextCursor;

namespace tidewren {

// While true, received lines are not added to the log. Module state: it outlives the window's hiding.
extern bool StopLog;

// How a line of 8-bit text (one character per byte) shows in the log: one CR at the end is dropped,
// every other character below 0x20 or above 0x7E shows as <XX>, so a line never breaks in two and
// binary payloads stay readable.
QString TerminalText(const QString& Txt);

class TFormTerminal;

// The log. Copying hands over the lines as they crossed the port, not as they show.
class TTerminalMemo : public QPlainTextEdit {
 public:
  TTerminalMemo(TFormTerminal* AForm, QWidget* AParent);

 protected:
  QMimeData* createMimeDataFromSelection() const override;

 private:
  TFormTerminal* FForm;
};

class TFormTerminal : public QWidget {
  Q_OBJECT

 public:
  using TSendHandler = std::function<void(const std::string& Sentence)>;

  explicit TFormTerminal(QWidget* AOwner = nullptr);

  // A received line, "$" and the line as the capture delivered it; skipped while StopLog is set.
  void AddReceiveText(const QString& Txt);
  // A line the link itself writes: " -> " and a sentence it sent, or a note of the tool's (connection,
  // errors); added whatever StopLog says.
  void AddLinkText(const QString& Txt);
  // What the AIS sentence just received says, decoded, or why it was refused; skipped while StopLog is set
  // or decoding is switched off.
  void AddDecodedText(const QString& Txt);
  bool DecodesAIS() const { return FDecodeAIS; }

  // The main window's say on sending: true only while the port is open and no read, write or update runs.
  void SetSendAllowed(bool AAllowed);
  bool SendAllowed() const { return FSendAllowed; }
  // Who puts a checked sentence ("$", body, checksum; no line end) on the wire.
  void SetOnSend(TSendHandler Value) { FOnSend = std::move(Value); }

  // Shows only the kept lines that hold Edit_Filter's text and are of ComboBox_Kind's kind; typing
  // applies it after a short pause, this at once.
  void ApplyFilter();
  int ShownLines() const { return FShown; }
  int HiddenLines() const { return static_cast<int>(FLines.size()) - FShown; }

  // The kept lines, filtered or not: as plain text with their time stamps and marks, or as the log
  // tidewren-sim --replay reads. False, with the reason, when the file cannot be written.
  bool SaveLog(const QString& Path, bool Replayable, QString& Error) const;
  // Which of the two Save log writes to Path: what the file name's extension says when it is one of
  // theirs (".txt" plain text, ".nmealog" replayable, in any case), else the type chosen in the dialog. A
  // name typed as "session.txt" with the replayable type still selected is meant as text.
  static bool SavesReplayable(const QString& Path, bool ChosenReplayable);
  // The kept lines as the screen shows them with time stamps off, one a line.
  QString PlainText() const;
  // The bytes of the block's line as they crossed the port, without their line end; a block that is no
  // line of the session (typed into the log) as it shows.
  QString LineAsItCame(int BlockNumber) const;
  // What Copy puts on the clipboard for Selection: the lines in it that came or went, as they crossed the
  // port; null for the selected text as it shows (part of one line, or no such line selected).
  QString CopiedText(const QTextCursor& Selection) const;
  // Sends the sentence typed below the log, when it is allowed now and holds nothing the tool refuses.
  void BitBtn_SendClick();

  TTerminalMemo* Memo_Terminal;
  QPushButton* BitBtn_Stop;
  QPushButton* BitBtn_Start;
  QPushButton* BitBtn_Clear;
  QCheckBox* CheckBox_DecodeAIS;
  QCheckBox* CheckBox_TimeStamps;
  QPushButton* BitBtn_SaveLog;
  QLineEdit* Edit_Filter;
  QComboBox* ComboBox_Kind;
  QLabel* Label_FilterCount;
  QLineEdit* Edit_Send;
  QPushButton* BitBtn_Send;
  QLabel* Label_SendPreview;

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  // The shown text is not kept: the log holds it already, and a binary echo shown escaped is four times
  // its bytes.
  struct TKeptLine {
    TTerminalLine Line;
    TChecksumMark Mark = TChecksumMark::None;
    // Whether the filter shows it, so a line leaving the session leaves the counts right.
    bool Matches = true;
  };

  void BitBtn_StopClick();
  void BitBtn_StartClick();
  void BitBtn_ClearClick();
  void BitBtn_SaveLogClick();
  void CheckBox_DecodeAISClick(bool AChecked);
  void CheckBox_TimeStampsClick(bool AChecked);
  void UpdateSendPreview();
  void UpdateFilterCount();
  void Add(TTerminalDirection ADirection, std::string ABytes, const QString& AShown);
  void NoteKind(const std::string& Bytes);
  bool Matches(const TKeptLine& Line, const QString& Shown) const;
  static QString Shown(const TKeptLine& Line);
  // Time stamp (when not empty), direction and checksum marks, the text, and for a failed checksum the
  // words a screen reader says.
  static QString Decorated(const TKeptLine& Line, const QString& Shown, const QString& Stamp);
  QString ScreenStamp(const TKeptLine& Line) const;
  void AppendBlock(const QString& Text, std::uint64_t Sequence, bool Append, int Dropped);
  void Rebuild();
  const TKeptLine* LineOfBlock(int State) const;

  // How many lines the log keeps, 0 for all: the setting as it was when the window was made.
  int FLineLimit = 0;
  bool FDecodeAIS = true;
  bool FTimeStamps = true;
  bool FSendAllowed = false;
  TSendHandler FOnSend;

  std::deque<TKeptLine> FLines;
  // Sequence number of FLines.front(); each block of the log carries its line's number in its user state.
  std::uint64_t FFirst = 0;
  int FShown = 0;
  QString FFilterText;
  std::string FFilterKind;
  // The sentence kinds seen, for ComboBox_Kind.
  std::vector<std::string> FKinds;
  QTimer FFilterTimer;
  // The counts show once per turn of the event loop, not once per line of a flood.
  QTimer FCountTimer;
  // What went out: its direction mark, and the rest of its line.
  QTextCharFormat FSentMark;
  QTextCharFormat FSentText;
};

// The one instance, created second at start-up.
extern TFormTerminal* FormTerminal;

}  // namespace tidewren
