// The update file as the tool reads it: a text header ended by four consecutive CR or LF bytes, the 32-byte
// IV and header block, then data blocks of 1552 bytes. The caller hands in the file's bytes; nothing here
// touches the file system, and nothing reads past the end of the bytes it was given.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tidewren {

inline constexpr std::size_t BootL_IVSize = 32;
inline constexpr std::size_t BootL_BlockSize = 1552;

struct TUpdateHeader {
  // The header's bytes up to and including its terminator, as the header memo shows them.
  std::string Text;
  // The rest of the last line that began with "SWver: ", without its line end; empty when no line did.
  std::string SWver;
  bool HasSWver = false;
};

// Scans the header. Nothing when the bytes end before the terminator or hold fewer than 32 bytes after
// it: such a file cannot be an update file, and the device must never see a short first block.
std::optional<TUpdateHeader> ScanUpdateHeader(std::string_view AFile);
// Why bytes are not an update file, in words for the log; empty when they are one.
std::string UpdateFileProblem(std::string_view AFile);

// The open update file, positioned after the header once opened.
class TBootL_UpdateFile {
 public:
  // False, leaving the reader closed, when the bytes are not an update file (see ScanUpdateHeader).
  bool Open(std::string AFile);
  void Close();
  bool IsOpen() const { return FOpen; }

  const TUpdateHeader& Header() const { return FHeader; }
  std::size_t Size() const { return FData.size(); }
  std::size_t Position() const { return FPosition; }
  // The bytes that go to the device: the IV and header block and all data blocks.
  std::size_t PayloadSize() const { return FData.size() - FHeader.Text.size(); }
  std::size_t PayloadSent() const { return FPosition - FHeader.Text.size(); }
  bool AtEnd() const { return FPosition == FData.size(); }

  // Up to ACount bytes from the position on; fewer only at the end of the file.
  std::string Read(std::size_t ACount);

 private:
  std::string FData;
  TUpdateHeader FHeader;
  std::size_t FPosition = 0;
  bool FOpen = false;
};

}  // namespace tidewren
