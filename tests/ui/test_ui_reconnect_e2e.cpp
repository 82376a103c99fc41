// A port that goes and comes back, end to end: the simulator closes its pseudo-terminal and opens a new
// one under the same link name, as an adapter pulled out and plugged in again. The window reports the
// loss as ever, then opens the port again by itself and reads; what ran when the port went stays ended.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <ctime>
#include <memory>

#include "settings/uQB.Settings.h"
#include "tests/e2e/SimHarness.h"
#include "tests/ui/GuiHarness.h"
#include "ui/UnitBootL.h"
#include "ui/UnitMain.h"
#include "ui/UnitTerminal.h"

namespace tidewren {
namespace {

using test::TBoxCloser;
using test::WaitUntil;

class ReconnectAgainstSimulator : public ::testing::Test {
 protected:
  void TearDown() override {
    DestroyApplicationObjects();
    Sim.reset();
  }

  // The simulator under a link name, answering slowly enough that a read can be seen running; the
  // window connected to the link name and its first read done.
  void ConnectAndRead(QStringList Arguments) {
    ASSERT_TRUE(Dir.isValid());
    Arguments << "--link" << Link() << "--delay"
              << "60"
              << "--replug-delay"
              << "300"
              << "--transcript" << Transcript();
    Sim = std::make_unique<test::TSimProcess>();
    ASSERT_TRUE(Sim->Start(Arguments));
    test::ConnectWindowsTo(Link());
    ASSERT_TRUE(Boxes.WaitFor(1, 10000));
    ASSERT_EQ(Boxes.Seen[0].Text, "AtoN reading OK !");
  }

  // Waits for the reconnect and checks that its read runs as every read does: Save and Update off.
  void ExpectReconnectedAndRead() {
    ASSERT_TRUE(WaitUntil([] { return FormMain->Panel_Connect->text() == "Reconnected"; }, 10000))
        << FormMain->Panel_Connect->text().toStdString();
    EXPECT_TRUE(FormMain->JobRunning());
    EXPECT_FALSE(FormMain->BitBtn_Save->isEnabled());
    EXPECT_FALSE(FormMain->Update1->isEnabled());
    EXPECT_FALSE(FormMain->BitBtn_Connect->isEnabled());
    EXPECT_TRUE(FormMain->BitBtn_Disconnect->isEnabled());
    ASSERT_TRUE(WaitUntil([] { return !FormMain->JobRunning(); }, 10000));
    EXPECT_TRUE(FormMain->BitBtn_Save->isEnabled());
    const QString Status = FormMain->Panel_Connect->toolTip();
    EXPECT_TRUE(Status.startsWith("Reconnected to " + Link())) << Status.toStdString();
    EXPECT_TRUE(Status.endsWith("AtoN reading OK !")) << Status.toStdString();
    const QString Log = FormTerminal->Memo_Terminal->toPlainText();
    EXPECT_TRUE(Log.contains("Waiting for " + Link() + " to come back")) << Log.toStdString();
    EXPECT_TRUE(Log.contains("Reconnected to " + Link())) << Log.toStdString();
  }

  // What the station received after its Nth line.
  std::vector<std::string> ReceivedAfter(std::size_t N) const {
    const std::vector<std::string> All = test::ReceivedLines(Transcript());
    return All.size() > N ? std::vector<std::string>(All.begin() + static_cast<std::ptrdiff_t>(N), All.end())
                          : std::vector<std::string>();
  }

  QString Link() const { return Dir.filePath("aton"); }
  QString Transcript() const { return Dir.filePath("transcript.txt"); }

  QTemporaryDir Dir;
  std::unique_ptr<test::TSimProcess> Sim;
  TBoxCloser Boxes;
};

// The read's six requests, as a read sends them; nothing else may follow a return.
void ExpectOnlyARead(const std::vector<std::string>& Lines) {
  ASSERT_EQ(Lines.size(), 6u);
  for (const std::string& Line : Lines)
    EXPECT_TRUE(Line.rfind("$AIAIQ,", 0) == 0 || Line.rfind("$RUZU,GET,", 0) == 0) << Line;
}

// The local zone for as long as it lives, far from UTC as at a workshop in India.
class TLocalZone {
 public:
  explicit TLocalZone(const char* AZone) : FHad(qEnvironmentVariableIsSet("TZ")), FOld(qgetenv("TZ")) {
    qputenv("TZ", AZone);
    tzset();
  }
  ~TLocalZone() {
    if (FHad)
      qputenv("TZ", FOld);
    else
      qunsetenv("TZ");
    tzset();
  }

 private:
  bool FHad;
  QByteArray FOld;
};

TEST_F(ReconnectAgainstSimulator, AnIdleWindowReadsAgainWhenTheAdapterComesBack) {
  const TLocalZone India("IST-5:30");
  ConnectAndRead({});
  ASSERT_TRUE(Sim->Replug());

  // The loss is said as ever, once; the window waits and Disconnect would end the wait.
  ASSERT_TRUE(Boxes.WaitFor(2, 10000));
  EXPECT_EQ(Boxes.Seen[1].Caption, "Error");
  EXPECT_EQ(Boxes.Seen[1].Text, "The connection to " + Link() + " was lost.");
  ExpectReconnectedAndRead();
  // The note keeps the log's time, UTC, whatever the local zone.
  const QRegularExpressionMatch Note =
      QRegularExpression(QStringLiteral("Reconnected to .* at (\\d\\d:\\d\\d:\\d\\d) UTC\\."))
          .match(FormTerminal->Memo_Terminal->toPlainText());
  ASSERT_TRUE(Note.hasMatch()) << FormTerminal->Memo_Terminal->toPlainText().toStdString();
  const int Off = QTime::fromString(Note.captured(1), QStringLiteral("HH:mm:ss"))
                      .secsTo(QDateTime::currentDateTimeUtc().time());
  EXPECT_TRUE((Off + 86400) % 86400 < 30) << Note.captured(0).toStdString();
  // The loss emptied the panel; the read filled it again.
  EXPECT_EQ(FormMain->Edit_MMSI->text(), "992111111");
  EXPECT_EQ(FormMain->Edit_Name->text(), "TIDEWREN TEST BUOY");
  // The read the window started by itself reports in the status and the terminal, not in a box.
  EXPECT_EQ(Boxes.Seen.size(), 2u);
  ExpectOnlyARead(ReceivedAfter(6));
}

TEST_F(ReconnectAgainstSimulator, AWriteCutByTheLossIsReportedAndNotResumed) {
  // Six lines of the read, the delete, then the new MMSI, which goes with the cable.
  ConnectAndRead({"--replug-after", "8"});
  FormMain->Edit_MMSI->setText("992241222");
  FormMain->Edit_Name->setText("harbour east");
  QTest::mouseClick(FormMain->BitBtn_Save, Qt::LeftButton);

  ASSERT_TRUE(Boxes.WaitFor(2, 10000));
  const QString Text = Boxes.Seen[1].Text;
  EXPECT_EQ(Boxes.Seen[1].Caption, "Error");
  EXPECT_TRUE(Text.startsWith("The connection to " + Link() + " was lost.")) << Text.toStdString();
  EXPECT_TRUE(Text.contains("The entry of MMSI 992111111 was deleted and the new values were not confirmed"))
      << Text.toStdString();
  ExpectReconnectedAndRead();
  EXPECT_EQ(Boxes.Seen.size(), 2u);
  // The read after the return is all the station hears: no delete, no value of the write again.
  const std::vector<std::string> Lost = ReceivedAfter(7);
  ASSERT_FALSE(Lost.empty());
  EXPECT_EQ(Lost.front().rfind("$AIAID,992241222,", 0), 0u) << Lost.front();
  ExpectOnlyARead(ReceivedAfter(8));
}

TEST_F(ReconnectAgainstSimulator, AnUpdateCutByTheLossIsNotResumedAndTheReadWaitsForTheFirmwareWindow) {
  // A slow flash, so the transfer is surely under way when the adapter goes.
  ConnectAndRead({"--flash-delay", "150"});
  const QString Update = Dir.filePath("update.qbc");
  QProcess Make;
  Make.start(QStringLiteral(TIDEWREN_SIM_PATH),
             {"--make-update", Update, "--size", "20000", "--version", "2.0.0"});
  ASSERT_TRUE(Make.waitForFinished(10000));
  std::size_t LinesBeforeLoss = 0;
  QTimer::singleShot(0, [&] {
    Form_BootL->OpenUpdateFile(Update);
    QTest::mouseClick(Form_BootL->BitBtn_Send, Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([] { return Form_BootL->ProgressBar_Trans->value() > 0; }, 10000));
    EXPECT_TRUE(Sim->Replug());
    EXPECT_TRUE(Boxes.WaitFor(2, 10000));
    LinesBeforeLoss = test::ReceivedLines(Transcript()).size();
    // The link is back, but the firmware window holds it while it is open.
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(Link()); }, 5000));
    EXPECT_FALSE(WaitUntil([] { return FormMain->VaComm_Std().IsOpen(); }, 2500));
    Form_BootL->reject();
  });
  FormMain->Update1->trigger();
  ASSERT_EQ(Boxes.Seen.size(), 2u);
  EXPECT_EQ(Boxes.Seen[1].Caption, "Error");

  ASSERT_TRUE(WaitUntil([] { return FormMain->Panel_Connect->text() == "Reconnected"; }, 5000));
  ASSERT_TRUE(WaitUntil([] { return !FormMain->JobRunning(); }, 15000));
  // An update that stopped leaves the station in its bootloader, which answers no query: the read says
  // so, and the technician starts the update again.
  EXPECT_TRUE(FormMain->Panel_Connect->toolTip().endsWith("AtoN reading failed !"))
      << FormMain->Panel_Connect->toolTip().toStdString();
  // Only the read's queries reach the station after the loss: no block, no bootloader command.
  const std::vector<std::string> After = ReceivedAfter(LinesBeforeLoss);
  ASSERT_FALSE(After.empty());
  for (const std::string& Line : After)
    EXPECT_TRUE(Line.rfind("$AIAIQ,", 0) == 0 || Line.rfind("$RUZU,GET,", 0) == 0) << Line;
}

// Once the link is back (300 ms after the loss) the watch would have opened it within a second or so.
void ExpectStaysDisconnectedWhileTheLinkIsBack(const QString& ALink) {
  ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(ALink); }, 5000));
  WaitUntil([] { return FormMain->VaComm_Std().IsOpen(); }, 2500);
  EXPECT_FALSE(FormMain->VaComm_Std().IsOpen());
  EXPECT_EQ(FormMain->Panel_Connect->text(), "Disconnected");
  EXPECT_TRUE(FormMain->BitBtn_Connect->isEnabled());
  EXPECT_FALSE(FormMain->BitBtn_Disconnect->isEnabled());
}

TEST_F(ReconnectAgainstSimulator, SwitchedOffTheWindowStaysDisconnected) {
  QTemporaryDir Home;
  test::TScopedHome Scoped(Home.path());
  ASSERT_TRUE(SetReconnectsLostPort(false));
  ConnectAndRead({});
  ASSERT_TRUE(Sim->Replug());
  ASSERT_TRUE(Boxes.WaitFor(2, 10000));
  EXPECT_EQ(FormMain->Panel_Connect->text(), "Disconnected");
  ExpectStaysDisconnectedWhileTheLinkIsBack(Link());
  EXPECT_EQ(ReceivedAfter(6).size(), 0u);
}

TEST_F(ReconnectAgainstSimulator, DisconnectWhileWaitingEndsTheWait) {
  ConnectAndRead({});
  ASSERT_TRUE(Sim->Replug());
  ASSERT_TRUE(Boxes.WaitFor(2, 10000));
  ASSERT_EQ(FormMain->Panel_Connect->text(), "Waiting for the port...");
  ASSERT_TRUE(FormMain->BitBtn_Disconnect->isEnabled());
  QTest::mouseClick(FormMain->BitBtn_Disconnect, Qt::LeftButton);
  ExpectStaysDisconnectedWhileTheLinkIsBack(Link());
  EXPECT_EQ(ReceivedAfter(6).size(), 0u);
  EXPECT_TRUE(FormTerminal->Memo_Terminal->toPlainText().contains("No longer waiting for " + Link()));
}

}  // namespace
}  // namespace tidewren
