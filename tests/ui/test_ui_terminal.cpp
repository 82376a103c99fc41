// The terminal: its line limit from the setting to the lines the log keeps, shown or hidden, across
// Clear, Stop and Start; the marks and time stamps on each line; the filter and its counts; Copy and
// Save log giving the lines as they came; and sending a typed sentence only when it may go.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QVariant>
#include <limits>
#include <string>
#include <vector>

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "device/uQB.TerminalLine.h"
#include "settings/uQB.Settings.h"
#include "ui/UnitTerminal.h"

namespace tidewren {
namespace {

using TLines = std::vector<std::string>;

class TerminalLimit : public ::testing::Test {
 protected:
  // Time stamps off, so a line shows the same in every run; the tests of the stamps switch them on.
  void SetUp() override {
    StopLog = false;
    SetTerminalShowsTimeStamps(false);
  }
  void TearDown() override {
    TidewrenSettings().remove(QLatin1String(TERMINAL_LINES_SETTING));
    TidewrenSettings().remove(QLatin1String(TERMINAL_STAMPS_SETTING));
    StopLog = false;
  }

  // A null Value leaves the setting unset.
  static void Store(const QVariant& Value) {
    if (Value.isNull()) {
      TidewrenSettings().remove(QLatin1String(TERMINAL_LINES_SETTING));
    } else {
      TidewrenSettings().setValue(QLatin1String(TERMINAL_LINES_SETTING), Value);
    }
  }

  // As standard strings, which a failure prints as text.
  static TLines Lines(const TFormTerminal& Terminal) {
    TLines lines;
    for (const QString& line : Terminal.Memo_Terminal->toPlainText().split(QLatin1Char('\n')))
      lines.push_back(line.toStdString());
    return lines;
  }

  // The log line at the top of the view.
  static std::string TopLine(const TFormTerminal& Terminal) {
    return Terminal.Memo_Terminal->cursorForPosition(QPoint(0, 0)).block().text().toStdString();
  }

  static void Receive(TFormTerminal& Terminal, int From, int To) {
    for (int i = From; i <= To; ++i) Terminal.AddReceiveText(QStringLiteral("$L%1*00\r").arg(i));
  }
};

// A hand-edited settings file may hold anything; only a count that fits is taken as it stands.
TEST_F(TerminalLimit, SettingIsACountOrTheDefault) {
  const struct {
    QVariant Stored;
    int Limit;
  } rows[] = {
      {QVariant(), DEFAULT_TERMINAL_LINES},
      {QStringLiteral("250"), 250},
      {QStringLiteral("0"), 0},
      {QStringLiteral("-3"), DEFAULT_TERMINAL_LINES},
      {QStringLiteral("lots"), DEFAULT_TERMINAL_LINES},
      {QStringLiteral(""), DEFAULT_TERMINAL_LINES},
      {QStringLiteral("99999999999"), std::numeric_limits<int>::max()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Stored.toString().toStdString());
    Store(row.Stored);
    EXPECT_EQ(TerminalLineLimit(), row.Limit);
  }
}

TEST_F(TerminalLimit, KeepsTheNewestLinesShownOrHidden) {
  enum class TShown { Never, Open, Closed };
  for (const TShown shown : {TShown::Never, TShown::Open, TShown::Closed}) {
    SCOPED_TRACE(static_cast<int>(shown));
    Store(3);
    TFormTerminal terminal;
    if (shown != TShown::Never) terminal.show();
    if (shown == TShown::Closed) terminal.close();
    Receive(terminal, 1, 3);
    // Bytes that would break a line show escaped, so this is one line of the three, not two.
    terminal.AddLinkText(QStringLiteral(" -> $X\nY"));
    Receive(terminal, 5, 5);
    EXPECT_EQ(Lines(terminal),
              TLines({"←✗ $L3*00  (bad checksum)", "→· $X<0A>Y", "←✗ $L5*00  (bad checksum)"}));
    EXPECT_EQ(terminal.isVisible(), shown == TShown::Open);
  }
}

TEST_F(TerminalLimit, ClearStopAndStartKeepTheLimit) {
  Store(3);
  TFormTerminal terminal;
  terminal.show();
  Receive(terminal, 1, 5);

  QTest::mouseClick(terminal.BitBtn_Clear, Qt::LeftButton);
  EXPECT_TRUE(terminal.Memo_Terminal->toPlainText().isEmpty());
  Receive(terminal, 6, 10);
  EXPECT_EQ(Lines(terminal),
            TLines({"←✗ $L8*00  (bad checksum)", "←✗ $L9*00  (bad checksum)", "←✗ $L10*00  (bad checksum)"}));

  // Dropped received lines push nothing out; sent lines still do.
  QTest::mouseClick(terminal.BitBtn_Stop, Qt::LeftButton);
  Receive(terminal, 11, 20);
  terminal.AddLinkText(QStringLiteral(" -> $AIAIQ,AID*31"));
  EXPECT_EQ(Lines(terminal),
            TLines({"←✗ $L9*00  (bad checksum)", "←✗ $L10*00  (bad checksum)", "→✓ $AIAIQ,AID*31"}));

  QTest::mouseClick(terminal.BitBtn_Start, Qt::LeftButton);
  Receive(terminal, 21, 21);
  EXPECT_EQ(Lines(terminal),
            TLines({"←✗ $L10*00  (bad checksum)", "→✓ $AIAIQ,AID*31", "←✗ $L21*00  (bad checksum)"}));
}

// Lines dropped at the top must neither move the text under a reader who scrolled back nor take one who
// follows the newest lines away from them. Every tenth line wraps, so screen lines and log lines differ.
TEST_F(TerminalLimit, DroppedLinesLeaveTheViewWhereTheReaderHasIt) {
  Store(200);
  TFormTerminal terminal;
  terminal.show();
  auto add = [&terminal](int From, int To) {
    for (int i = From; i <= To; ++i) {
      const QString line = QStringLiteral("$L%1*00").arg(i);
      terminal.AddReceiveText(i % 10 == 0 ? line + QString(300, QLatin1Char('x')) : line);
    }
  };
  QScrollBar* bar = terminal.Memo_Terminal->verticalScrollBar();
  add(1, 300);
  EXPECT_EQ(bar->value(), bar->maximum());

  bar->setValue(bar->maximum() / 2);
  const std::string top = TopLine(terminal);
  add(301, 350);
  EXPECT_EQ(TopLine(terminal), top);
  EXPECT_LT(bar->value(), bar->maximum());
}

TEST_F(TerminalLimit, ZeroKeepsEveryLine) {
  Store(0);
  TFormTerminal terminal;
  Receive(terminal, 1, 500);
  const TLines lines = Lines(terminal);
  ASSERT_EQ(lines.size(), 501u);
  EXPECT_EQ(lines.front(), "Terminal");
  EXPECT_EQ(lines.back(), "←✗ $L500*00  (bad checksum)");
}

// Every line says which way it went and whether its checksum holds, by symbols that need no colour; a
// failed checksum is said in words too, in the text a screen reader reads.
TEST_F(TerminalLimit, EveryLineCarriesItsDirectionAndChecksumMarks) {
  TFormTerminal terminal;
  terminal.BitBtn_Clear->click();
  const QString good = QString::fromStdString(NMEA_Sentence("AIAID,992111111"));
  terminal.AddReceiveText(good + "\r");
  terminal.AddReceiveText("$AIAID,992111111*00\r");
  terminal.AddReceiveText("$RUZU,BOO,Next\r");
  terminal.AddLinkText(" -> " + QString::fromStdString(NMEA_Sentence("AIAIQ,AID")));
  terminal.AddLinkText(" -> Start AtoN-Scan!");
  terminal.AddDecodedText("21 AtoN 992111111");
  EXPECT_EQ(Lines(terminal), TLines({"←✓ " + good.toStdString(), "←✗ $AIAID,992111111*00  (bad checksum)",
                                     "←· $RUZU,BOO,Next", "→✓ " + NMEA_Sentence("AIAIQ,AID"),
                                     "··  -> Start AtoN-Scan!", "··     = 21 AtoN 992111111"}));

  QAccessibleInterface* log = QAccessible::queryAccessibleInterface(terminal.Memo_Terminal);
  ASSERT_NE(log, nullptr);
  ASSERT_NE(log->textInterface(), nullptr);
  const QString spoken = log->textInterface()->text(0, log->textInterface()->characterCount());
  EXPECT_TRUE(spoken.contains("$AIAID,992111111*00  (bad checksum)")) << spoken.toStdString();
}

// Stamps show the UTC time of day to the millisecond; switched off they leave the screen, stay in saved
// logs, and the next window remembers.
TEST_F(TerminalLimit, TimeStampsShowUntilSwitchedOff) {
  SetTerminalShowsTimeStamps(true);
  TFormTerminal terminal;
  terminal.BitBtn_Clear->click();
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  terminal.AddReceiveText("$X*00\r");
  terminal.AddLinkText(" -> $AIAIQ,AID*31");
  const qint64 after = QDateTime::currentMSecsSinceEpoch();
  const QRegularExpression stamped(
      QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) (←✗ \\$X\\*00|→✓ \\$AIAIQ)"));
  for (const std::string& line : Lines(terminal)) {
    const QRegularExpressionMatch match = stamped.match(QString::fromStdString(line));
    ASSERT_TRUE(match.hasMatch()) << line;
    const QString now = QString::fromStdString(TerminalClock(before));
    const QString then = QString::fromStdString(TerminalClock(after));
    // Across midnight the order of the two texts turns over; a test run does not wait for that.
    EXPECT_TRUE(match.captured(1) >= now && match.captured(1) <= then) << line;
  }

  terminal.CheckBox_TimeStamps->click();
  EXPECT_EQ(Lines(terminal), TLines({"←✗ $X*00  (bad checksum)", "→✓ $AIAIQ,AID*31"}));
  terminal.AddReceiveText("$Y*00\r");
  EXPECT_EQ(Lines(terminal).back(), "←✗ $Y*00  (bad checksum)");
  EXPECT_FALSE(TerminalShowsTimeStamps());
  TFormTerminal next;
  EXPECT_FALSE(next.CheckBox_TimeStamps->isChecked());
}

// The filter narrows what shows, by text or by sentence kind, and says how many lines it hides; the line
// limit counts every kept line, shown or not.
TEST_F(TerminalLimit, FilterShowsMatchingLinesAndCountsTheRest) {
  Store(6);
  TFormTerminal terminal;
  terminal.BitBtn_Clear->click();
  const auto count = [&terminal] {
    QCoreApplication::processEvents();
    return terminal.Label_FilterCount->text().toStdString();
  };
  for (const char* body : {"AIACF,1", "AIACG,2", "AIACF,3", "RUZU,RES,ACK"})
    terminal.AddReceiveText(QString::fromStdString(NMEA_Sentence(body)) + "\r");
  terminal.AddLinkText(" -> " + QString::fromStdString(NMEA_Sentence("AIAIQ,ACF")));
  EXPECT_EQ(count(), "5 lines shown");

  QStringList kinds;
  for (int i = 0; i < terminal.ComboBox_Kind->count(); ++i) kinds << terminal.ComboBox_Kind->itemText(i);
  EXPECT_EQ(kinds, QStringList({"Every kind", "AIACF", "AIACG", "AIAIQ", "RUZU"}));

  // Text anywhere in the line, in either case.
  terminal.Edit_Filter->setText("acf");
  terminal.ApplyFilter();
  EXPECT_EQ(Lines(terminal).size(), 3u);
  EXPECT_EQ(terminal.ShownLines(), 3);
  EXPECT_EQ(terminal.HiddenLines(), 2);
  EXPECT_EQ(count(), "3 lines shown, 2 hidden");

  // Kind and text together; new lines are filtered as they come.
  terminal.ComboBox_Kind->setCurrentText("AIACF");
  EXPECT_EQ(Lines(terminal), TLines({"←✓ " + NMEA_Sentence("AIACF,1"), "←✓ " + NMEA_Sentence("AIACF,3")}));
  terminal.AddReceiveText(QString::fromStdString(NMEA_Sentence("AIACF,4")) + "\r");
  terminal.AddReceiveText(QString::fromStdString(NMEA_Sentence("AIACG,5")) + "\r");
  EXPECT_EQ(count(), "2 lines shown, 4 hidden");
  EXPECT_EQ(Lines(terminal), TLines({"←✓ " + NMEA_Sentence("AIACF,3"), "←✓ " + NMEA_Sentence("AIACF,4")}));

  // "bad" finds the lines whose checksum fails.
  terminal.ComboBox_Kind->setCurrentIndex(0);
  terminal.AddReceiveText("$AIACF,6*00\r");
  terminal.Edit_Filter->setText("bad");
  terminal.ApplyFilter();
  EXPECT_EQ(Lines(terminal), TLines({"←✗ $AIACF,6*00  (bad checksum)"}));

  terminal.Edit_Filter->clear();
  terminal.ApplyFilter();
  EXPECT_EQ(Lines(terminal).size(), 6u);
  EXPECT_EQ(count(), "6 lines shown");
}

// A decoder wants the sentence as it came: no time, no marks, no escapes, no line end of its own, and
// nothing that neither came nor went (the log's "Terminal" placeholder, the tool's notes).
TEST_F(TerminalLimit, CopyGivesTheLinesAsTheyCame) {
  SetTerminalShowsTimeStamps(true);
  TFormTerminal terminal;
  const QString binary = QString(" -> $DN,") + QChar(0) + QChar(0x0A) + QChar(0xFF) + "<";
  terminal.AddReceiveText("$AIAID,992111111*00\r");
  terminal.AddLinkText("Port lost");
  terminal.AddLinkText(binary);

  QTextCursor all(terminal.Memo_Terminal->document());
  all.select(QTextCursor::Document);
  terminal.Memo_Terminal->setTextCursor(all);
  terminal.Memo_Terminal->copy();
  EXPECT_EQ(QApplication::clipboard()->text(), "$AIAID,992111111*00\n" + binary.mid(4));

  // A note alone is copied as it shows.
  QTextCursor note(terminal.Memo_Terminal->document()->findBlockByNumber(2));
  note.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  terminal.Memo_Terminal->setTextCursor(note);
  terminal.Memo_Terminal->copy();
  EXPECT_TRUE(QApplication::clipboard()->text().endsWith(" ·· Port lost"))
      << QApplication::clipboard()->text().toStdString();

  // Part of one line's text is copied as it shows.
  const QTextBlock received = terminal.Memo_Terminal->document()->findBlockByNumber(1);
  QTextCursor part(received);
  const int text = received.text().indexOf("992111111");
  part.setPosition(part.position() + text);
  part.setPosition(part.position() + 9, QTextCursor::KeepAnchor);
  terminal.Memo_Terminal->setTextCursor(part);
  terminal.Memo_Terminal->copy();
  EXPECT_EQ(QApplication::clipboard()->text(), "992111111");
}

// The replayable log holds every kept line, filtered or not, with the exact bytes; the plain text holds
// what a reader needs, full time stamps included.
TEST_F(TerminalLimit, SaveLogWritesTheSessionBothWays) {
  TFormTerminal terminal;
  terminal.BitBtn_Clear->click();
  QString binary;
  for (int b = 0; b < 256; ++b) binary += QChar(b);
  terminal.AddLinkText(" -> $AIAIQ,AID*31");
  terminal.AddReceiveText("$AIAID,992111111*00\r");
  terminal.AddReceiveText("$" + binary + "\r");
  terminal.AddLinkText("Port lost");
  terminal.Edit_Filter->setText("AIAID");
  terminal.ApplyFilter();

  QTemporaryDir folder;
  QString error;
  ASSERT_TRUE(terminal.SaveLog(folder.filePath("log.nmealog"), true, error)) << error.toStdString();
  QFile file(folder.filePath("log.nmealog"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> text = file.readAll().split('\n');
  ASSERT_EQ(text.size(), 6);
  EXPECT_EQ(text[0], TERMINAL_LOG_HEADER);
  EXPECT_TRUE(text[5].isEmpty());
  const struct {
    TTerminalDirection Direction;
    std::string Bytes;
  } expected[] = {
      {TTerminalDirection::Sent, "$AIAIQ,AID*31\r\n"},
      {TTerminalDirection::Received, "$AIAID,992111111*00\r\n"},
      {TTerminalDirection::Received, "$" + binary.toLatin1().toStdString() + "\r\n"},
      {TTerminalDirection::Note, "Port lost"},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(text[i + 1].toStdString());
    TTerminalLine line;
    std::string why;
    ASSERT_TRUE(ParseTerminalLogLine(text[i + 1].toStdString(), line, why)) << why;
    EXPECT_EQ(line.Direction, expected[i].Direction);
    EXPECT_EQ(line.Bytes, expected[i].Bytes);
  }

  ASSERT_TRUE(terminal.SaveLog(folder.filePath("log.txt"), false, error)) << error.toStdString();
  QFile plain(folder.filePath("log.txt"));
  ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(plain.readAll()).split('\n');
  ASSERT_EQ(lines.size(), 5);
  const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z "));
  EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].endsWith(" →✓ $AIAIQ,AID*31"));
  EXPECT_TRUE(lines[1].endsWith(" ←✗ $AIAID,992111111*00  (bad checksum)"));
  EXPECT_TRUE(lines[3].endsWith(" ·· Port lost"));

  EXPECT_FALSE(terminal.SaveLog(folder.filePath("no/such/folder/log.txt"), false, error));
  EXPECT_FALSE(error.isEmpty());
}

// A file name typed with an extension of one of the two forms is saved in that form, whatever type the
// dialog still has selected; any other name follows the type.
TEST(TerminalSaveLog, TheExtensionTypedChoosesTheForm) {
  const struct {
    const char* Path;
    bool Chosen;
    bool Replayable;
  } rows[] = {
      {"/tmp/session.txt", true, false},
      {"C:/logs/SESSION.TXT", true, false},
      {"/tmp/session.nmealog", false, true},
      {"/tmp/session.NmeaLog", false, true},
      {"/tmp/session", true, true},
      {"/tmp/session", false, false},
      {"/tmp/session.log", false, false},
      {"/tmp/logs.txt/session", true, true},
      {"/tmp/session.txt.nmealog", false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Path);
    EXPECT_EQ(TFormTerminal::SavesReplayable(row.Path, row.Chosen), row.Replayable);
  }
}

// A typed sentence goes out framed, and only while the main window allows it; refused bodies say why
// and send nothing, whichever way the send is asked for.
TEST_F(TerminalLimit, SendFramesTheBodyAndSendsOnlyWhenAllowed) {
  TFormTerminal terminal;
  std::vector<std::string> sent;
  terminal.SetOnSend([&sent](const std::string& Sentence) { sent.push_back(Sentence); });
  const std::string cfg = NMEA_Sentence("PQBCFG,GET,ACF");

  terminal.Edit_Send->setText("PQBCFG,GET,ACF");
  EXPECT_EQ(terminal.Label_SendPreview->text().toStdString(),
            "Sends " + cfg + "<0D><0A> Sending waits for an open port with no read, write or update.");
  EXPECT_FALSE(terminal.BitBtn_Send->isEnabled());
  terminal.BitBtn_SendClick();
  QTest::keyClick(terminal.Edit_Send, Qt::Key_Return);
  EXPECT_TRUE(sent.empty());

  terminal.SetSendAllowed(true);
  const struct {
    QString Typed;
    std::string Reason;
  } refused[] = {
      {"PQBCFG*GET", "Not sent: \"*\" at character 7 would end or start a sentence inside the body."},
      {"PQBCFG,$GET", "Not sent: \"$\" at character 8 would end or start a sentence inside the body."},
      // The character typed, not the byte the device would have been sent in its place.
      {QString("PQBCFG,") + QChar(0x20AC),
       "Not sent: character 8 is \"\u20AC\" (U+20AC), only printable ASCII can be sent."},
      {QString("PQBCFG,") + QChar(0xE9),
       "Not sent: character 8 is \"\u00E9\" (U+00E9), only printable ASCII can be sent."},
      {QString("PQBCFG,") + QChar(0x202E) + "X",
       "Not sent: character 8 is <202E>, only printable ASCII can be sent."},
      {"$", "Nothing to send: type the sentence without its checksum, e.g. PQBCFG,GET,ACF."},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.Typed.toStdString());
    terminal.Edit_Send->setText(row.Typed);
    EXPECT_EQ(terminal.Label_SendPreview->text().toStdString(), row.Reason);
    EXPECT_FALSE(terminal.BitBtn_Send->isEnabled());
    terminal.BitBtn_SendClick();
  }
  EXPECT_TRUE(sent.empty());

  terminal.Edit_Send->setText("$PQBCFG,GET,ACF*99");
  EXPECT_EQ(terminal.Label_SendPreview->text().toStdString(), "Sends " + cfg + "<0D><0A>");
  ASSERT_TRUE(terminal.BitBtn_Send->isEnabled());
  QTest::mouseClick(terminal.BitBtn_Send, Qt::LeftButton);
  EXPECT_EQ(sent, std::vector<std::string>({cfg}));

  terminal.SetSendAllowed(false);
  EXPECT_FALSE(terminal.BitBtn_Send->isEnabled());
  terminal.BitBtn_SendClick();
  EXPECT_EQ(sent.size(), 1u);
}

}  // namespace
}  // namespace tidewren
