/*
 * Splits an update file into its text header and the payload after it. Open keeps the bytes only
 * if ScanUpdateHeader accepts them and puts the position just past the header, from where Read
 * moves it forward; UpdateFileProblem repeats the terminator search to word a refusal.
 */
#include "firmware/uQB.BootL_UpdateFile.h"

#include <algorithm>
#include <utility>

namespace tidewren {

namespace {

constexpr std::string_view kVersionTag = "SWver: ";

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

}  // namespace

std::optional<TUpdateHeader> ScanUpdateHeader(std::string_view AFile) {
  TUpdateHeader header;
  std::size_t lineStart = 0;
  int run = 0;
  for (std::size_t i = 0; i < AFile.size(); ++i) {
    if (!IsLineEnd(AFile[i])) {
      run = 0;
      continue;
    }
    // CRLF CRLF reaches four, but two bare LFs count only two.
    ++run;
    // CR and LF each end a line, so CRLF yields an extra empty line that matches no tag.
    const std::string_view line = AFile.substr(lineStart, i - lineStart);
    if (line.substr(0, kVersionTag.size()) == kVersionTag) {
      header.SWver = std::string(line.substr(kVersionTag.size()));
      header.HasSWver = true;
    }
    lineStart = i + 1;
    if (run == 4) {
      if (AFile.size() - lineStart < BootL_IVSize) return std::nullopt;
      header.Text = std::string(AFile.substr(0, lineStart));
      return header;
    }
  }
  return std::nullopt;
}

std::string UpdateFileProblem(std::string_view AFile) {
  if (ScanUpdateHeader(AFile)) return {};
  // The scan fails for one of two reasons; a header long enough to be ended is what tells them apart.
  int run = 0;
  for (std::size_t i = 0; i < AFile.size(); ++i) {
    run = IsLineEnd(AFile[i]) ? run + 1 : 0;
    if (run == 4) {
      return "fewer than " + std::to_string(BootL_IVSize) + " bytes after the header (" +
             std::to_string(AFile.size() - i - 1) + ")";
    }
  }
  return "no blank line ends a header";
}

bool TBootL_UpdateFile::Open(std::string AFile) {
  Close();
  std::optional<TUpdateHeader> header = ScanUpdateHeader(AFile);
  if (!header) return false;
  FHeader = std::move(*header);
  FData = std::move(AFile);
  FPosition = FHeader.Text.size();
  FOpen = true;
  return true;
}

void TBootL_UpdateFile::Close() {
  FData.clear();
  // clear alone may keep the old file's memory allocated.
  FData.shrink_to_fit();
  FHeader = TUpdateHeader();
  FPosition = 0;
  FOpen = false;
}

std::string TBootL_UpdateFile::Read(std::size_t ACount) {
  // The position never passes the end, so this cannot wrap; while closed both are 0 and Read
  // returns nothing.
  const std::size_t count = std::min(ACount, FData.size() - FPosition);
  std::string bytes = FData.substr(FPosition, count);
  FPosition += count;
  return bytes;
}

}  // namespace tidewren
