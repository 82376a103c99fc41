// The window with the team's register server: a real PostgreSQL server of the test's own, the window
// against tidewren-sim, and a colleague's workstation as a register file of its own.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

#include "pg_server.h"
#include "register/uQB.RegisterSync.h"
#include "settings/uQB.Settings.h"
#include "tests/e2e/SimHarness.h"
#include "tests/ui/GuiHarness.h"
#include "ui/UnitHistory.h"
#include "ui/UnitMain.h"
#include "ui/UnitTerminal.h"

namespace tidewren {
namespace {

using test::TBoxCloser;
using test::WaitUntil;

class WindowWithRegisterServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string Error;
    Server = test::TPgServer::Create(Error);
    ASSERT_TRUE(Server) << Error;
    ASSERT_TRUE(Server->Start(&Error)) << Error;
    ASSERT_TRUE(Server->Psql("CREATE DATABASE reg", nullptr, "postgres", &Error)) << Error;
    Home.emplace(Dir.filePath("home"));
    ASSERT_TRUE(SetRegisterServer(Uri()));
  }
  void TearDown() override {
    DestroyApplicationObjects();
    SetRegisterServer({});
    Home.reset();
    Sim.reset();
  }

  QString Uri() const { return QString::fromStdString(Server->Uri("pgadmin", "reg")); }

  // Waits until the window's syncs since it started number ACount; nothing is missed between the
  // action that starts one and the wait.
  bool Synced(int ACount) {
    return WaitUntil([&] { return Syncs->count() >= ACount && !FormMain->RegisterSync()->Busy(); }, 20000);
  }

  std::string ServerCount() const {
    std::string Out;
    Server->Psql("SELECT count(*) FROM tidewren.records", &Out, "reg");
    return Out;
  }

  std::unique_ptr<test::TPgServer> Server;
  QTemporaryDir Dir;
  std::optional<test::TScopedHome> Home;
  std::unique_ptr<test::TSimProcess> Sim;
  TBoxCloser Boxes;
  std::unique_ptr<QSignalSpy> Syncs;
};

// A colleague programmed MMSI 992441444 into unit SN-B on another laptop. The window fetches that at
// start, so Save of the same MMSI into SN-A asks first; what the window records goes to the server;
// with the server gone the records wait, the history says how many since when, and the failure shows
// once in the terminal.
TEST_F(WindowWithRegisterServer, TheGuardSeesTheColleaguesUnitAndTheRecordsMeetOnTheServer) {
  {
    TRegister Colleague(Dir.filePath("colleague.sqlite"));
    TUnitRecord Record;
    Record.Uuid = "0b7c6f52-5a57-4b43-9d7e-000000000001";
    Record.TimeUtc = "2026-12-14T09:00:00.000Z";
    Record.Technician = "Bob Sand";
    Record.Serial = "SN-B";
    Record.Action = uaWrite;
    Record.Success = true;
    // Its own slots: the guard under test is the MMSI's, not the slot plan's.
    Record.After = TStaticValues{992441444, "WEST MOLE", 1, 0, 900, 4500, 0, 900, 4500};
    ASSERT_TRUE(Colleague.Add(Record));
    TRegisterSync Sync(Colleague, Uri());
    ASSERT_TRUE(Sync.Sync().Completed);
  }

  Sim = std::make_unique<test::TSimProcess>();
  const QString State = Dir.filePath("state.json");
  ASSERT_TRUE(Sim->Start({"--no-pacing", "--serial", "SN-A", "--state", State}));
  CreateApplicationObjects();
  ASSERT_NE(FormMain->RegisterSync(), nullptr);
  Syncs = std::make_unique<QSignalSpy>(FormMain->RegisterSync(), &TRegisterSyncWorker::Finished);
  ASSERT_TRUE(Synced(1)) << "the sync at start";
  ASSERT_EQ(FormMain->Register().History().size(), 1u);

  FormMain->SetExtraPorts({Sim->PtyPath()});
  FormMain->show();
  QTest::mouseClick(FormMain->BitBtn_Connect, Qt::LeftButton);
  ASSERT_TRUE(Boxes.WaitFor(1, 10000));
  ASSERT_EQ(Boxes.Seen[0].Text, "AtoN reading OK !");
  ASSERT_TRUE(Synced(2)) << "the sync after the read";

  FormMain->Edit_MMSI->setText("992441444");
  QTest::mouseClick(FormMain->BitBtn_Save, Qt::LeftButton);
  ASSERT_TRUE(Boxes.WaitFor(2, 5000));
  EXPECT_EQ(Boxes.Seen[1].Caption, "Warning");
  EXPECT_TRUE(Boxes.Seen[1].Text.contains("MMSI 992441444 is the current MMSI of unit SN-B (\"WEST MOLE\")"))
      << Boxes.Seen[1].Text.toStdString();
  EXPECT_TRUE(Boxes.Seen[1].Text.contains("Bob Sand")) << Boxes.Seen[1].Text.toStdString();
  EXPECT_FALSE(WaitUntil([&] { return Boxes.Seen.size() > 2; }, 300));
  EXPECT_EQ(test::ReadJsonFile(State).value("mmsi").toInt(), 992111111) << "No: nothing written";

  // The read went up: the colleague's record and this window's.
  EXPECT_EQ(ServerCount(), "2\n");

  // The server goes away: a second read still works and is kept here.
  std::string Error;
  ASSERT_TRUE(Server->Stop(&Error)) << Error;
  FormMain->BitBtn_DisconnectClick();
  QTest::mouseClick(FormMain->BitBtn_Connect, Qt::LeftButton);
  ASSERT_TRUE(Boxes.WaitFor(3, 10000));
  ASSERT_EQ(Boxes.Seen[2].Text, "AtoN reading OK !");
  ASSERT_TRUE(Synced(3));
  const QString Log = FormTerminal->Memo_Terminal->toPlainText();
  EXPECT_EQ(Log.count("Register server: The register server"), 1) << Log.toStdString();
  EXPECT_TRUE(Log.contains("cannot be reached")) << Log.toStdString();
  // A Save now is checked against what this laptop has, and the terminal says so.
  FormMain->Edit_MMSI->setText("992551555");
  QTest::mouseClick(FormMain->BitBtn_Save, Qt::LeftButton);
  ASSERT_TRUE(Boxes.WaitFor(4, 10000));
  ASSERT_EQ(Boxes.Seen[3].Text, "AtoN successfully programmed !");
  ASSERT_TRUE(Synced(4));
  EXPECT_TRUE(FormTerminal->Memo_Terminal->toPlainText().contains(
      "Register: the duplicate-MMSI check sees only the records on this computer (last sync with the "
      "register "
      "server: 2026-"))
      << FormTerminal->Memo_Terminal->toPlainText().toStdString();
  FormMain->UnitHistoryClick();
  TFormHistory* History = FormMain->findChild<TFormHistory*>();
  ASSERT_NE(History, nullptr);
  EXPECT_TRUE(History->Label_Status->text().contains("Register server: 2 records wait for it since"))
      << History->Label_Status->text().toStdString();
  EXPECT_TRUE(History->Label_Status->text().contains("cannot be reached"))
      << History->Label_Status->text().toStdString();

  // Back: the next sync sends it, once, and the status says so.
  ASSERT_TRUE(Server->Start(&Error)) << Error;
  const int Before = static_cast<int>(Syncs->count());
  FormMain->RegisterSync()->Request();
  ASSERT_TRUE(Synced(Before + 1));
  EXPECT_EQ(ServerCount(), "4\n");
  EXPECT_TRUE(History->Label_Status->text().contains("Register server: every record is on it; last sync"))
      << History->Label_Status->text().toStdString();
  EXPECT_FALSE(History->Label_Status->text().contains("cannot be reached"));
}

}  // namespace
}  // namespace tidewren
