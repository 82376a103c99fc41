// The tool's windows against tidewren-sim on a pseudo-terminal: the dialogues a technician has, end to
// end, with every wait bounded and every message box closed by the test.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "device/uQB.UnitRecord.h"
#include "settings/uQB.ServiceCode.h"
#include "tests/e2e/SimHarness.h"
#include "tests/ui/GuiHarness.h"
#include "ui/UnitAir.h"
#include "ui/UnitMain.h"
#include "ui/UnitTerminal.h"

namespace tidewren {
namespace {

using test::TBoxCloser;
using test::WaitUntil;

class ToolAgainstSimulator : public ::testing::Test {
 protected:
  void TearDown() override {
    DestroyApplicationObjects();
    Sim.reset();
  }

  // Starts the simulator with Arguments and the windows with its port chosen, then presses Connect.
  void Connect(QStringList Arguments) {
    ASSERT_TRUE(State.isValid());
    Arguments << "--state" << StatePath();
    Sim = std::make_unique<test::TSimProcess>();
    ASSERT_TRUE(Sim->Start(Arguments));
    test::ConnectWindowsTo(Sim->PtyPath());
  }

  QString StatePath() const { return State.filePath("state.json"); }

  QTemporaryDir State;
  std::unique_ptr<test::TSimProcess> Sim;
  TBoxCloser Boxes;
};

TEST_F(ToolAgainstSimulator, ReadShowsTheStationsValuesThenDisconnectClearsThem) {
  Connect({"--no-pacing"});
  ASSERT_TRUE(Boxes.WaitFor(1, 10000));
  EXPECT_EQ(Boxes.Seen[0].Text, "AtoN reading OK !");
  EXPECT_EQ(FormMain->Panel_Connect->text(), "Connected");
  EXPECT_FALSE(FormMain->BitBtn_Connect->isEnabled());
  EXPECT_TRUE(FormMain->BitBtn_Disconnect->isEnabled());
  EXPECT_FALSE(FormMain->Edit_ProgDate->text().isEmpty());
  EXPECT_EQ(FormMain->Edit_MMSI->text(), "992111111");
  EXPECT_EQ(FormMain->Edit_Name->text(), "TIDEWREN TEST BUOY");
  EXPECT_EQ(FormMain->ComboBox_Type->currentText(), "1: Reference point");
  EXPECT_EQ(FormMain->ComboBox_Interval->currentText(), "1 min");
  EXPECT_EQ(FormMain->ComboBox_UTC_Minute->currentText(), "0");
  EXPECT_EQ(FormMain->Edit_FATDMA_Slot->text(), "100");
  EXPECT_EQ(FormMain->Label_AkkuCap->text(), "75%, 12.30V");
  EXPECT_TRUE(FormMain->Image_Accu_100->isVisible());

  const QString log = FormTerminal->PlainText();
  EXPECT_TRUE(log.contains("··  -> Start AtoN-Scan!\n→✓ $AIAIQ,AID*31\n←✓ $AIAID,992111111,"));
  EXPECT_TRUE(log.contains("→✓ $RUZU,GET,VER*1F\n←✓ $RUZU,RES,VER,"));

  FormMain->DevInfo->trigger();
  ASSERT_TRUE(Boxes.WaitFor(2, 5000));
  EXPECT_EQ(Boxes.Seen[1].Text, "Part: TW-ATON-1\nHW-Ver: B\nSW-Ver: 1.4.2\nDate: 2026-03-14\nSNO: SN000123");

  QTest::mouseClick(FormMain->BitBtn_Disconnect, Qt::LeftButton);
  EXPECT_EQ(FormMain->Panel_Connect->text(), "Disconnected");
  EXPECT_TRUE(FormMain->BitBtn_Connect->isEnabled());
  EXPECT_TRUE(FormMain->Edit_MMSI->text().isEmpty());
  EXPECT_TRUE(FormMain->ComboBox_Interval->currentText().isEmpty());
  EXPECT_EQ(FormMain->Label_AkkuCap->text(), "75%, 12.30V");
}

TEST_F(ToolAgainstSimulator, SavedValuesReachTheStationAndTheOldMMSIIsDeleted) {
  Connect({"--no-pacing"});
  ASSERT_TRUE(Boxes.WaitFor(1, 10000));
  ASSERT_EQ(Boxes.Seen[0].Text, "AtoN reading OK !");

  FormMain->Edit_MMSI->setText("992241222");
  FormMain->Edit_Name->setText("harbour east");
  FormMain->ComboBox_Type->setCurrentIndex(5);
  FormMain->ComboBox_Interval->setCurrentIndex(0);
  FormMain->ComboBox_UTC_Minute->setCurrentIndex(2);
  FormMain->Edit_FATDMA_Slot->setText("1500");
  EXPECT_FALSE(FormMain->ServiceReport->isEnabled()) << "a read alone is no visit to report";
  QTest::mouseClick(FormMain->BitBtn_Save, Qt::LeftButton);
  ASSERT_TRUE(Boxes.WaitFor(2, 10000));
  EXPECT_EQ(Boxes.Seen[1].Caption, "Information");
  EXPECT_EQ(Boxes.Seen[1].Text, "AtoN successfully programmed !");
  // The verified write offers the day's visit as a report, once, without a box of its own.
  const QString offer = QStringLiteral("Service report: the visit of SN000123 on ");
  EXPECT_TRUE(WaitUntil([&] { return FormTerminal->PlainText().contains(offer); }, 5000))
      << FormTerminal->PlainText().toStdString();
  EXPECT_EQ(FormTerminal->PlainText().count(offer), 1);
  EXPECT_TRUE(FormMain->ServiceReport->isEnabled());

  QJsonObject state;
  ASSERT_TRUE(WaitUntil(
      [&] {
        state = test::ReadJsonFile(StatePath());
        return state.value("slot_a").toInt() == 1500;
      },
      5000));
  EXPECT_EQ(state.value("aid_deleted").toInt(), 992111111);
  EXPECT_EQ(state.value("mmsi").toInt(), 992241222);
  EXPECT_EQ(state.value("name").toString(), "HARBOUR EAST");
  EXPECT_EQ(state.value("type").toInt(), 5);
  EXPECT_EQ(state.value("interval_a").toInt(), 13500);
  EXPECT_EQ(state.value("utc_min_a").toInt(), 2);
  EXPECT_EQ(state.value("utc_min_b").toInt(), 5);
  EXPECT_EQ(state.value("slot_b").toInt(), 1500);
}

TEST_F(ToolAgainstSimulator, SilentStationEndsInReadingFailed) {
  Connect({"--no-pacing", "--silent"});
  ASSERT_TRUE(Boxes.WaitFor(1, 10000));
  EXPECT_EQ(Boxes.Seen[0].Caption, "Error");
  EXPECT_EQ(Boxes.Seen[0].Text, "AtoN reading failed !");
  // A port that opened counts as connected whatever the read gave.
  EXPECT_EQ(FormMain->Panel_Connect->text(), "Connected");
}

TEST_F(ToolAgainstSimulator, StationHangingUpGivesOneLossMessageAndTheDisconnectedState) {
  Connect({"--no-pacing", "--hangup-after", "2"});
  ASSERT_TRUE(Boxes.WaitFor(1, 15000));
  EXPECT_EQ(Boxes.Seen[0].Caption, "Error");
  EXPECT_TRUE(Boxes.Seen[0].Text.contains(Sim->PtyPath())) << Boxes.Seen[0].Text.toStdString();
  EXPECT_EQ(FormMain->Panel_Connect->text(), "Disconnected");
  EXPECT_TRUE(FormMain->BitBtn_Connect->isEnabled());
  EXPECT_FALSE(FormMain->BitBtn_Disconnect->isEnabled());
  EXPECT_FALSE(FormMain->VaComm_Std().IsOpen());
  EXPECT_TRUE(FormMain->Edit_MMSI->text().isEmpty());
  // The read ends with the loss: past its time-outs no "AtoN reading failed !" follows, and nothing
  // is sent into the closed port.
  WaitUntil([&] { return Boxes.Seen.size() > 1; }, 3500);
  EXPECT_EQ(Boxes.Seen.size(), 1u);
  const QString Log = FormTerminal->PlainText();
  const QString AfterLoss = Log.mid(Log.indexOf(QStringLiteral("was lost")));
  EXPECT_FALSE(AfterLoss.contains(QStringLiteral("→"))) << Log.toStdString();
}

// Fills the panel with values unlike the simulator's and presses Save.
void TypeNewValuesAndSave() {
  FormMain->Edit_MMSI->setText("992241222");
  FormMain->Edit_Name->setText("harbour east");
  FormMain->ComboBox_Type->setCurrentIndex(5);
  FormMain->ComboBox_Interval->setCurrentIndex(0);
  FormMain->ComboBox_UTC_Minute->setCurrentIndex(2);
  FormMain->Edit_FATDMA_Slot->setText("1500");
  QTest::mouseClick(FormMain->BitBtn_Save, Qt::LeftButton);
}

TEST_F(ToolAgainstSimulator, ARefusedScheduleFailsWithWhatTheStationHoldsAndOneWriteRunsAtATime) {
  const QString Transcript = State.filePath("transcript.txt");
  Connect({"--no-pacing", "--refuse", "AICBR", "--transcript", Transcript});
  ASSERT_TRUE(Boxes.WaitFor(1, 10000));
  ASSERT_EQ(Boxes.Seen[0].Text, "AtoN reading OK !");

  TypeNewValuesAndSave();
  // While the write and its read-back run, nothing can start a second exchange.
  EXPECT_FALSE(FormMain->BitBtn_Save->isEnabled());
  EXPECT_FALSE(FormMain->Update1->isEnabled());
  FormMain->BitBtn_SaveClick();
  FormMain->Update1Click();

  ASSERT_TRUE(Boxes.WaitFor(2, 15000));
  EXPECT_EQ(Boxes.Seen[1].Caption, "Error");
  EXPECT_TRUE(Boxes.Seen[1].Text.startsWith("AtoN programming failed !\n"))
      << Boxes.Seen[1].Text.toStdString();
  EXPECT_TRUE(Boxes.Seen[1].Text.contains("FATDMA-Slot: written 1500, device holds 100"))
      << Boxes.Seen[1].Text.toStdString();
  EXPECT_FALSE(Boxes.Seen[1].Text.contains("Name:")) << "the name was taken";
  // The panel keeps what the technician typed; the buttons come back.
  EXPECT_EQ(FormMain->Edit_FATDMA_Slot->text(), "1500");
  EXPECT_TRUE(FormMain->BitBtn_Save->isEnabled());
  EXPECT_TRUE(FormMain->Update1->isEnabled());

  int Deletes = 0;
  for (const std::string& Line : test::ReceivedLines(Transcript))
    Deletes += Line.rfind("$AIAID,992111111,0,", 0) == 0;
  EXPECT_EQ(Deletes, 1);
}

TEST_F(ToolAgainstSimulator, LosingTheStationMidWriteGivesOneMessageNamingTheDeletedMMSI) {
  // Six lines of the read, the delete, then the new MMSI: there the station hangs up.
  Connect({"--no-pacing", "--hangup-after", "8"});
  ASSERT_TRUE(Boxes.WaitFor(1, 10000));
  ASSERT_EQ(Boxes.Seen[0].Text, "AtoN reading OK !");
  TypeNewValuesAndSave();
  ASSERT_TRUE(Boxes.WaitFor(2, 10000));
  const QString Text = Boxes.Seen[1].Text;
  EXPECT_EQ(Boxes.Seen[1].Caption, "Error");
  EXPECT_TRUE(Text.contains(Sim->PtyPath() + " was lost")) << Text.toStdString();
  EXPECT_TRUE(Text.contains("The entry of MMSI 992111111 was deleted and the new values were not confirmed"))
      << Text.toStdString();
  WaitUntil([&] { return Boxes.Seen.size() > 2; }, 3500);
  EXPECT_EQ(Boxes.Seen.size(), 2u);
  const QString Log = FormTerminal->PlainText();
  EXPECT_FALSE(Log.mid(Log.indexOf("was lost")).contains("→")) << Log.toStdString();
}

// The station hangs up on the delete itself: no acknowledgement came, so the window cannot know whether
// the entry went, and both the message and the record say that it may have.
TEST_F(ToolAgainstSimulator, LosingTheStationOnTheDeleteSaysTheMMSIMayHaveBeenDeleted) {
  const test::TScopedHome Home(State.filePath("home"));
  Connect({"--no-pacing", "--hangup-after", "7"});
  ASSERT_TRUE(Boxes.WaitFor(1, 10000));
  ASSERT_EQ(Boxes.Seen[0].Text, "AtoN reading OK !");
  TypeNewValuesAndSave();
  ASSERT_TRUE(Boxes.WaitFor(2, 10000));
  const QString MayHoldNone =
      "The entry of MMSI 992111111 may have been deleted and the new values were not confirmed: the AtoN "
      "may hold no MMSI until a write succeeds.";
  EXPECT_TRUE(Boxes.Seen[1].Text.contains(MayHoldNone)) << Boxes.Seen[1].Text.toStdString();
  const std::vector<TUnitRecord> records = FormMain->Register().History();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].Action, uaWrite);
  EXPECT_NE(records[0].Reason.find(MayHoldNone.toStdString()), std::string::npos) << records[0].Reason;
}

// Two units and the register: each read and verified write is on record; writing the first unit's MMSI
// into the second asks first (No keeps it), and Load into panel then Save programs the second unit the
// same as the first.
TEST_F(ToolAgainstSimulator, TheRegisterRecordsTheWorkAndGuardsTheMMSIOfAnotherUnit) {
  const test::TScopedHome Home(State.filePath("home"));
  Connect({"--no-pacing", "--serial", "SN-A"});
  ASSERT_TRUE(Boxes.WaitFor(1, 10000));
  ASSERT_EQ(Boxes.Seen[0].Text, "AtoN reading OK !");
  TypeNewValuesAndSave();
  ASSERT_TRUE(Boxes.WaitFor(2, 10000));
  ASSERT_EQ(Boxes.Seen[1].Text, "AtoN successfully programmed !");

  std::vector<TUnitRecord> records = FormMain->Register().History();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Action, uaWrite);
  EXPECT_TRUE(records[0].Success);
  EXPECT_EQ(records[0].Serial, "SN-A");
  ASSERT_TRUE(records[0].Before && records[0].After);
  EXPECT_EQ(records[0].Before->MMSI, 992111111);
  EXPECT_EQ(records[0].After->MMSI, 992241222);
  EXPECT_EQ(records[0].After->Name, "HARBOUR EAST");
  EXPECT_EQ(records[1].Action, uaRead);
  EXPECT_EQ(records[1].AccuLevel, 75);
  const TUnitRecord written = records[0];

  // The second unit.
  test::TSimProcess second;
  const QString secondState = State.filePath("second.json");
  ASSERT_TRUE(
      second.Start({"--no-pacing", "--serial", "SN-B", "--mmsi", "992333333", "--state", secondState}));
  FormMain->BitBtn_DisconnectClick();
  FormMain->SetExtraPorts({second.PtyPath()});
  QTest::mouseClick(FormMain->BitBtn_Connect, Qt::LeftButton);
  ASSERT_TRUE(Boxes.WaitFor(3, 10000));
  ASSERT_EQ(Boxes.Seen[2].Text, "AtoN reading OK !");

  FormMain->LoadIntoPanel(written);
  EXPECT_EQ(FormMain->Edit_MMSI->text(), "992241222");
  EXPECT_EQ(FormMain->Edit_Name->text(), "HARBOUR EAST");
  QTest::mouseClick(FormMain->BitBtn_Save, Qt::LeftButton);
  ASSERT_TRUE(Boxes.WaitFor(4, 5000));
  EXPECT_EQ(Boxes.Seen[3].Caption, "Warning");
  EXPECT_TRUE(
      Boxes.Seen[3].Text.contains("MMSI 992241222 is the current MMSI of unit SN-A (\"HARBOUR EAST\")"))
      << Boxes.Seen[3].Text.toStdString();
  EXPECT_EQ(Boxes.Seen[3].Buttons, 2);
  // No, the default: nothing written, nothing on record.
  EXPECT_FALSE(WaitUntil([&] { return Boxes.Seen.size() > 4; }, 500));
  EXPECT_EQ(test::ReadJsonFile(secondState).value("mmsi").toInt(), 992333333);
  EXPECT_EQ(FormMain->Register().History().size(), 3u);

  // Yes: the replacement takes the first unit's configuration whole.
  Boxes.Answer = QMessageBox::Yes;
  QTest::mouseClick(FormMain->BitBtn_Save, Qt::LeftButton);
  ASSERT_TRUE(Boxes.WaitFor(6, 10000));
  EXPECT_EQ(Boxes.Seen[5].Text, "AtoN successfully programmed !");
  const QJsonObject a = test::ReadJsonFile(StatePath());
  const QJsonObject b = test::ReadJsonFile(secondState);
  for (const char* key :
       {"mmsi", "name", "type", "utc_min_a", "slot_a", "interval_a", "utc_min_b", "slot_b", "interval_b"})
    EXPECT_EQ(b.value(key), a.value(key)) << key;
  records = FormMain->Register().History();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].Serial, "SN-B");
  EXPECT_TRUE(records[0].Success);
}

// The unit reports its own message 21 every second: after the read, the window compares it with what
// the unit reported, and the terminal shows it decoded.
TEST_F(ToolAgainstSimulator, AfterAReadTheUnitIsOnTheAirAsConfigured) {
  Connect({"--no-pacing", "--broadcast", "1"});
  ASSERT_TRUE(Boxes.WaitFor(1, 10000));
  ASSERT_EQ(Boxes.Seen[0].Text, "AtoN reading OK !");
  ASSERT_TRUE(WaitUntil([] { return FormAir->Watch().Unit() && FormAir->Watch().Unit()->Check; }, 5000));
  EXPECT_EQ(FormAir->Panel_AirCheck->text().toStdString(), "On the air as configured");
  EXPECT_TRUE(FormTerminal->PlainText().contains(
      "\n··     = 21 AtoN 992111111 \"TIDEWREN TEST BUOY\", 1: Reference point"))
      << FormTerminal->PlainText().toStdString();
  // Nothing but the read went to the unit while it was heard.
  EXPECT_EQ(Boxes.Seen.size(), 1u);

  // A receiver on another port hears a second station; the view lists both.
  test::TSimProcess other;
  ASSERT_TRUE(
      other.Start({"--no-pacing", "--broadcast", "1", "--mmsi", "992333333", "--name", "SOUTH MOLE"}));
  FormAir->ComboBox_AirPort->setEditText(other.PtyPath());
  FormAir->BitBtn_AirOpenClick();
  ASSERT_TRUE(FormAir->Receiver().IsOpen()) << FormAir->Panel_AirSource->toolTip().toStdString();
  ASSERT_TRUE(WaitUntil([] { return FormAir->ListView_Air->topLevelItemCount() == 2; }, 5000));
  EXPECT_EQ(FormAir->ListView_Air->topLevelItem(1)->text(1).toStdString(), "SOUTH MOLE");
  EXPECT_TRUE(
      FormAir->Panel_AirSource->text().startsWith("Listening on " + other.PtyPath() + " at 38400 baud: "))
      << FormAir->Panel_AirSource->text().toStdString();
  FormAir->BitBtn_AirCloseClick();
  EXPECT_EQ(FormAir->Panel_AirSource->text().toStdString(), "Closed");
}

TEST_F(ToolAgainstSimulator, ANameOnTheAirOtherThanStoredIsNamed) {
  Connect({"--no-pacing", "--broadcast", "1", "--air-name", "X"});
  ASSERT_TRUE(Boxes.WaitFor(1, 10000));
  ASSERT_EQ(Boxes.Seen[0].Text, "AtoN reading OK !");
  ASSERT_TRUE(WaitUntil([] { return FormAir->Watch().Unit() && FormAir->Watch().Unit()->Check; }, 5000));
  EXPECT_EQ(FormAir->Panel_AirCheck->text().toStdString(), "Not on the air as configured");
  EXPECT_EQ(FormAir->Memo_AirCheck->toPlainText().toStdString(),
            "Name: stored \"TIDEWREN TEST BUOY\", on the air \"X\"");
}

// After a verified write the window offers to wait for the next broadcast; taken, the wait ends with the
// broadcast of the new values, and the check is on record.
TEST_F(ToolAgainstSimulator, AfterAWriteTheWaitHearsTheNewValuesAndRecordsTheCheck) {
  const test::TScopedHome Home(State.filePath("home"));
  Connect({"--no-pacing", "--broadcast", "1"});
  ASSERT_TRUE(Boxes.WaitFor(1, 10000));
  ASSERT_EQ(Boxes.Seen[0].Text, "AtoN reading OK !");
  Boxes.Press = QStringLiteral("Wait for broadcast");
  // An MMSI of a physical AtoN's form: the check judges that too.
  FormMain->Edit_MMSI->setText("992111222");
  FormMain->Edit_Name->setText("harbour east");
  QTest::mouseClick(FormMain->BitBtn_Save, Qt::LeftButton);
  ASSERT_TRUE(Boxes.WaitFor(2, 10000));
  ASSERT_EQ(Boxes.Seen[1].Text, "AtoN successfully programmed !");
  ASSERT_TRUE(WaitUntil([] { return FormAir->Waiting(); }, 2000));
  EXPECT_FALSE(FormMain->BitBtn_Save->isEnabled());
  ASSERT_TRUE(WaitUntil([] { return !FormAir->Waiting(); }, 10000));
  EXPECT_EQ(FormAir->Wait().State(), TAirCheckWait::awAgrees);
  EXPECT_EQ(FormAir->Panel_AirCheck->text().toStdString(), "On the air as configured");
  EXPECT_TRUE(FormMain->BitBtn_Save->isEnabled());

  const std::vector<TUnitRecord> records = FormMain->Register().History();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].Action, uaAirCheck);
  EXPECT_TRUE(records[0].Success) << records[0].Reason;
  ASSERT_TRUE(records[0].After);
  EXPECT_EQ(records[0].After->MMSI, 992111222);
  EXPECT_EQ(records[0].After->Name, "HARBOUR EAST");
}

// A unit that stores what is written yet keeps broadcasting its old values: the write is verified, and
// only the wait shows that ships still see the old name and type.
TEST_F(ToolAgainstSimulator, AUnitStillBroadcastingItsOldValuesIsNotOnTheAirAsConfigured) {
  const test::TScopedHome Home(State.filePath("home"));
  Connect({"--no-pacing", "--broadcast", "1", "--air-stale"});
  ASSERT_TRUE(Boxes.WaitFor(1, 10000));
  ASSERT_EQ(Boxes.Seen[0].Text, "AtoN reading OK !");
  Boxes.Press = QStringLiteral("Wait for broadcast");
  FormMain->Edit_Name->setText("harbour east");
  FormMain->ComboBox_Type->setCurrentIndex(5);
  QTest::mouseClick(FormMain->BitBtn_Save, Qt::LeftButton);
  ASSERT_TRUE(Boxes.WaitFor(2, 10000));
  ASSERT_EQ(Boxes.Seen[1].Text, "AtoN successfully programmed !");
  ASSERT_TRUE(WaitUntil([] { return FormAir->Waiting(); }, 2000));
  ASSERT_TRUE(WaitUntil([] { return !FormAir->Waiting(); }, 10000));
  EXPECT_EQ(FormAir->Wait().State(), TAirCheckWait::awDiffers);
  EXPECT_EQ(FormAir->Panel_AirCheck->text().toStdString(), "Not on the air as configured");
  const std::string name = "Name: stored \"HARBOUR EAST\", on the air \"TIDEWREN TEST BUOY\"";
  const std::string type = "Type: stored 5: Light, without sectors, on the air 1: Reference point";
  EXPECT_EQ(FormAir->Memo_AirCheck->toPlainText().toStdString(), name + "\n" + type);
  EXPECT_TRUE(FormMain->BitBtn_Save->isEnabled());

  const std::vector<TUnitRecord> records = FormMain->Register().History();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].Action, uaAirCheck);
  EXPECT_FALSE(records[0].Success);
  EXPECT_EQ(records[0].Reason, name + "; " + type);
  ASSERT_TRUE(records[0].Before && records[0].After);
  EXPECT_EQ(records[0].Before->Name, "HARBOUR EAST");
  EXPECT_EQ(records[0].After->Name, "TIDEWREN TEST BUOY");
  EXPECT_EQ(records[0].After->Typ, 1);
  // The write before it is on record as verified: the unit does hold the new values.
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[1].Action, uaWrite);
  EXPECT_TRUE(records[1].Success) << records[1].Reason;
}

// The program itself: --port lists the simulator's pty and --connect starts the read at once.
TEST(ToolProgram, StartsConnectedToTheNamedPort) {
  QTemporaryDir dir;
  const QString transcript = dir.filePath("transcript.txt");
  test::TSimProcess sim;
  ASSERT_TRUE(sim.Start({"--no-pacing", "--transcript", transcript}));
  QProcess tool;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // The program as a technician starts it: settings and register where Linux keeps them.
  env.remove("TIDEWREN_HOME");
  env.insert("XDG_CONFIG_HOME", dir.path());
  tool.setProcessEnvironment(env);
  tool.start(QStringLiteral(TIDEWREN_GUI_PATH), {"--port", sim.PtyPath(), "--connect"});
  ASSERT_TRUE(tool.waitForStarted(10000));
  // The whole read goes through; the result box then waits for a user the test does not play here.
  const bool read = WaitUntil(
      [&] {
        const auto lines = test::ReceivedLines(transcript);
        return !lines.empty() && lines.back().rfind("$RUZU,GET,VER*1F", 0) == 0;
      },
      15000);
  tool.kill();
  tool.waitForFinished(5000);
  EXPECT_TRUE(read);
  const auto lines = test::ReceivedLines(transcript);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "$AIAIQ,AID*31");
}

TEST(ToolProgram, SetServiceCodeStoresOnlyTheHash) {
  const struct {
    QByteArray Input;
    int Exit;
    const char* Says;
  } rows[] = {{"Tide-4242\n", 0, "Service access code stored."},
              {"Tide-42\n", 1, "at least 8 characters"},
              {"\n", 1, "not accepted"},
              {"", 1, "No service access code"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Input.toStdString());
    QTemporaryDir dir;
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("TIDEWREN_HOME");
    env.insert("XDG_CONFIG_HOME", dir.path());
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(TIDEWREN_GUI_PATH), {"--set-service-code"});
    ASSERT_TRUE(tool.waitForStarted(10000));
    tool.write(row.Input);
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), row.Exit);
    const QByteArray said = tool.readAllStandardOutput() + tool.readAllStandardError();
    EXPECT_FALSE(said.contains("Tide-42"));
    EXPECT_TRUE(said.contains(row.Says)) << said.toStdString();

    const QString file = dir.filePath("Tidewren/Tidewren.conf");
    QSettings stored(file, QSettings::IniFormat);
    const QByteArray hash = stored.value(SERVICE_CODE_SETTING).toByteArray();
    if (row.Exit != 0) {
      EXPECT_TRUE(hash.isEmpty());
      continue;
    }
    EXPECT_TRUE(hash.startsWith("$argon2id$"));
    EXPECT_TRUE(VerifyServiceCode(hash, "Tide-4242"));
    EXPECT_FALSE(VerifyServiceCode(hash, "tide-4242"));
    EXPECT_EQ(QFile::permissions(file),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser)
        << "readable by the user alone";
  }
}

}  // namespace
}  // namespace tidewren
