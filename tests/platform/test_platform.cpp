// What the per-system layer decides from names, errors and bytes alone: the port names and the words of
// both systems, and how a typed line becomes the UTF-8 the service code is hashed as.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <memory>

#include "platform/uQB.Console.h"
#include "platform/uQB.PortWords.h"

namespace tidewren {
namespace {

TEST(PortWords, UnixNamesABareDeviceUnderDev) {
  const struct {
    const char* Port;
    const char* Location;
  } Rows[] = {
      {"ttyUSB0", "/dev/ttyUSB0"},
      {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
      {"/tmp/aton", "/tmp/aton"},
      {"./aton", "./aton"},
      {"../aton", "../aton"},
  };
  for (const auto& Row : Rows) EXPECT_EQ(UnixPortLocation(Row.Port), Row.Location) << Row.Port;
}

TEST(PortWords, PermissionAdviceNamesTheGroupOnlyWhenTheGroupMayReadAndWrite) {
  const struct {
    unsigned Mode;
    const char* Says;
  } Rows[] = {
      {0020660, "belongs to the group \"dialout\"; add your user to that group"},
      {0600, "(600) let neither its group nor other users read and write it"},
      {0000, "(000) let neither"},
      {0640, "(640) let neither"},   // the group may only read
      {0666, "permission denied."},  // open for all, yet refused: nothing to advise
  };
  for (const auto& Row : Rows) {
    const QString Text =
        PermissionAdvice(QStringLiteral("/dev/ttyUSB0"), Row.Mode, QStringLiteral("dialout"));
    EXPECT_TRUE(Text.startsWith(QStringLiteral("Cannot open /dev/ttyUSB0: permission denied.")))
        << Text.toStdString();
    EXPECT_TRUE(Text.contains(QLatin1String(Row.Says))) << Text.toStdString();
  }
}

TEST(PortWords, WindowsTakesATypedComPortInAnyCase) {
  const struct {
    const char* Typed;
    const char* Port;  // empty: not a port name
  } Rows[] = {
      {"COM7", "COM7"},
      {"com7", "COM7"},
      {" Com3 ", "COM3"},
      {R"(\\.\COM12)", R"(\\.\COM12)"},
      {R"(\\.\com12)", R"(\\.\COM12)"},
      {"COM256", "COM256"},
      {"COM0", ""},
      {"COM", ""},
      {"COM07", ""},
      {"COM1000", ""},
      {"COM3:", ""},
      {"LPT1", ""},
      {R"(\\?\COM3)", ""},
      {R"(\\.\COM)", ""},
      {"/dev/ttyUSB0", ""},
      {"", ""},
  };
  for (const auto& Row : Rows) EXPECT_EQ(WindowsPortName(Row.Typed), Row.Port) << Row.Typed;
}

TEST(PortWords, WindowsWordsFollowWhatWindowsSaid) {
  const struct {
    const char* Port;
    TPortFailure Failure;
    const char* Reason;
    const char* Text;
  } Rows[] = {
      {"COM3", TPortFailure::Denied, "Access is denied.",
       "Cannot open COM3: it is in use by another program."},
      {R"(\\.\COM12)", TPortFailure::Denied, "Access is denied.",
       "Cannot open COM12: it is in use by another program."},
      {"COM7", TPortFailure::NotFound, "The system cannot find the file specified.",
       "Cannot open COM7: no such port. Check that the USB serial adapter is plugged in and its driver is "
       "installed: Device Manager lists it under Ports (COM & LPT) with its COM number."},
      {"COM4", TPortFailure::Other, "A device attached to the system is not functioning.",
       "Cannot open COM4: A device attached to the system is not functioning."},
      {"COM4", TPortFailure::Other, "", "Cannot open COM4."},
  };
  for (const auto& Row : Rows) {
    const QString Text = WindowsOpenFailure(Row.Port, Row.Failure, Row.Reason);
    EXPECT_EQ(Text, QString::fromUtf8(Row.Text)) << Row.Port << " " << static_cast<int>(Row.Failure);
    // Linux's advice has no place here.
    EXPECT_FALSE(Text.contains(QLatin1String("group"))) << Text.toStdString();
  }
}

QString Latin1(QByteArrayView Bytes) {
  return QString::fromLatin1(Bytes);
}

TEST(ConsoleText, ATypedLineBecomesUtf8WhateverItCameAs) {
  const QByteArray Code = QStringLiteral("Ærø-kode-42").toUtf8();
  const struct {
    QByteArray Typed;
    QByteArray Utf8;
  } Rows[] = {
      {Code, Code},
      {"\xC6r\xF8-kode-42", Code},       // a Latin-1 terminal's or the ANSI code page's bytes
      {"\xEF\xBB\xBF" + Code, Code},     // a shell's byte order mark before piped text
      {"Tide-4242", "Tide-4242"},        // ASCII is both
      {"\xE2\x86\x92", "\xE2\x86\x92"},  // "→", valid UTF-8 left alone
      {"\xE2\x86", "\xC3\xA2\xC2\x86"},  // cut short: not UTF-8, so 8-bit text
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},  // an overlong "/" is no UTF-8 either
      {"", ""},
  };
  for (const auto& Row : Rows) {
    EXPECT_EQ(TypedLineToUtf8(Row.Typed, Latin1), Row.Utf8) << Row.Typed.toHex().toStdString();
  }
}

// A pipe or a file is read as one line of bytes, whatever system runs the test.
TEST(ConsoleText, APipedLineComesBackAsUtf8WithoutItsLineEnd) {
  const struct {
    QByteArray Input;
    TConsoleRead Read;
    QByteArray Line;
  } Rows[] = {
      {QStringLiteral("Ærø-kode-42\n").toUtf8(), TConsoleRead::Line, QStringLiteral("Ærø-kode-42").toUtf8()},
      {"\xC6r\xF8-kode-42\r\nrest\n", TConsoleRead::Line, QStringLiteral("Ærø-kode-42").toUtf8()},
      {"no line end", TConsoleRead::Line, "no line end"},
      {"\n", TConsoleRead::Line, ""},
      {"", TConsoleRead::EndOfInput, ""},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Input.toHex().toStdString());
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> In(std::tmpfile(), std::fclose);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> Prompt(std::tmpfile(), std::fclose);
    ASSERT_TRUE(In && Prompt);
    std::fwrite(Row.Input.constData(), 1, static_cast<std::size_t>(Row.Input.size()), In.get());
    std::rewind(In.get());
    QByteArray Line = "left over";
    EXPECT_EQ(ReadHiddenLine(In.get(), Prompt.get(), "Code: ", Line), Row.Read);
    EXPECT_EQ(Line, Row.Line);
    // Only a terminal or a console is prompted.
    EXPECT_EQ(std::ftell(Prompt.get()), 0L);
    EXPECT_FALSE(IsInteractive(In.get()));
  }
}

}  // namespace
}  // namespace tidewren

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
