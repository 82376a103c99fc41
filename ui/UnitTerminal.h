// The NMEA terminal: a separate window that mirrors the traffic with the transponder. Received lines
// can be stopped; what the tool sends always shows. It keeps the last TerminalLineLimit() lines. Under
// each AIS message the unit reports it shows the message decoded, unless that is switched off.
#pragma once

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QCloseEvent;

namespace tidewren {

// While true, received lines are not added to the log. Module state: it outlives the window's hiding.
extern bool StopLog;

// How a line of 8-bit text (one character per byte) shows in the log: one CR at the end is dropped,
// every other character below 0x20 or above 0x7E shows as <XX>, so a line never breaks in two and
// binary payloads stay readable.
QString TerminalText(const QString& Txt);

class TFormTerminal : public QWidget {
  Q_OBJECT

 public:
  explicit TFormTerminal(QWidget* AOwner = nullptr);

  // A received line, "$" and the line as the capture delivered it; skipped while StopLog is set.
  void AddReceiveText(const QString& Txt);
  // A line the link itself writes (sent sentences, connection notes); added whatever StopLog says.
  void AddLinkText(const QString& Txt);
  // What the AIS sentence just received says, decoded, or why it was refused; skipped while StopLog is set
  // or decoding is switched off.
  void AddDecodedText(const QString& Txt);
  bool DecodesAIS() const { return FDecodeAIS; }

  QPlainTextEdit* Memo_Terminal;
  QPushButton* BitBtn_Stop;
  QPushButton* BitBtn_Start;
  QPushButton* BitBtn_Clear;
  QCheckBox* CheckBox_DecodeAIS;

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  void BitBtn_StopClick();
  void BitBtn_StartClick();
  void BitBtn_ClearClick();
  void CheckBox_DecodeAISClick(bool AChecked);
  void AddLine(const QString& Line);

  // How many lines the log keeps, 0 for all: the setting as it was when the window was made.
  int FLineLimit = 0;
  bool FDecodeAIS = true;
};

// The one instance, created second at start-up.
extern TFormTerminal* FormTerminal;

}  // namespace tidewren
