// The Linux side of the per-system layer where it meets the system: a hidden prompt on a real
// pseudo-terminal, Ctrl-C ending it, owner-only settings files, and the port names the window takes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/uQB.Console.h"
#include "platform/uQB.ConsoleSignals.h"
#include "platform/uQB.PortSystem.h"
#include "platform/uQB.PrivateSettings.h"

namespace tidewren {
namespace {

TEST(PortSystemPosix, TheWindowTakesATypedPathThatExists) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Link = Dir.filePath(QStringLiteral("aton"));
  ASSERT_TRUE(QFile(Link).open(QIODevice::WriteOnly));
  EXPECT_EQ(TypedPortName(Link), Link);
  EXPECT_EQ(TypedPortName(QLatin1Char(' ') + Link + QLatin1Char(' ')), Link);
  EXPECT_EQ(TypedPortName(Dir.filePath(QStringLiteral("gone"))), QString());
  EXPECT_EQ(TypedPortName(QStringLiteral("COM7")), QString());
  EXPECT_EQ(TypedPortName(QStringLiteral("null")), QString());  // a bare name is picked from the list
  EXPECT_EQ(PortSystemLocation(QStringLiteral("ttyS0")), QStringLiteral("/dev/ttyS0"));
}

// The test plays the user at the master side of a pseudo-terminal; the prompt reads the slave.
class HiddenPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(FMaster, 0);
    ASSERT_EQ(::grantpt(FMaster), 0);
    ASSERT_EQ(::unlockpt(FMaster), 0);
    const int Slave = ::open(::ptsname(FMaster), O_RDWR | O_NOCTTY);
    ASSERT_GE(Slave, 0);
    FTerminal = ::fdopen(Slave, "r");
    ASSERT_NE(FTerminal, nullptr);
    FScreen = ::fdopen(::dup(Slave), "w");
    ASSERT_NE(FScreen, nullptr);
  }

  void TearDown() override {
    if (FTerminal) std::fclose(FTerminal);
    if (FScreen) std::fclose(FScreen);
    if (FMaster >= 0) ::close(FMaster);
  }

  void Type(const std::string& Keys) {
    ASSERT_EQ(::write(FMaster, Keys.data(), Keys.size()), static_cast<ssize_t>(Keys.size()));
  }

  // What the terminal showed until AUntil appeared, or for at most five seconds.
  std::string Shown(const std::string& AUntil) {
    std::string Text;
    pollfd Poll{FMaster, POLLIN, 0};
    while (Text.find(AUntil) == std::string::npos && ::poll(&Poll, 1, 5000) > 0) {
      char Buffer[256];
      const ssize_t N = ::read(FMaster, Buffer, sizeof Buffer);
      if (N <= 0) break;
      Text.append(Buffer, static_cast<std::size_t>(N));
    }
    return Text;
  }

  bool EchoOn() {
    termios Mode{};
    return ::tcgetattr(::fileno(FTerminal), &Mode) == 0 && (Mode.c_lflag & ECHO) != 0;
  }

  int FMaster = -1;
  std::FILE* FTerminal = nullptr;
  std::FILE* FScreen = nullptr;
};

TEST_F(HiddenPrompt, ShowsThePromptButNotTheCodeAndGivesItAsUtf8) {
  ASSERT_TRUE(IsInteractive(FTerminal));
  ASSERT_TRUE(EchoOn());
  QByteArray Line;
  TConsoleRead Read = TConsoleRead::EndOfInput;
  std::thread Reader([&] { Read = ReadHiddenLine(FTerminal, FScreen, "Service access code: ", Line); });
  const std::string Prompt = Shown("Service access code: ");
  Type("\xC6r\xF8-kode-42\n");  // from a Latin-1 terminal
  Reader.join();
  EXPECT_EQ(Read, TConsoleRead::Line);
  EXPECT_EQ(Line, QStringLiteral("Ærø-kode-42").toUtf8());
  const std::string After = Prompt + Shown("\n");
  EXPECT_NE(After.find("Service access code: "), std::string::npos);
  EXPECT_EQ(After.find("kode"), std::string::npos) << "echoed: " << After;
  EXPECT_TRUE(EchoOn()) << "the terminal's echo is back";
}

TEST_F(HiddenPrompt, CtrlCEndsTheWaitAndGivesTheEchoBack) {
  TConsoleSignals Signals;
  QString Error;
  ASSERT_TRUE(Signals.Install(Error)) << Error.toStdString();
  QByteArray Line = "left over";
  const pthread_t Self = ::pthread_self();
  std::mutex Lock;
  std::condition_variable Changed;
  bool Returned = false;
  // The signal goes to the thread blocked in the read once the prompt shows. A signal that comes just
  // before the read starts cannot end it, so it is sent again until the read has ended, as a user would
  // press Ctrl-C again.
  std::thread User([&] {
    Shown("Code: ");
    Type("half a co");
    std::unique_lock<std::mutex> Hold(Lock);
    for (int Tries = 0; !Returned && Tries < 100; ++Tries) {
      ::pthread_kill(Self, SIGINT);
      Changed.wait_for(Hold, std::chrono::milliseconds(50), [&] { return Returned; });
    }
  });
  const TConsoleRead Read = ReadHiddenLine(FTerminal, FScreen, "Code: ", Line);
  {
    const std::lock_guard<std::mutex> Hold(Lock);
    Returned = true;
  }
  Changed.notify_all();
  User.join();
  EXPECT_EQ(Read, TConsoleRead::Interrupted);
  EXPECT_TRUE(Line.isEmpty());
  EXPECT_TRUE(TConsoleSignals::Received());
  EXPECT_TRUE(EchoOn());
}

TEST(PrivateSettingsPosix, TheFileIsTheUsersAloneBeforeAndAfterAWrite) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QFile::Permissions OwnerOnly =
      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
  // The folder TIDEWREN_HOME names, not there yet, and the native file in an existing folder left
  // readable for all by an earlier version.
  const QString Fresh = Dir.filePath(QStringLiteral("home/Tidewren.ini"));
  const QString Old = Dir.filePath(QStringLiteral("Tidewren.conf"));
  ASSERT_TRUE(QFile(Old).open(QIODevice::WriteOnly));
  ASSERT_TRUE(QFile::setPermissions(Old, OwnerOnly | QFile::ReadGroup | QFile::ReadOther));
  for (const QString& Path : {Fresh, Old}) {
    SCOPED_TRACE(Path.toStdString());
    QSettings Settings(Path, QSettings::IniFormat);
    ASSERT_TRUE(KeepSettingsPrivate(Settings));
    EXPECT_EQ(QFile::permissions(Path), OwnerOnly);
    Settings.setValue(QStringLiteral("ServiceAccessCode"), QStringLiteral("$argon2id$v=19$..."));
    Settings.sync();
    ASSERT_EQ(Settings.status(), QSettings::NoError);
    EXPECT_TRUE(KeepSettingsPrivate(Settings));
    EXPECT_EQ(QFile::permissions(Path), OwnerOnly);
  }
}

TEST(PrivateSettingsPosix, AFolderThatCannotBeMadeIsAFailure) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString File = Dir.filePath(QStringLiteral("plain"));
  ASSERT_TRUE(QFile(File).open(QIODevice::WriteOnly));
  const QSettings Settings(File + QStringLiteral("/Tidewren.ini"), QSettings::IniFormat);
  EXPECT_FALSE(KeepSettingsPrivate(Settings));
  EXPECT_FALSE(QFile::exists(File + QStringLiteral("/Tidewren.ini")));
}

}  // namespace
}  // namespace tidewren
