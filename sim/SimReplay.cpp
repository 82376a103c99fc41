/*
 * Plays a recorded terminal log back as the other end of the line. Load parses the log and starts
 * at its beginning; Feed looks up a sent line, answers with the received lines that follow it and
 * remembers where it stopped.
 */
#include "sim/SimReplay.h"

namespace tidewren {

bool TSimReplay::Load(std::string_view AText, std::string& AError) {
  FLines.clear();
  FNext = 0;
  std::size_t number = 0;
  while (!AText.empty()) {
    const std::size_t end = AText.find('\n');
    std::string_view text = AText.substr(0, end);
    AText.remove_prefix(end == std::string_view::npos ? AText.size() : end + 1);
    // Counted before blank lines and comments are skipped, so the number in an error is the line's
    // place in the text.
    ++number;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (text.empty() || text.front() == '#') continue;
    TTerminalLine line;
    std::string why;
    if (!ParseTerminalLogLine(text, line, why)) {
      AError = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    // The tool's notes never crossed the wire.
    if (line.Direction != TTerminalDirection::Note) FLines.push_back(std::move(line));
  }
  return true;
}

TSimAnswer TSimReplay::Feed(std::string_view ALine) {
  TSimAnswer answer;
  const std::string_view wanted = TerminalLineBody(ALine);
  const auto find = [&](std::size_t From, std::size_t To) {
    for (std::size_t i = From; i < To; ++i) {
      if (FLines[i].Direction == TTerminalDirection::Sent && TerminalLineBody(FLines[i].Bytes) == wanted)
        return i;
    }
    return FLines.size();
  };
  // A tool that starts over (a second read of the same unit) finds its first line again at the start.
  std::size_t at = find(FNext, FLines.size());
  // The same line may be recorded twice with different replies: each call takes the next
  // occurrence, and after the last one the first again.
  if (at == FLines.size()) at = find(0, FNext);
  // No match gives no replies and leaves FNext where it was.
  if (at == FLines.size()) return answer;
  std::size_t i = at + 1;
  for (; i < FLines.size() && FLines[i].Direction == TTerminalDirection::Received; ++i)
    answer.Replies.push_back(FLines[i].Bytes);
  FNext = i;
  return answer;
}

}  // namespace tidewren
