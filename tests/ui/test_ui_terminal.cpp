// The terminal's line limit: from the setting to the lines the log keeps, shown or hidden, across Clear,
// Stop and Start.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QVariant>
#include <limits>
#include <string>
#include <vector>

#include "settings/uQB.Settings.h"
#include "ui/UnitTerminal.h"

namespace tidewren {
namespace {

using TLines = std::vector<std::string>;

class TerminalLimit : public ::testing::Test {
 protected:
  void SetUp() override { StopLog = false; }
  void TearDown() override {
    TidewrenSettings().remove(QLatin1String(TERMINAL_LINES_SETTING));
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
    EXPECT_EQ(Lines(terminal), TLines({"$L3*00", " -> $X<0A>Y", "$L5*00"}));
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
  EXPECT_EQ(Lines(terminal), TLines({"$L8*00", "$L9*00", "$L10*00"}));

  // Dropped received lines push nothing out; sent lines still do.
  QTest::mouseClick(terminal.BitBtn_Stop, Qt::LeftButton);
  Receive(terminal, 11, 20);
  terminal.AddLinkText(QStringLiteral(" -> $AIAIQ,AID*31"));
  EXPECT_EQ(Lines(terminal), TLines({"$L9*00", "$L10*00", " -> $AIAIQ,AID*31"}));

  QTest::mouseClick(terminal.BitBtn_Start, Qt::LeftButton);
  Receive(terminal, 21, 21);
  EXPECT_EQ(Lines(terminal), TLines({"$L10*00", " -> $AIAIQ,AID*31", "$L21*00"}));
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
  EXPECT_EQ(lines.back(), "$L500*00");
}

}  // namespace
}  // namespace tidewren
