#include "platform/uQB.Console.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/uQB.ConsoleSignals.h"

namespace tidewren {

namespace {

// A terminal that does not send UTF-8 is a Latin-1 one in practice; its "Æ" must still match the
// window's.
QString Latin1(QByteArrayView ABytes) {
  return QString::fromLatin1(ABytes);
}

TConsoleRead ReadBytes(std::FILE* AIn, QByteArray& ALine) {
  ALine.clear();
  // Growing would leave copies of the first characters behind.
  ALine.reserve(1024);
  bool Any = false;
  std::clearerr(AIn);
  for (;;) {
    // A Ctrl-C that came before the read began would not interrupt it.
    if (TConsoleSignals::Received()) return TConsoleRead::Interrupted;
    errno = 0;
    const int C = std::fgetc(AIn);
    if (C == EOF) {
      // The signal handlers are installed without SA_RESTART so that a prompt can give up here.
      if (std::ferror(AIn) && errno == EINTR) {
        std::clearerr(AIn);
        if (TConsoleSignals::Received()) return TConsoleRead::Interrupted;
        continue;
      }
      break;
    }
    Any = true;
    if (C == '\n') break;
    ALine.append(static_cast<char>(C));
  }
  if (ALine.endsWith('\r')) ALine.chop(1);
  return Any ? TConsoleRead::Line : TConsoleRead::EndOfInput;
}

}  // namespace

bool IsInteractive(std::FILE* AStream) {
  return ::isatty(::fileno(AStream)) != 0;
}

bool HasStandardStreams() {
  return ::fcntl(STDIN_FILENO, F_GETFD) != -1 && ::fcntl(STDERR_FILENO, F_GETFD) != -1;
}

const char* DrawingPlatform() {
  return "offscreen";
}

TConsoleRead ReadHiddenLine(std::FILE* AIn, std::FILE* APromptTo, const char* APrompt, QByteArray& ALine) {
  WipeSecret(ALine);
  const int Fd = ::fileno(AIn);
  const bool Terminal = ::isatty(Fd) != 0;
  termios Saved{};
  const bool Quiet = Terminal && ::tcgetattr(Fd, &Saved) == 0;
  if (Quiet) {
    termios NoEcho = Saved;
    NoEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Enter still moves to the next line.
    NoEcho.c_lflag |= ECHONL;
    ::tcsetattr(Fd, TCSAFLUSH, &NoEcho);
  }
  if (Terminal) {
    std::fputs(APrompt, APromptTo);
    std::fflush(APromptTo);
  }
  QByteArray Bytes;
  const TConsoleRead Result = ReadBytes(AIn, Bytes);
  if (Quiet) ::tcsetattr(Fd, TCSAFLUSH, &Saved);
  // Without echo a line given up on was never ended.
  if (Terminal && Result != TConsoleRead::Line) {
    std::fputs("\n", APromptTo);
    std::fflush(APromptTo);
  }
  if (Result == TConsoleRead::Line) ALine = TypedLineToUtf8(Bytes, Latin1);
  WipeSecret(Bytes);
  return Result;
}

TConsoleUtf8::TConsoleUtf8() = default;

TConsoleUtf8::~TConsoleUtf8() = default;

}  // namespace tidewren
