// Cuts the received byte stream into lines from "$" to LF, as the transponder frames its sentences, and
// from "!" to LF, as it reports AIS messages ("!AIVDO").
// Standard C++ only, so the framing is tested without a port.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tidewren {

class TLineCapture {
 public:
  // A longer line keeps only its newest bytes: a device that never sends LF cannot make us grow without
  // bound, and the checksum at the end of a sentence survives.
  static constexpr std::size_t MaxLineLength = 999;

  // Feeds one read's worth of bytes; returns the lines they complete, each without its "$" and LF (a CR
  // before the LF stays). An AIS line keeps its "!", so it cannot be taken for a reply. A line may span any
  // number of calls. The state is fully updated before the lines are returned, so a caller may hand them on
  // to code that re-enters Feed.
  std::vector<std::string> Feed(std::string_view Bytes);

  // Forgets a line under way: after a port closes, its fragment belongs to a stream that is gone.
  void Reset();

  bool InLine() const { return FInLine; }

 private:
  void Push(char Byte);
  std::string TakeLine();

  std::array<char, MaxLineLength> FRing{};
  std::size_t FHead = 0;  // index of the oldest byte kept
  std::size_t FSize = 0;
  bool FInLine = false;
  bool FAIS = false;  // the line under way began with "!"
};

}  // namespace tidewren
