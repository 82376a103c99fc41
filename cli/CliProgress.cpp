/*
 * Turns the byte counts of a transfer into a percentage, a rate, a clock time and a bar. Show
 * picks the form: a redrawn bar for a terminal, otherwise a line each time the tenth changes.
 * FDrawn links Show with Interrupt, which acts only while a bar is on the screen.
 */
#include "cli/CliProgress.h"

#include <cinttypes>

namespace tidewren {

namespace {

int Percent(const TCliTransfer& T) {
  // An empty transfer counts as finished; this also keeps the division below from dividing by
  // zero.
  if (T.Total == 0) return 100;
  // Cut, not rounded: 46284 of 102432 gives 45, and 100 appears only once every byte is sent.
  return static_cast<int>(static_cast<unsigned long long>(T.Sent) * 100 / T.Total);
}

std::string Rate(double ABytesPerSecond) {
  char text[32];
  if (ABytesPerSecond >= 1024.0)
    std::snprintf(text, sizeof text, "%.1f KiB/s", ABytesPerSecond / 1024.0);
  else
    std::snprintf(text, sizeof text, "%.0f B/s", ABytesPerSecond);
  return text;
}

std::string Clock(std::int64_t ASeconds) {
  char text[32];
  if (ASeconds >= 3600)
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, ASeconds / 3600,
                  ASeconds / 60 % 60, ASeconds % 60);
  else
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64, ASeconds / 60, ASeconds % 60);
  return text;
}

}  // namespace

std::string ProgressText(const TCliTransfer& T) {
  char head[96];
  std::snprintf(head, sizeof head, "%3d%%  %zu of %zu bytes", Percent(T), T.Sent, T.Total);
  std::string text = head;
  if (!T.Rate || !T.SecondsLeft) return text + "  --  --";
  return text + "  " + Rate(*T.Rate) + "  " + Clock(*T.SecondsLeft) + " left";
}

std::string ProgressBar(const TCliTransfer& T, int AWidth) {
  // With 30 cells, 45% gives 13 filled and 17 empty.
  const int Filled = AWidth * Percent(T) / 100;
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(Filled), '#');
  bar.append(static_cast<std::size_t>(AWidth - Filled), '.');
  return bar + "] " + ProgressText(T);
}

void TCliProgress::Show(const TCliTransfer& T) {
  if (FTerminal) {
    // Erase to the end of the line: the text may have become shorter.
    std::fprintf(FOut, "\r%s\x1b[K", ProgressBar(T, 30).c_str());
    FDrawn = true;
  } else {
    const int Tenth = Percent(T) / 10;
    // FLastTenth starts at -1, so the first call prints even at 0%.
    if (Tenth == FLastTenth) return;
    FLastTenth = Tenth;
    std::fprintf(FOut, "progress: %s\n", ProgressText(T).c_str());
  }
  std::fflush(FOut);
}

void TCliProgress::Interrupt(bool AKeep) {
  if (!FDrawn) return;
  std::fputs(AKeep ? "\n" : "\r\x1b[K", FOut);
  std::fflush(FOut);
  FDrawn = false;
}

}  // namespace tidewren
