// tidewren-sim serving a serial port, as on Windows with a null-modem pair: here socat's linked pair of
// pseudo-terminals stands in for the pair, the simulator opens one end as a serial port and tidewren-cli
// reads through the other.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/cli/CliRun.h"
#include "tests/e2e/SimHarness.h"

namespace tidewren {
namespace {

using test::TCliRun;
using test::TSimProcess;
using test::WaitUntil;

class SimSerialPort : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    const QString Socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    ASSERT_FALSE(Socat.isEmpty()) << "socat is missing (scripts/deps.sh installs it)";
    FSocat.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FSocat.start(Socat, {"pty,raw,echo=0,link=" + SimEnd(), "pty,raw,echo=0,link=" + ToolEnd()});
    // Until then QProcess says Starting, however far socat has got.
    ASSERT_TRUE(FSocat.waitForStarted(10000)) << "socat did not start";
    ASSERT_TRUE(WaitUntil(
        [&] {
          return (QFileInfo::exists(SimEnd()) && QFileInfo::exists(ToolEnd())) ||
                 FSocat.state() == QProcess::NotRunning;
        },
        10000));
    ASSERT_EQ(FSocat.state(), QProcess::Running) << "socat ended before it made the pair";
  }

  void TearDown() override {
    FSim.Stop();
    FSocat.terminate();
    if (!FSocat.waitForFinished(5000)) {
      FSocat.kill();
      FSocat.waitForFinished(5000);
    }
  }

  QString SimEnd() const { return FDir.filePath("simEnd"); }
  QString ToolEnd() const { return FDir.filePath("toolEnd"); }

  QTemporaryDir FDir;
  QProcess FSocat;
  TSimProcess FSim;
};

// Paced as on the pseudo-terminal, so the serial wire goes through the same pacing; the tool closes its
// end after each read, and the second read finds the simulator still serving.
TEST_F(SimSerialPort, TheToolReadsThroughTheOtherEnd) {
  const QString Transcript = FDir.filePath("transcript.txt");
  ASSERT_TRUE(FSim.Start({"--serial-port", SimEnd(), "--mmsi", "211000333", "--name", "SERIAL LIGHT",
                          "--transcript", Transcript}))
      << "tidewren-sim did not come up";
  EXPECT_EQ(FSim.PtyPath(), SimEnd()) << "the first line names the port served";

  const QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  const TCliRun Text = test::RunCli({"read", "--port", ToolEnd()}, Env);
  EXPECT_EQ(Text.Exit, 0) << Text.Err.toStdString();
  EXPECT_TRUE(Text.Err.contains("AtoN reading OK !")) << Text.Err.toStdString();
  for (const char* Shown : {"211000333", "SERIAL LIGHT"})
    EXPECT_TRUE(Text.Out.contains(Shown)) << Shown << "\n" << Text.Out.toStdString();

  const TCliRun Json = test::RunCli({"read", "--port", ToolEnd(), "--json"}, Env);
  EXPECT_EQ(Json.Exit, 0) << Json.Err.toStdString();
  EXPECT_TRUE(Json.Out.contains("211000333")) << Json.Out.toStdString();

  // Each read asks six items, and each question reached the station once.
  const auto Lines = test::ReceivedLines(Transcript);
  ASSERT_EQ(Lines.size(), 12u);
  EXPECT_EQ(Lines[0], "$AIAIQ,AID*31");
  EXPECT_EQ(Lines[6], "$AIAIQ,AID*31");
  EXPECT_TRUE(FSim.Running());
}

// A port that goes away (an adapter pulled, the pair's program ended) ends the run with the reason, rather
// than leaving a simulator that nothing can reach.
TEST_F(SimSerialPort, APortThatGoesEndsTheRun) {
  QProcess Sim;
  Sim.start(QStringLiteral(TIDEWREN_SIM_PATH), {"--serial-port", SimEnd()});
  ASSERT_TRUE(WaitUntil([&] { return Sim.canReadLine() || Sim.state() == QProcess::NotRunning; }, 10000));
  ASSERT_EQ(Sim.readLine().trimmed(), SimEnd().toLocal8Bit());
  FSocat.terminate();
  ASSERT_TRUE(WaitUntil([&] { return Sim.state() == QProcess::NotRunning; }, 10000));
  EXPECT_EQ(Sim.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Sim.exitCode(), 1);
  const QString Err = QString::fromLocal8Bit(Sim.readAllStandardError());
  EXPECT_TRUE(Err.contains("the serial port " + SimEnd() + " is gone")) << Err.toStdString();
}

// Refused before anything is served: a port that is not there, and a --link, which names pseudo-terminals
// only. Nothing is printed on standard output, which scripts take as the sign that it is ready.
TEST_F(SimSerialPort, ABadPortIsRefused) {
  const QString Missing = FDir.filePath("ttyNone");
  const struct {
    QStringList Args;
    QString Says;
  } Rows[] = {
      {{"--serial-port", Missing}, "--serial-port: cannot open " + Missing},
      {{"--serial-port", SimEnd(), "--link", FDir.filePath("link")}, "--link names a pseudo-terminal"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Args.join(' ').toStdString());
    QProcess Sim;
    Sim.start(QStringLiteral(TIDEWREN_SIM_PATH), Row.Args);
    ASSERT_TRUE(Sim.waitForFinished(10000));
    EXPECT_EQ(Sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Sim.exitCode(), 2);
    EXPECT_TRUE(Sim.readAllStandardOutput().isEmpty());
    const QString Err = QString::fromLocal8Bit(Sim.readAllStandardError());
    EXPECT_TRUE(Err.contains(Row.Says)) << Err.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(FDir.filePath("link")));
}

}  // namespace
}  // namespace tidewren
