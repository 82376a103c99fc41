// --replay: the station answers with the received side of a log the tool's terminal saved, so a
// technician's session can be run again on the bench. Qt-free, so the unit tests drive it directly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "device/uQB.TerminalLine.h"
#include "sim/SimStation.h"

namespace tidewren {

class TSimReplay {
 public:
  // Reads the log's text; false, with the line number and the reason, for a line that is no log line.
  bool Load(std::string_view AText, std::string& AError);

  // A line the tool sent. When the log shows the tool sending the same (line ends aside), next from
  // where the replay stands, or else from the start, the answer is every line the log shows received
  // after it, up to the tool's next line; a line the log never shows gets no answer.
  TSimAnswer Feed(std::string_view ALine);

 private:
  std::vector<TTerminalLine> FLines;
  std::size_t FNext = 0;
};

}  // namespace tidewren
