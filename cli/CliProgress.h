// Progress of a firmware transfer on standard error: a bar redrawn in place on a terminal, plain lines
// at every tenth of the transfer otherwise (a log or a CI job reads them one per line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace tidewren {

struct TCliTransfer {
  // Handed to the link, of the bytes that go to the device.
  std::size_t Sent = 0;
  std::size_t Total = 0;
  // As the transfer clock tells them: from what the device has asked past, never above the line.
  std::optional<double> Rate;
  std::optional<std::int64_t> SecondsLeft;
};

// "45%  46284 of 102432 bytes  1.9 KiB/s  0:29 left"; the rate and the time left show as "--" until a
// rate can be told.
std::string ProgressText(const TCliTransfer& ATransfer);
// The bar of AWidth cells, then the text.
std::string ProgressBar(const TCliTransfer& ATransfer, int AWidth);

class TCliProgress {
 public:
  TCliProgress(std::FILE* AOut, bool ATerminal) : FOut(AOut), FTerminal(ATerminal) {}

  void Show(const TCliTransfer& ATransfer);
  // Makes room for a line of text: the bar stays on its line (AKeep) or is erased; the next Show draws
  // it again below.
  void Interrupt(bool AKeep);
  bool Terminal() const { return FTerminal; }

 private:
  std::FILE* FOut;
  bool FTerminal;
  bool FDrawn = false;
  int FLastTenth = -1;
};

}  // namespace tidewren
