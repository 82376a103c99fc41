// The terminal against tidewren-sim: a session saved as a replayable log and played back by the
// simulator reads the same values, and a typed sentence reaches the station byte for byte, or not at all.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "tests/e2e/SimHarness.h"
#include "tests/ui/GuiHarness.h"
#include "ui/UnitMain.h"
#include "ui/UnitTerminal.h"

namespace tidewren {
namespace {

using test::TBoxCloser;
using test::WaitUntil;

class TerminalAgainstSimulator : public ::testing::Test {
 protected:
  void TearDown() override {
    DestroyApplicationObjects();
    Sim.reset();
  }

  // Starts the simulator and the windows, presses Connect and waits for the read to end.
  void ConnectAndRead(const QStringList& Arguments) {
    ASSERT_TRUE(Folder.isValid());
    Sim = std::make_unique<test::TSimProcess>();
    ASSERT_TRUE(Sim->Start(Arguments));
    test::ConnectWindowsTo(Sim->PtyPath());
    // While the read runs, nothing typed may go out.
    EXPECT_FALSE(FormTerminal->SendAllowed());
    ASSERT_TRUE(Boxes.WaitFor(1, 10000));
    ASSERT_EQ(Boxes.Seen[0].Text, "AtoN reading OK !");
  }

  // What the panel shows after a read.
  static QStringList Panel() {
    return {FormMain->Edit_MMSI->text(),
            FormMain->Edit_Name->text(),
            FormMain->ComboBox_Type->currentText(),
            FormMain->ComboBox_Interval->currentText(),
            FormMain->ComboBox_UTC_Minute->currentText(),
            FormMain->Edit_FATDMA_Slot->text(),
            FormMain->Label_AkkuCap->text()};
  }

  void Restart() {
    DestroyApplicationObjects();
    Sim.reset();
    Boxes.Seen.clear();
  }

  QTemporaryDir Folder;
  std::unique_ptr<test::TSimProcess> Sim;
  TBoxCloser Boxes;
};

TEST_F(TerminalAgainstSimulator, ASavedSessionReplayedReadsTheSameValues) {
  ConnectAndRead({"--no-pacing", "--mmsi", "992333444", "--name", "REPLAYED LIGHT", "--type", "5", "--slot-a",
                  "777", "--accu-voltage", "1190"});
  const QStringList read = Panel();
  ASSERT_EQ(read.first(), "992333444");
  const QString log = Folder.filePath("session.nmealog");
  QString error;
  ASSERT_TRUE(FormTerminal->SaveLog(log, true, error)) << error.toStdString();
  Restart();

  // The simulator's own values are its defaults; every answer comes from the log.
  ConnectAndRead({"--no-pacing", "--replay", log});
  EXPECT_EQ(Panel(), read);
}

TEST_F(TerminalAgainstSimulator, ASentenceGoesOutAsShownOrNotAtAll) {
  const QString transcript = Folder.filePath("transcript.txt");
  ConnectAndRead({"--no-pacing", "--transcript", transcript});
  ASSERT_TRUE(WaitUntil([] { return FormTerminal->SendAllowed(); }, 5000));
  const std::size_t before = test::ReceivedLines(transcript).size();

  for (const QString& typed : {QStringLiteral("PQBCFG*GET"), QStringLiteral("PQBCFG,$GET,ACF"),
                               QStringLiteral("PQBCFG,GET,\u00C9"), QStringLiteral("$")}) {
    FormTerminal->Edit_Send->setText(typed);
    EXPECT_FALSE(FormTerminal->BitBtn_Send->isEnabled()) << typed.toStdString();
    FormTerminal->BitBtn_SendClick();
    QTest::keyClick(FormTerminal->Edit_Send, Qt::Key_Return);
  }

  const std::string sentence = NMEA_Sentence("PQBCFG,GET,ACF");
  FormTerminal->Edit_Send->setText("$PQBCFG,GET,ACF");
  EXPECT_EQ(FormTerminal->Label_SendPreview->text().toStdString(), "Sends " + sentence + "<0D><0A>");
  QTest::mouseClick(FormTerminal->BitBtn_Send, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return test::ReceivedLines(transcript).size() > before; }, 5000));
  // Whatever was refused would have reached the station first.
  const std::vector<std::string> received = test::ReceivedLines(transcript);
  EXPECT_EQ(std::vector<std::string>(received.begin() + static_cast<std::ptrdiff_t>(before), received.end()),
            std::vector<std::string>({sentence}));
  EXPECT_TRUE(FormTerminal->PlainText().contains(QString::fromStdString("→✓ " + sentence)))
      << FormTerminal->PlainText().toStdString();

  // Disconnected, the field still checks what is typed, and nothing goes out.
  QTest::mouseClick(FormMain->BitBtn_Disconnect, Qt::LeftButton);
  EXPECT_FALSE(FormTerminal->SendAllowed());
  EXPECT_FALSE(FormTerminal->BitBtn_Send->isEnabled());
  FormTerminal->BitBtn_SendClick();
  EXPECT_EQ(FormTerminal->PlainText().count(QString::fromStdString(sentence)), 1);
}

}  // namespace
}  // namespace tidewren
