#include "platform/uQB.Console.h"

#include <io.h>
#include <windows.h>

#include <iterator>

#include "platform/uQB.ConsoleSignals.h"

namespace tidewren {

namespace {

HANDLE HandleOf(std::FILE* AStream) {
  const int Fd = _fileno(AStream);
  if (Fd < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(_get_osfhandle(Fd));
}

bool ConsoleMode(HANDLE AHandle, DWORD& AMode) {
  return AHandle != INVALID_HANDLE_VALUE && AHandle != nullptr && GetConsoleMode(AHandle, &AMode) != 0;
}

// Piped text that is not UTF-8 comes from a program writing the ANSI code page, which is what Qt's
// local 8-bit means here.
QString AnsiCodePage(QByteArrayView ABytes) {
  return QString::fromLocal8Bit(ABytes);
}

TConsoleRead ReadPipedLine(std::FILE* AIn, QByteArray& ALine) {
  QByteArray Bytes;
  Bytes.reserve(1024);
  bool Any = false;
  int C = 0;
  while ((C = std::fgetc(AIn)) != EOF) {
    Any = true;
    if (C == '\n') break;
    Bytes.append(static_cast<char>(C));
  }
  if (Bytes.endsWith('\r')) Bytes.chop(1);
  if (Any) ALine = TypedLineToUtf8(Bytes, AnsiCodePage);
  WipeSecret(Bytes);
  return Any ? TConsoleRead::Line : TConsoleRead::EndOfInput;
}

// The console hands over UTF-16 whatever its code pages, so nothing typed is lost to one of them.
TConsoleRead ReadConsoleText(HANDLE AIn, QString& AText) {
  wchar_t Buffer[128];
  TConsoleRead Result = TConsoleRead::Line;
  for (;;) {
    DWORD Count = 0;
    SetLastError(ERROR_SUCCESS);
    const BOOL Read = ReadConsoleW(AIn, Buffer, static_cast<DWORD>(std::size(Buffer)), &Count, nullptr);
    const DWORD Error = GetLastError();
    for (DWORD I = 0; I < Count && I < std::size(Buffer); ++I)
      AText.append(QChar(static_cast<char16_t>(Buffer[I])));
    SecureZeroMemory(Buffer, sizeof Buffer);
    // Ctrl-C ends the read with nothing and "operation aborted", before the handler has run on its own
    // thread; the handler then reaches the loop as usual.
    if (Count == 0 && Error == ERROR_OPERATION_ABORTED) {
      Result = TConsoleRead::Interrupted;
      break;
    }
    if (!Read || Count == 0) {
      Result = TConsoleRead::EndOfInput;
      break;
    }
    if (TConsoleSignals::Received()) {
      Result = TConsoleRead::Interrupted;
      break;
    }
    if (AText.endsWith(QLatin1Char('\n'))) break;
  }
  if (Result != TConsoleRead::Line) return Result;
  AText.chop(1);
  if (AText.endsWith(QLatin1Char('\r'))) AText.chop(1);
  // Ctrl-Z at the start of a line is the console's end of input.
  if (AText.startsWith(QChar(0x1A))) return TConsoleRead::EndOfInput;
  return TConsoleRead::Line;
}

}  // namespace

bool IsInteractive(std::FILE* AStream) {
  DWORD Mode = 0;
  return ConsoleMode(HandleOf(AStream), Mode);
}

TConsoleRead ReadHiddenLine(std::FILE* AIn, std::FILE* APromptTo, const char* APrompt, QByteArray& ALine) {
  WipeSecret(ALine);
  const HANDLE In = HandleOf(AIn);
  DWORD Saved = 0;
  if (!ConsoleMode(In, Saved)) return ReadPipedLine(AIn, ALine);

  // Line input with Ctrl-C processed, echo off (echo needs line input, and Ctrl-C must end the read).
  const DWORD Quiet =
      (Saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
  SetConsoleMode(In, Quiet);
  std::fputs(APrompt, APromptTo);
  std::fflush(APromptTo);
  QString Text;
  Text.reserve(256);
  const TConsoleRead Result = ReadConsoleText(In, Text);
  SetConsoleMode(In, Saved);
  // Without echo Enter did not move to the next line either.
  std::fputs("\n", APromptTo);
  std::fflush(APromptTo);
  if (Result == TConsoleRead::Line) ALine = Text.toUtf8();
  WipeSecret(Text);
  return Result;
}

TConsoleUtf8::TConsoleUtf8() {
  // No console (output redirected from a program started without one): nothing to set, nothing to
  // put back.
  const UINT Output = GetConsoleOutputCP();
  if (Output != 0 && Output != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) FOutputCodePage = Output;
  const UINT Input = GetConsoleCP();
  if (Input != 0 && Input != CP_UTF8 && SetConsoleCP(CP_UTF8)) FInputCodePage = Input;
  // The progress bar redraws its line with "\r" and an erase-to-end escape sequence, which a Windows
  // console draws only with virtual terminal processing on (Windows 10 and later).
  const DWORD Streams[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int I = 0; I < 2; ++I) {
    const HANDLE Handle = GetStdHandle(Streams[I]);
    DWORD Mode = 0;
    if (!ConsoleMode(Handle, Mode) || (Mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) continue;
    if (SetConsoleMode(Handle, Mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      FOutputModes[I] = Mode;
      FModeChanged[I] = true;
    }
  }
}

// The code pages belong to the console, not to this program: the shell and whatever runs after us
// would inherit ours.
TConsoleUtf8::~TConsoleUtf8() {
  std::fflush(stdout);
  std::fflush(stderr);
  const DWORD Streams[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int I = 0; I < 2; ++I) {
    if (FModeChanged[I]) SetConsoleMode(GetStdHandle(Streams[I]), FOutputModes[I]);
  }
  if (FOutputCodePage != 0) SetConsoleOutputCP(FOutputCodePage);
  if (FInputCodePage != 0) SetConsoleCP(FInputCodePage);
}

}  // namespace tidewren
