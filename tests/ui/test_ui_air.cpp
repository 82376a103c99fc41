// What ships see, in the window: the terminal's decoded lines, the "On the air" view of every station
// heard, the connected unit's broadcast against what it reported, and the wait for its next broadcast
// with its countdown, all on a clock the test moves. The unit's lines come in as the link hands them on.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "codec/uQB.AIS_Codec.h"
#include "codec/uQB.NMEA_Codec_AtoN.h"
#include "device/uQB.AirWatch.h"
#include "settings/uQB.Settings.h"
#include "tests/ui/GuiHarness.h"
#include "ui/UnitAir.h"
#include "ui/UnitBootL.h"
#include "ui/UnitMain.h"
#include "ui/UnitTerminal.h"

namespace tidewren {
namespace {

using test::TBoxCloser;

// "!" in place of "$": the checksum covers neither.
std::string AISLine(const std::string& ABody) {
  std::string Line = NMEA_Sentence(ABody);
  Line[0] = '!';
  return Line;
}

TAIS_Msg21 Report(std::uint32_t AMMSI, const std::string& AName, std::int32_t AType) {
  TAIS_Msg21 M;
  M.MMSI = AMMSI;
  M.AtoNType = AType;
  M.Name = AName.substr(0, 20);
  if (AName.size() > 20) M.NameExtension = AName.substr(20);
  M.PositionAccuracy = true;
  M.Latitude = 54 * 600000 + 301234;
  M.Longitude = 10 * 600000 + 123456;
  M.DimA = M.DimB = M.DimC = M.DimD = 0;
  M.EPFS = 7;
  M.TimeStamp = 60;
  M.OffPosition = true;
  M.Status = TAIS_AtoNStatus{0b11100010};
  M.RAIM = false;
  M.Virtual = false;
  M.Assigned = false;
  return M;
}

std::vector<std::string> Sentences(const TAIS_Msg21& AMsg, bool AOwn) {
  return AIS_Sentences(AIS_EncodeMsg21(AMsg), AOwn, 'A', 0);
}

class AirWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    StopLog = false;
    TidewrenSettings().remove(QLatin1String(TERMINAL_AIS_SETTING));
    CreateApplicationObjects();
    FormAir->SetClock([this] { return Clock; });
    FormMain->show();
  }
  void TearDown() override {
    DestroyApplicationObjects();
    TidewrenSettings().remove(QLatin1String(TERMINAL_AIS_SETTING));
    StopLog = false;
    TAtoN::Release();
  }

  // The unit's own report of what it sent, line by line as the link hands it on.
  static void Unit(const TAIS_Msg21& AMsg) {
    for (const std::string& Line : Sentences(AMsg, true)) FormMain->VaCapture_StdMessage(Line + "\r");
  }

  static void Reply(const std::string& ABody) { FormMain->VaCapture_StdMessage(NMEA_Sentence(ABody) + "\r"); }

  // A read played through the engine without a port: MMSI 992111111, "NORTH PIER LIGHT", type 5, every
  // minute on both channels.
  void Read(TBoxCloser& ABoxes) {
    const std::size_t Seen = ABoxes.Seen.size();
    FormMain->StartAtoNScan();
    Reply("AIAID,992111111,1,992111111,R,R");
    Reply("AIACF,992111111,1,,,,,0,2087,2088,2087,2088,1,5,0,R");
    Reply("AIACG,992111111,0,0,1,0,1,NORTH PIER LIGHT,0000000000,R");
    Reply("AICBR,992111111,21,0,24,0,100,4500,0,24,0,1225,4500,R");
    Reply("RUZU,RES,ACCU,10,200,75,0,1230");
    Reply("RUZU,RES,VER,992111111,1,,,,SN000123,TW-ATON-1,1.4.2,B,2026-03-14");
    ASSERT_TRUE(ABoxes.WaitFor(Seen + 1, 5000));
    ASSERT_EQ(ABoxes.Seen[Seen].Text, "AtoN reading OK !");
  }

  void Tick(std::int64_t AMs) {
    Clock += AMs;
    FormAir->Timer_AirTimer();
  }

  static QStringList TerminalLines() { return FormTerminal->PlainText().split(QLatin1Char('\n')); }

  // The report grid as "Field: Value" lines.
  static QStringList Grid() {
    QStringList rows;
    const QTableWidget* grid = FormAir->StringGrid_AirReport;
    for (int r = 0; r < grid->rowCount(); ++r)
      rows << grid->item(r, 0)->text().trimmed() + QStringLiteral(": ") + grid->item(r, 1)->text();
    return rows;
  }

  std::int64_t Clock = 1000;
};

TEST_F(AirWindow, TheTerminalShowsEachAISMessageDecodedOrWhyItWasRefused) {
  // A report split over two sentences, as longer messages are: decoded under the last.
  const QStringList Fields =
      QString::fromStdString(Sentences(Report(992111111, "NORTH PIER LIGHT", 5), true).at(0)).split(',');
  ASSERT_EQ(Fields.size(), 7);
  const std::string Payload = Fields[5].toStdString();
  const std::string Fill = Fields[6].left(1).toStdString();
  const std::string First = AISLine("AIVDO,2,1,3,A," + Payload.substr(0, 30) + ",0");
  const std::string Second = AISLine("AIVDO,2,2,3,A," + Payload.substr(30) + "," + Fill);
  FormTerminal->BitBtn_Clear->click();
  FormMain->VaCapture_StdMessage(First + "\r");
  FormMain->VaCapture_StdMessage(Second + "\r");
  // A damaged line says why nothing came of it; the device's replies are left as they are.
  std::string Damaged = First;
  Damaged[20] = Damaged[20] == 'A' ? 'B' : 'A';
  FormMain->VaCapture_StdMessage(Damaged + "\r");
  Reply("RUZU,RES,ACK");

  const QString Decoded = QStringLiteral(
      "    = 21 AtoN 992111111 \"NORTH PIER LIGHT\", 5: Light, without sectors, 54\u00B030.1234'N "
      "010\u00B012.3456'E, light on, RACON none, health good");
  EXPECT_EQ(TerminalLines(),
            QStringList({"←✓ " + QString::fromStdString(First), "←✓ " + QString::fromStdString(Second),
                         "·· " + Decoded, "←✗ " + QString::fromStdString(Damaged) + "  (bad checksum)",
                         "··     = refused: bad checksum",
                         "←✓ " + QString::fromStdString(NMEA_Sentence("RUZU,RES,ACK"))}))
      << TerminalLines().join('\n').toStdString();

  // Stop holds back the decoded lines with their sentences.
  FormTerminal->BitBtn_Stop->click();
  Unit(Report(992111111, "NORTH PIER LIGHT", 5));
  EXPECT_EQ(TerminalLines().size(), 6);
  FormTerminal->BitBtn_Start->click();

  // Switched off, the sentences still show, undecoded, and the setting keeps it so for the next run.
  FormTerminal->CheckBox_DecodeAIS->click();
  EXPECT_FALSE(TerminalDecodesAIS());
  Unit(Report(992111111, "NORTH PIER LIGHT", 5));
  EXPECT_TRUE(TerminalLines().last().startsWith("←✓ !AIVDO,1,1,,A,")) << TerminalLines().last().toStdString();
  TFormTerminal next;
  EXPECT_FALSE(next.CheckBox_DecodeAIS->isChecked());
  EXPECT_FALSE(next.DecodesAIS());
  // The view hears the unit whatever the terminal shows.
  EXPECT_EQ(FormAir->Watch().Station(992111111)->Reports, 3);
}

TEST_F(AirWindow, TheViewListsEachStationWithItsLatestReportInFull) {
  FormMain->AirView->trigger();
  ASSERT_TRUE(FormAir->isVisible());
  Unit(Report(992111111, "NORTH PIER LIGHT", 5));
  // Another station, through the receiver: a wreck marked by a virtual AtoN, and its monitoring data.
  TAIS_Msg21 Wreck = Report(992116001, "WRECK OF THE ANNA LISE", 29);
  Wreck.Virtual = true;
  Wreck.TimeStamp = 42;
  Wreck.DimA = 5;
  Wreck.DimB = 4;
  Wreck.DimC = 3;
  Wreck.DimD = 2;
  for (const std::string& Line : Sentences(Wreck, false)) FormAir->ReceiverLine(Line);
  Clock += 5000;
  for (const std::string& Line : Sentences(Wreck, false)) FormAir->ReceiverLine(Line);
  TAIS_Msg6 Six;
  Six.MMSI = 992116001;
  Six.DAC = 235;
  Six.FI = 10;
  TAIS_AtoNMonitor Monitor;
  Monitor.VoltInternal = 245;
  Monitor.Light = alOn;
  Monitor.Racon = arOperational;
  for (const std::string& Line : AIS_Sentences(AIS_EncodeMsg6Monitor(Six, Monitor), false, 'B', 1))
    FormAir->ReceiverLine(Line);
  FormAir->ReceiverLine("$GPGGA,not AIS*00");

  QTreeWidget* list = FormAir->ListView_Air;
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "992111111");
  EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), "NORTH PIER LIGHT");
  EXPECT_EQ(list->topLevelItem(0)->text(3).toStdString(), "1");
  EXPECT_EQ(list->topLevelItem(1)->text(0).toStdString(), "992116001");
  EXPECT_EQ(list->topLevelItem(1)->text(1).toStdString(), "WRECK OF THE ANNA LISE");
  EXPECT_EQ(list->topLevelItem(1)->text(3).toStdString(), "2");

  // The first station heard is chosen: its own report, as the unit sent it.
  EXPECT_TRUE(Grid().contains("Heard: 0 s ago, its own report (VDO)")) << Grid().join('\n').toStdString();
  EXPECT_TRUE(Grid().contains("Monitoring: none heard (message 6, DAC 235/250, FI 10)"));

  list->setCurrentItem(list->topLevelItem(1));
  Tick(65000);
  EXPECT_EQ(list->topLevelItem(1)->text(2).toStdString(), "1 min 05 s ago");
  const QStringList expected = {
      "MMSI: 992116001 (AtoN, virtual)",
      "Type: 29: Floating Safe water",
      "Name: \"WRECK OF THE ANNA LISE\"",
      QStringLiteral("Latitude: 54\u00B030.1234'N"),
      QStringLiteral("Longitude: 010\u00B012.3456'E"),
      "Position accuracy: high (10 m or better)",
      "Position source: 7: surveyed",
      "Time stamp: 42 s",
      "Off position: OFF POSITION",
      "Dimensions: A 5 m, B 4 m, C 3 m, D 2 m (9 x 5 m)",
      "Virtual: yes",
      "Status: RACON none, light on, health good",
      "RAIM: not in use",
      "Assigned mode: no",
      "Heard: 1 min 05 s ago, received (VDM)",
      "Reports: 2",
      "Monitoring: heard 1 min 05 s ago, 1 report",
      "Supply voltage: 12.25 V",
      "External voltage 1: 0.00 V",
      "External voltage 2: 0.00 V",
      "RACON: operational",
      "Light: on",
      "Health: good",
      "Off position: no",
      "Digital inputs: 00000000",
  };
  EXPECT_EQ(Grid(), expected) << Grid().join('\n').toStdString();
  // The unit's own report: off position means nothing without a time stamp of this minute.
  list->setCurrentItem(list->topLevelItem(0));
  EXPECT_TRUE(Grid().contains("Off position: not valid (time stamp 60: not available)"));

  EXPECT_EQ(FormAir->Panel_AirSource->text().toStdString(), "Closed");
  FormAir->BitBtn_AirClearClick();
  EXPECT_EQ(list->topLevelItemCount(), 0);
  EXPECT_EQ(FormAir->StringGrid_AirReport->rowCount(), 0);
}

TEST_F(AirWindow, TheUnitsBroadcastIsOnTheAirAsConfiguredOrEachDifferenceIsNamed) {
  TBoxCloser boxes;
  EXPECT_EQ(FormAir->Panel_AirCheck->text().toStdString(), "No unit");
  // Heard before the read: no stored values to compare it with yet.
  Unit(Report(992111111, "OLD NAME", 1));
  EXPECT_EQ(FormAir->Panel_AirCheck->text().toStdString(), "No unit");

  Read(boxes);
  EXPECT_EQ(FormAir->Label_AirUnit->text().toStdString(),
            "Stored: 992111111 \"NORTH PIER LIGHT\", 5: Light, without sectors");
  EXPECT_EQ(FormAir->Panel_AirCheck->text().toStdString(), "Not heard yet");

  FormMain->AirView->trigger();
  Unit(Report(992111111, "NORTH PIER LIGHT", 5));
  EXPECT_EQ(FormAir->Panel_AirCheck->text().toStdString(), "On the air as configured");
  Tick(3000);
  EXPECT_EQ(FormAir->Label_AirHeard->text().toStdString(), "Last broadcast heard 3 s ago.");

  TAIS_Msg21 Wrong = Report(992111111, "OLD NAME", 1);
  Wrong.Virtual = true;
  Unit(Wrong);
  EXPECT_EQ(FormAir->Panel_AirCheck->text().toStdString(), "Not on the air as configured");
  EXPECT_EQ(FormAir->Memo_AirCheck->toPlainText().toStdString(),
            "Name: stored \"NORTH PIER LIGHT\", on the air \"OLD NAME\"\n"
            "Type: stored 5: Light, without sectors, on the air 1: Reference point\n"
            "Virtual: the MMSI 992111111 is of the physical form, the broadcast says virtual");

  // A receiver's report of another station is not the unit's; of the unit, it is.
  for (const std::string& Line : Sentences(Report(992111222, "SOUTH MOLE", 5), false))
    FormAir->ReceiverLine(Line);
  EXPECT_EQ(FormAir->Panel_AirCheck->text().toStdString(), "Not on the air as configured");
  for (const std::string& Line : Sentences(Report(992111111, "NORTH PIER LIGHT", 5), false))
    FormAir->ReceiverLine(Line);
  EXPECT_EQ(FormAir->Panel_AirCheck->text().toStdString(), "On the air as configured");

  FormAir->ClearUnit();
  EXPECT_EQ(FormAir->Panel_AirCheck->text().toStdString(), "No unit");
}

TEST_F(AirWindow, TheWaitCountsDownEndsWithTheBroadcastOrItsTimeAndCancelEndsIt) {
  TBoxCloser boxes;
  EXPECT_FALSE(FormAir->BitBtn_AirWait->isEnabled());
  EXPECT_FALSE(FormAir->StartWait()) << "no unit read, nothing to wait for";
  Read(boxes);
  ASSERT_TRUE(FormAir->BitBtn_AirWait->isEnabled());
  EXPECT_FALSE(FormAir->BitBtn_AirCancel->isEnabled());

  // One minute on both channels and the margin.
  FormAir->BitBtn_AirWait->click();
  ASSERT_TRUE(FormAir->Waiting());
  EXPECT_TRUE(FormAir->isVisible());
  EXPECT_EQ(FormAir->Panel_AirCheck->text().toStdString(), "Waiting for the next broadcast");
  EXPECT_EQ(FormAir->Label_AirWait->text().toStdString(), "1:30 left");
  EXPECT_EQ(FormAir->ProgressBar_AirWait->maximum(), 90);
  EXPECT_EQ(FormAir->ProgressBar_AirWait->value(), 90);
  Tick(30500);
  EXPECT_EQ(FormAir->Label_AirWait->text().toStdString(), "1:00 left");
  EXPECT_EQ(FormAir->ProgressBar_AirWait->value(), 60);
  EXPECT_FALSE(FormAir->BitBtn_AirWait->isEnabled());
  ASSERT_TRUE(FormAir->BitBtn_AirCancel->isEnabled());

  FormAir->BitBtn_AirCancel->click();
  EXPECT_FALSE(FormAir->Waiting());
  EXPECT_EQ(FormAir->Label_AirWait->text().toStdString(), "Cancelled");
  EXPECT_EQ(FormAir->Panel_AirCheck->text().toStdString(), "Not heard yet");
  EXPECT_TRUE(FormAir->BitBtn_AirWait->isEnabled());
  EXPECT_FALSE(FormAir->BitBtn_AirCancel->isEnabled());
  // Nothing left to run out.
  Tick(120000);
  EXPECT_EQ(FormAir->Label_AirWait->text().toStdString(), "Cancelled");

  // Run out, then heard after all: the later broadcast answers the question.
  ASSERT_TRUE(FormAir->StartWait());
  Tick(89000);
  EXPECT_TRUE(FormAir->Waiting());
  Tick(1000);
  EXPECT_FALSE(FormAir->Waiting());
  EXPECT_EQ(FormAir->Panel_AirCheck->text().toStdString(), "Not heard in time");
  EXPECT_EQ(FormAir->Memo_AirCheck->toPlainText().toStdString(),
            "No message 21 of the unit was heard within 1:30.");
  Unit(Report(992111111, "NORTH PIER LIGHT", 5));
  EXPECT_EQ(FormAir->Panel_AirCheck->text().toStdString(), "On the air as configured");

  // Heard within the time: the wait ends there.
  ASSERT_TRUE(FormAir->StartWait());
  Tick(20000);
  Unit(Report(992111111, "NORTH PIER", 5));
  EXPECT_FALSE(FormAir->Waiting());
  EXPECT_EQ(FormAir->Label_AirWait->text().toStdString(), "Heard");
  EXPECT_EQ(FormAir->Panel_AirCheck->text().toStdString(), "Not on the air as configured");

  // Each wait that ended is on record, the cancelled one is not; loaded into the panel, a check gives
  // what the unit stores, schedule and all, not what was on the air.
  const std::vector<TUnitRecord> records = FormMain->Register().History();
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records[0].Action, uaAirCheck);
  EXPECT_FALSE(records[0].Success);
  EXPECT_EQ(records[0].Reason, "Name: stored \"NORTH PIER LIGHT\", on the air \"NORTH PIER\"");
  EXPECT_EQ(records[1].Action, uaAirCheck);
  EXPECT_EQ(records[1].Reason, "not heard within 90 s");
  EXPECT_EQ(records[2].Action, uaRead);
  FormMain->ClearGUI_AtoN();
  FormMain->LoadIntoPanel(records[0]);
  EXPECT_EQ(FormMain->Edit_Name->text().toStdString(), "NORTH PIER LIGHT");
  EXPECT_EQ(FormMain->ComboBox_Interval->currentText().toStdString(), "1 min");

  // Closing the window ends a wait: out of sight it would still hold the main window's exchanges.
  ASSERT_TRUE(FormAir->StartWait());
  FormAir->close();
  EXPECT_FALSE(FormAir->isVisible());
  EXPECT_FALSE(FormAir->Waiting());
  EXPECT_TRUE(FormMain->BitBtn_Save->isEnabled());
}

TEST_F(AirWindow, TheWaitAndTheExchangesWithTheDeviceNeverRunTogether) {
  TBoxCloser boxes;
  Read(boxes);
  // While a read runs, no wait may start, not even other than by the button.
  FormMain->StartAtoNScan();
  ASSERT_TRUE(FormMain->JobRunning());
  EXPECT_FALSE(FormAir->BitBtn_AirWait->isEnabled());
  FormAir->BitBtn_AirWaitClick();
  EXPECT_FALSE(FormAir->Waiting());
  Reply("AIAID,992111111,1,992111111,R,R");
  Reply("AIACF,992111111,1,,,,,0,2087,2088,2087,2088,1,5,0,R");
  Reply("AIACG,992111111,0,0,1,0,1,NORTH PIER LIGHT,0000000000,R");
  Reply("AICBR,992111111,21,0,24,0,100,4500,0,24,0,1225,4500,R");
  Reply("RUZU,RES,ACCU,10,200,75,0,1230");
  Reply("RUZU,RES,VER,992111111,1,,,,SN000123,TW-ATON-1,1.4.2,B,2026-03-14");
  ASSERT_TRUE(boxes.WaitFor(2, 5000));
  EXPECT_TRUE(FormAir->BitBtn_AirWait->isEnabled());

  // While the wait runs, nothing that talks to the device may start: a write or an update would change
  // or silence what it waits for. Their actions check it too.
  ASSERT_TRUE(FormAir->StartWait());
  EXPECT_FALSE(FormMain->BitBtn_Save->isEnabled());
  EXPECT_FALSE(FormMain->Update1->isEnabled());
  const QStringList before = TerminalLines();
  FormMain->BitBtn_SaveClick();
  // Should the update window open after all, it is closed again rather than left waiting on the test.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { Form_BootL->reject(); });
  guard.start(500);
  FormMain->Update1Click();
  guard.stop();
  EXPECT_FALSE(Form_BootL->isVisible());
  EXPECT_FALSE(FormMain->JobRunning());
  EXPECT_EQ(TerminalLines(), before) << "nothing was sent";
  EXPECT_EQ(boxes.Seen.size(), 2u);

  FormAir->BitBtn_AirCancelClick();
  EXPECT_TRUE(FormMain->BitBtn_Save->isEnabled());
  EXPECT_TRUE(FormMain->Update1->isEnabled());
}

TEST_F(AirWindow, AVerifiedWriteOffersTheWait) {
  TBoxCloser boxes;
  EXPECT_FALSE(ProgrammedOfferWait(FormMain, 90000));
  ASSERT_EQ(boxes.Seen.size(), 1u);
  EXPECT_EQ(boxes.Seen[0].Text, "AtoN successfully programmed !");
  EXPECT_EQ(boxes.Seen[0].Caption, "Information");
  EXPECT_EQ(boxes.Seen[0].Buttons, 2);
  boxes.Press = QStringLiteral("Wait for broadcast");
  EXPECT_TRUE(ProgrammedOfferWait(FormMain, 90000));
}

}  // namespace
}  // namespace tidewren
