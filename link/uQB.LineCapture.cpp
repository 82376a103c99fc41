#include "link/uQB.LineCapture.h"

namespace tidewren {

std::vector<std::string> TLineCapture::Feed(std::string_view Bytes) {
  std::vector<std::string> Lines;
  for (char Byte : Bytes) {
    if (!FInLine) {
      if (Byte == '$' || Byte == '!') {
        FInLine = true;
        FAIS = Byte == '!';
        if (FAIS) Push(Byte);
      }
      continue;
    }
    // "$" is reserved for starting a sentence: inside an AIS line it marks a lost line end, and the
    // device's own reply that follows must not be swallowed.
    if (Byte == '$' && FAIS) {
      FHead = 0;
      FSize = 0;
      FAIS = false;
      continue;
    }
    if (Byte == '\n') {
      Lines.push_back(TakeLine());
      FInLine = false;
      continue;
    }
    // A NUL would end the line early wherever it is treated as C text further on.
    Push(Byte == '\0' ? ' ' : Byte);
  }
  return Lines;
}

void TLineCapture::Reset() {
  FHead = 0;
  FSize = 0;
  FInLine = false;
  FAIS = false;
}

void TLineCapture::Push(char Byte) {
  if (FSize < MaxLineLength) {
    FRing[(FHead + FSize) % MaxLineLength] = Byte;
    ++FSize;
    return;
  }
  // Full: the new byte takes the place of the oldest one.
  FRing[FHead] = Byte;
  FHead = (FHead + 1) % MaxLineLength;
}

std::string TLineCapture::TakeLine() {
  std::string Line;
  Line.reserve(FSize);
  const std::size_t FirstPart = FSize < MaxLineLength - FHead ? FSize : MaxLineLength - FHead;
  Line.append(FRing.data() + FHead, FirstPart);
  Line.append(FRing.data(), FSize - FirstPart);
  FHead = 0;
  FSize = 0;
  return Line;
}

}  // namespace tidewren
