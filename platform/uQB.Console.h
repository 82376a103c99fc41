// The console the command-line programs talk through: whether a stream is one, a prompt that does not
// show what is typed, and text in UTF-8. A code typed here must give the same bytes as the same code
// typed into the window, which hands Qt's text on as UTF-8; so every line read comes back as UTF-8.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <cstdio>

namespace tidewren {

// Whether AStream is a terminal (Linux) or a console (Windows) rather than a pipe or a file.
bool IsInteractive(std::FILE* AStream);

// Whether the program was given a standard input and a standard error at all. A Windows window program
// started from Explorer or from a console, without redirection, has neither: nothing it asks or prints
// there reaches anyone.
bool HasStandardStreams();

// The Qt platform for a console command that draws (a PDF) when the user set none, or null for Qt's own
// choice. Linux's own needs a display a shell on a server lacks, so it is "offscreen", which finds the
// fonts through fontconfig; Windows' own draws without showing anything.
const char* DrawingPlatform();

enum class TConsoleRead : std::uint8_t {
  Line,         // a line came, perhaps empty
  EndOfInput,   // the input ended before a line (Ctrl-D on Linux, Ctrl-Z Enter on Windows)
  Interrupted,  // Ctrl-C, where TConsoleSignals is installed; elsewhere Ctrl-C ends the program
};

// One line from AIn as UTF-8, without its line end. When AIn is interactive APrompt goes to APromptTo
// first and what is typed is not echoed; on Windows it is read as the console's UTF-16 text.
// Otherwise one line of bytes is read, taken as UTF-8 when it is valid UTF-8 and in the system's 8-bit
// encoding when not. ALine holds nothing but the line (or nothing) afterwards.
TConsoleRead ReadHiddenLine(std::FILE* AIn, std::FILE* APromptTo, const char* APrompt, QByteArray& ALine);

// A typed line's bytes as UTF-8: valid UTF-8 as it stands (less a leading byte order mark, which some
// shells put before piped text), anything else decoded with ALegacy, the system's 8-bit encoding.
// Buffers on the way are wiped.
QByteArray TypedLineToUtf8(QByteArrayView ALine, QString (*ALegacy)(QByteArrayView));

// Zeroes what a secret left in memory, in a way the compiler may not leave out.
void WipeSecret(QByteArray& AText);
void WipeSecret(QString& AText);

// While it lives the console takes and shows UTF-8, so that "→" and a code such as "Ærø-kode-42" come
// through as they are: on Windows it sets the console's code pages (and lets it draw the progress bar's
// escape sequences) and puts them back at the end; a Linux terminal needs nothing. Create one at the
// start of a console program's main, before anything is printed.
class TConsoleUtf8 {
 public:
  TConsoleUtf8();
  ~TConsoleUtf8();
  TConsoleUtf8(const TConsoleUtf8&) = delete;
  TConsoleUtf8& operator=(const TConsoleUtf8&) = delete;

 private:
  // What was changed, to be put back: the input and output code pages, and for standard output and
  // standard error the console's output mode and the C library's translation mode (-1: unchanged).
  unsigned FInputCodePage = 0;
  unsigned FOutputCodePage = 0;
  unsigned long FOutputModes[2] = {0, 0};
  bool FModeChanged[2] = {false, false};
  int FTranslation[2] = {-1, -1};
};

}  // namespace tidewren
