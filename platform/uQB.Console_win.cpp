#include "platform/uQB.Console.h"

#include <fcntl.h>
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

// Set by a Ctrl-C, Ctrl-Break or a closed console while a prompt waits. Made once and never closed: a
// handler still running on its own thread may set it after the prompt has ended.
HANDLE PromptWake() {
  static const HANDLE Wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return Wake;
}

// Called before TConsoleSignals' handler (Windows calls the newest first), and passes the event on: with
// TConsoleSignals installed the run hears of it as well, without it Windows ends the program as usual.
BOOL WINAPI OnPromptEvent(DWORD) {
  SetEvent(PromptWake());
  return FALSE;
}

// The keys as the console reports them, with the little line editing a hidden prompt needs. Not
// ReadConsoleW: Ctrl-C would end it only by aborting the read, which Wine does not do. Here Ctrl-C comes
// as a key, or, where the terminal under Wine turns it into a signal, through the handler; either ends
// the wait. The console hands over UTF-16 whatever its code pages, so nothing typed is lost to one of
// them.
TConsoleRead ReadConsoleKeys(HANDLE AIn, QString& AText) {
  const HANDLE Waits[2] = {PromptWake(), AIn};
  INPUT_RECORD Records[32];
  for (;;) {
    if (TConsoleSignals::Received()) return TConsoleRead::Interrupted;
    const DWORD Woken = WaitForMultipleObjects(2, Waits, FALSE, INFINITE);
    if (Woken == WAIT_OBJECT_0) return TConsoleRead::Interrupted;
    if (Woken != WAIT_OBJECT_0 + 1) return TConsoleRead::EndOfInput;
    DWORD Count = 0;
    if (!ReadConsoleInputW(AIn, Records, static_cast<DWORD>(std::size(Records)), &Count))
      return TConsoleRead::EndOfInput;
    TConsoleRead Result = TConsoleRead::Line;
    bool Done = false;
    for (DWORD I = 0; I < Count && !Done; ++I) {
      if (Records[I].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& Key = Records[I].Event.KeyEvent;
      const char16_t C = static_cast<char16_t>(Key.uChar.UnicodeChar);
      // A character typed as Alt and its code on the number pad arrives as Alt is let go.
      const bool Typed = Key.bKeyDown || (Key.wVirtualKeyCode == VK_MENU && C != 0);
      if (!Typed || C == 0) continue;
      if (C == u'\r' || C == u'\n') {
        Done = true;
      } else if (C == 0x03) {
        Result = TConsoleRead::Interrupted;
        Done = true;
      } else if (C == 0x1A && AText.isEmpty()) {
        // Ctrl-Z, the console's end of input.
        Result = TConsoleRead::EndOfInput;
        Done = true;
      } else if (C == 0x08) {
        if (!AText.isEmpty() && AText.back().isLowSurrogate()) AText.chop(1);
        if (!AText.isEmpty()) AText.chop(1);
      } else if (C >= 0x20 && C != 0x7F) {
        for (WORD Repeat = 0; Repeat < (Key.wRepeatCount > 0 ? Key.wRepeatCount : 1); ++Repeat)
          AText.append(QChar(C));
      }
    }
    SecureZeroMemory(Records, sizeof Records);
    if (Done) return Result;
  }
}

}  // namespace

bool IsInteractive(std::FILE* AStream) {
  DWORD Mode = 0;
  return ConsoleMode(HandleOf(AStream), Mode);
}

bool HasStandardStreams() {
  const auto Usable = [](DWORD AWhich) {
    const HANDLE Handle = GetStdHandle(AWhich);
    return Handle != nullptr && Handle != INVALID_HANDLE_VALUE;
  };
  return Usable(STD_INPUT_HANDLE) && Usable(STD_ERROR_HANDLE);
}

const char* DrawingPlatform() {
  return nullptr;
}

TConsoleRead ReadHiddenLine(std::FILE* AIn, std::FILE* APromptTo, const char* APrompt, QByteArray& ALine) {
  WipeSecret(ALine);
  const HANDLE In = HandleOf(AIn);
  DWORD Saved = 0;
  if (!ConsoleMode(In, Saved)) return ReadPipedLine(AIn, ALine);

  // Keys one by one, nothing echoed, and Ctrl-C as a key rather than a signal; no escape sequences
  // for the arrow keys. What was typed before the prompt showed is dropped, as on Linux.
  const DWORD Keys = Saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                 ENABLE_PROCESSED_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
  SetConsoleMode(In, Keys);
  FlushConsoleInputBuffer(In);
  ResetEvent(PromptWake());
  SetConsoleCtrlHandler(OnPromptEvent, TRUE);
  std::fputs(APrompt, APromptTo);
  std::fflush(APromptTo);
  QString Text;
  Text.reserve(256);
  const TConsoleRead Result = ReadConsoleKeys(In, Text);
  SetConsoleCtrlHandler(OnPromptEvent, FALSE);
  SetConsoleMode(In, Saved);
  // Nothing was echoed, Enter included.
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
  std::FILE* const Streams[2] = {stdout, stderr};
  for (int I = 0; I < 2; ++I) {
    const HANDLE Handle = HandleOf(Streams[I]);
    DWORD Mode = 0;
    if (!ConsoleMode(Handle, Mode)) continue;
    // In text mode the C library hands a console what it takes for the ANSI code page, converted to
    // UTF-16 on its own, whatever the console's code page: "→" came out as "â". Untranslated, the bytes
    // reach the console as they are; the console itself starts a new line at "\n".
    std::fflush(Streams[I]);
    FTranslation[I] = _setmode(_fileno(Streams[I]), _O_BINARY);
    // An unbuffered stream may go out byte by byte (it does under Wine), and a console decodes each
    // write on its own, so a character's bytes must not be split. Every message is flushed whole.
    std::setvbuf(Streams[I], nullptr, _IOFBF, 16384);
    if ((Mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
        SetConsoleMode(Handle, Mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      FOutputModes[I] = Mode;
      FModeChanged[I] = true;
    }
  }
}

// The code pages belong to the console, not to this program: the shell and whatever runs after us
// would inherit ours.
TConsoleUtf8::~TConsoleUtf8() {
  std::FILE* const Streams[2] = {stdout, stderr};
  for (int I = 0; I < 2; ++I) {
    std::fflush(Streams[I]);
    if (FTranslation[I] != -1) _setmode(_fileno(Streams[I]), FTranslation[I]);
    if (FModeChanged[I]) SetConsoleMode(HandleOf(Streams[I]), FOutputModes[I]);
  }
  if (FOutputCodePage != 0) SetConsoleOutputCP(FOutputCodePage);
  if (FInputCodePage != 0) SetConsoleCP(FInputCodePage);
}

}  // namespace tidewren
