/*
 * Tests TSerialLink against a pseudo-terminal whose master end plays the device. What the link
 * sends is collected in FFromLink by a notifier, and what DeviceSends writes comes back through
 * the link's handlers as lines. Both directions depend on a running event loop, so the tests wait
 * with WaitUntil before they compare. Closing the master stands for pulling the plug.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "link/uQB.SerialLink.h"
#include "tests/link/QtWait.h"

namespace tidewren {
namespace {

using test::WaitUntil;

// An upper bound, not a delay: WaitUntil returns soon after its condition holds, so the full time
// is spent only on a failure.
constexpr int WaitMs = 5000;

// A pseudo-terminal pair: the link opens the slave like a serial port, the test plays the device on the
// master side.
class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_NONBLOCK lets the read loop below end when the terminal is empty instead of blocking the
    // event loop. O_NOCTTY keeps the terminal from becoming the test's controlling one.
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(FMaster, 0);
    // The slave can be opened only after both grantpt and unlockpt. The name is copied at once
    // because ptsname returns a static buffer.
    ASSERT_EQ(::grantpt(FMaster), 0);
    ASSERT_EQ(::unlockpt(FMaster), 0);
    FSlavePath = QString::fromLocal8Bit(::ptsname(FMaster));
    FNotifier = std::make_unique<QSocketNotifier>(FMaster, QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] {
      char Buffer[4096];
      ssize_t N;
      while ((N = ::read(FMaster, Buffer, sizeof Buffer)) > 0)
        FFromLink.append(Buffer, static_cast<std::size_t>(N));
    });
    FLink.SetOnLine([this](const std::string& Line) { FLines.push_back(Line); });
    FLink.SetOnFirmwareLine([this](const std::string& Line) { FFirmwareLines.push_back("fw:" + Line); });
  }

  // Tests that hung up themselves come through here again; the reset notifier and the -1 in
  // FMaster make the second call do nothing.
  void TearDown() override { HangUp(); }

  void DeviceSends(const std::string& Bytes) {
    ASSERT_EQ(::write(FMaster, Bytes.data(), Bytes.size()), static_cast<ssize_t>(Bytes.size()));
  }

  void HangUp() {
    // The notifier goes before the descriptor is closed, or it would watch a number that is
    // invalid or soon reused.
    FNotifier.reset();
    if (FMaster >= 0) ::close(FMaster);
    FMaster = -1;
  }

  int FMaster = -1;
  QString FSlavePath;
  std::unique_ptr<QSocketNotifier> FNotifier;
  std::string FFromLink;
  std::vector<std::string> FLines;
  std::vector<std::string> FFirmwareLines;
  // Declared last and so destroyed first, while the vectors that the handlers from SetUp append to
  // still exist.
  TSerialLink FLink;
};

TEST_F(SerialLinkTest, SendsReachTheWireByteForByte) {
  std::vector<std::string> Echo;
  FLink.SetOnEcho([&](const std::string& Text) { Echo.push_back(Text); });
  ASSERT_TRUE(FLink.Open(FSlavePath)) << FLink.OpenError().toStdString();

  // The firmware window sends update data as characters behind "DataNext": control bytes, CR, LF and
  // the upper half must not be translated, and CR LF is appended once.
  const std::string Line = std::string("DataNext,") + std::string("\x00\r\n\x80\xfe\xff", 6);
  FLink.SendToDevice(Line);
  std::string Block(1552, '\0');
  // 7 and 256 share no factor, so each run of 256 bytes holds every value once. The 1552 bytes
  // make six full runs and 16 more.
  for (std::size_t I = 0; I < Block.size(); ++I) Block[I] = static_cast<char>(I * 7 % 256);
  FLink.SendTextToDevice("ConfigStart");
  FLink.SendBufToDevice(Block.data(), static_cast<std::int32_t>(Block.size()));

  // Only SendToDevice appends CR LF; the text and the block go out as they are. The sum is 15 + 2
  // + 11 + 1552 = 1580 bytes.
  const std::string Expected = Line + "\r\n" + "ConfigStart" + Block;
  // Waiting for "at least" lets surplus bytes end the wait too, and the comparison then shows
  // them.
  EXPECT_TRUE(WaitUntil([&] { return FFromLink.size() >= Expected.size(); }, WaitMs));
  EXPECT_EQ(FFromLink, Expected);
  // Only SendToDevice echoes, and the echo leaves out the CR LF.
  EXPECT_EQ(Echo, std::vector<std::string>{" -> " + Line});
  EXPECT_EQ(FLink.BytesWritten(), Expected.size());
}

TEST_F(SerialLinkTest, SendingWhileClosedEchoesButWritesNothing) {
  std::vector<std::string> Echo;
  FLink.SetOnEcho([&](const std::string& Text) { Echo.push_back(Text); });
  FLink.SendToDevice("$AIAIQ,AID*31");
  FLink.SendTextToDevice("ConfigStart");
  FLink.SendBufToDevice("abc", 3);
  EXPECT_EQ(Echo, std::vector<std::string>{" -> $AIAIQ,AID*31"});
  EXPECT_EQ(FLink.BytesWritten(), 0u);
}

TEST_F(SerialLinkTest, RoutesLinesByTheFirmwareSwitch) {
  ASSERT_TRUE(FLink.Open(FSlavePath)) << FLink.OpenError().toStdString();
  // The second sentence is cut in the middle, so it must be joined across two writes.
  DeviceSends("noise$AIAID,1*00\r\n$RUZU,RES");
  DeviceSends(",ACK*05\r\n");
  ASSERT_TRUE(WaitUntil([&] { return FLines.size() == 2; }, WaitMs));
  EXPECT_EQ(FLines, (std::vector<std::string>{"$AIAID,1*00\r", "$RUZU,RES,ACK*05\r"}));

  FLink.FirmwareUpdate(true);
  DeviceSends("$Next\r\n");
  // The firmware line must have arrived before the switch goes back, or it could be routed to the
  // ordinary handler.
  ASSERT_TRUE(WaitUntil([&] { return !FFirmwareLines.empty(); }, WaitMs));
  FLink.FirmwareUpdate(false);
  DeviceSends("$AIACK\r\n");
  ASSERT_TRUE(WaitUntil([&] { return FLines.size() == 3; }, WaitMs));

  // The firmware handler gets the line without its "$", whereas the ordinary handler gets it with
  // the "$" in front.
  EXPECT_EQ(FFirmwareLines, std::vector<std::string>{"fw:Next\r"});
  EXPECT_EQ(FLines.back(), "$AIACK\r");
  // The count is of raw bytes, including the dropped noise and the line ends.
  EXPECT_EQ(FLink.BytesRead(),
            std::string("noise$AIAID,1*00\r\n$RUZU,RES,ACK*05\r\n$Next\r\n$AIACK\r\n").size());
}

TEST_F(SerialLinkTest, DiscardsWhatArrivedBeforeTheOpenAndTheFragmentAtClose) {
  DeviceSends("$STALE,1*00\r\n");
  ASSERT_TRUE(FLink.Open(FSlavePath)) << FLink.OpenError().toStdString();
  DeviceSends("$CUT");
  // Waits until the four bytes of "$CUT" have been read, so that Close really meets a line under
  // way.
  ASSERT_TRUE(WaitUntil([&] { return FLink.BytesRead() >= 4; }, WaitMs));
  FLink.Close();
  ASSERT_TRUE(FLink.Open(FSlavePath)) << FLink.OpenError().toStdString();
  // Had the fragment survived the close, "$CUTOFF" would be delivered first. Without it, "OFF" has
  // no "$" and is dropped.
  DeviceSends("OFF\r\n$FRESH\r\n");
  ASSERT_TRUE(WaitUntil([&] { return !FLines.empty(); }, WaitMs));
  EXPECT_EQ(FLines, std::vector<std::string>{"$FRESH\r"});
}

TEST_F(SerialLinkTest, LinesArriveInOrderWhenAHandlerSendsAndProcessesEvents) {
  // The engine answers a line by sending the next request, and a send processes events: a line that
  // arrives meanwhile must wait for the handler to return, not overtake or nest inside it.
  ASSERT_TRUE(FLink.Open(FSlavePath)) << FLink.OpenError().toStdString();
  std::vector<std::string> Seen;
  int Depth = 0;
  int MaxDepth = 0;
  FLink.SetOnLine([&](const std::string& Line) {
    // A handler called from within itself would raise the depth to 2.
    MaxDepth = std::max(MaxDepth, ++Depth);
    Seen.push_back(Line);
    if (Line == "$A\r") {
      // "$B" is written while the handler for "$A" is still running, and the sends that follow
      // give the link its chances to read it. Nested delivery would put "$B" before "sent".
      DeviceSends("$B\r\n");
      for (int I = 0; I < 5; ++I) FLink.SendToDevice("$REQ");
      Seen.push_back("sent");
    }
    --Depth;
  });
  DeviceSends("$A\r\n");
  ASSERT_TRUE(WaitUntil([&] { return Seen.size() == 3; }, WaitMs));
  EXPECT_EQ(Seen, (std::vector<std::string>{"$A\r", "sent", "$B\r"}));
  EXPECT_EQ(MaxDepth, 1);
}

TEST_F(SerialLinkTest, ReportsALostPortOnceAndClosesIt) {
  std::vector<QString> Lost;
  FLink.SetOnPortLost([&](const QString& Message) { Lost.push_back(Message); });
  ASSERT_TRUE(FLink.Open(FSlavePath)) << FLink.OpenError().toStdString();
  HangUp();
  ASSERT_TRUE(WaitUntil([&] { return !Lost.empty(); }, WaitMs));
  // A few more rounds of the loop would show a second report or a port still open and erroring.
  for (int I = 0; I < 20; ++I) QCoreApplication::processEvents();
  ASSERT_EQ(Lost.size(), 1u);
  EXPECT_TRUE(Lost[0].contains(FSlavePath)) << Lost[0].toStdString();
  EXPECT_TRUE(Lost[0].contains(QStringLiteral("lost"))) << Lost[0].toStdString();
  EXPECT_FALSE(FLink.IsOpen());
}

TEST_F(SerialLinkTest, ClosingByHandLeavesNothingToReport) {
  std::vector<QString> Lost;
  FLink.SetOnPortLost([&](const QString& Message) { Lost.push_back(Message); });
  ASSERT_TRUE(FLink.Open(FSlavePath));
  FLink.Close();
  // The device goes away only after the close, so this loss must not be reported.
  HangUp();
  // There is no event to wait for when nothing should happen, so the loop gets a fixed number of
  // rounds in which a late report could appear.
  for (int I = 0; I < 20; ++I) QCoreApplication::processEvents();
  EXPECT_TRUE(Lost.empty());
}

TEST_F(SerialLinkTest, OpenFailuresSayWhy) {
  EXPECT_FALSE(FLink.Open(QStringLiteral("/dev/tidewren-no-such-port")));
  EXPECT_TRUE(FLink.OpenError().contains(QStringLiteral("no such device")))
      << FLink.OpenError().toStdString();
  EXPECT_FALSE(FLink.IsOpen());

  TSerialLink Holder;
  ASSERT_TRUE(Holder.Open(FSlavePath)) << Holder.OpenError().toStdString();
  EXPECT_FALSE(FLink.Open(FSlavePath));
  EXPECT_TRUE(FLink.OpenError().contains(QStringLiteral("in use by another program")))
      << FLink.OpenError().toStdString();

  // The same link object must recover from its two failures: once the holder lets go it opens, and
  // the old error text is cleared.
  Holder.Close();
  EXPECT_TRUE(FLink.Open(FSlavePath)) << FLink.OpenError().toStdString();
  EXPECT_TRUE(FLink.OpenError().isEmpty());
}

TEST_F(SerialLinkTest, ADeviceNobodyMayUseSaysSoInsteadOfAdvisingAGroup) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may open any device";
  const QByteArray Path = FSlavePath.toLocal8Bit();
  // With mode 000 the group has no access either, so joining one would not help, and the message
  // must show the mode instead.
  ASSERT_EQ(::chmod(Path.constData(), 0), 0);
  EXPECT_FALSE(FLink.Open(FSlavePath));
  EXPECT_TRUE(FLink.OpenError().contains(QStringLiteral("permission denied")))
      << FLink.OpenError().toStdString();
  EXPECT_TRUE(FLink.OpenError().contains(QStringLiteral("(000)"))) << FLink.OpenError().toStdString();
  EXPECT_FALSE(FLink.OpenError().contains(QStringLiteral("add your user")))
      << FLink.OpenError().toStdString();
}

TEST_F(SerialLinkTest, ExpiredTimerDisarmsAndCallsTheHandlerOnce) {
  int Expired = 0;
  // Starts as true, so it can end up false only if the handler ran and found the timer already
  // disarmed.
  bool ActiveInHandler = true;
  FLink.SetOnTimeOut([&] {
    ++Expired;
    ActiveInHandler = FLink.TimeOutActive();
  });
  FLink.StartTimeOut(1);
  // Stopped before the event loop has run, so this first timer must not add to the count.
  FLink.StopTimeOut();
  EXPECT_FALSE(FLink.TimeOutActive());
  FLink.StartTimeOut(10);
  ASSERT_TRUE(WaitUntil([&] { return Expired > 0; }, WaitMs));
  EXPECT_EQ(Expired, 1);
  EXPECT_FALSE(ActiveInHandler);
  EXPECT_FALSE(FLink.TimeOutActive());
}

}  // namespace
}  // namespace tidewren

int main(int argc, char** argv) {
  // The notifier, the timers and processEvents need the application object, so it is created
  // before any test runs.
  QCoreApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
