#include "codec/uQB.HiddenText.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace tidewren {

namespace {

struct TRange {
  char32_t First;
  char32_t Last;
};

// Unicode 15.0's general categories Cc, Cf, Zl and Zp, the surrogates and what lies beyond Unicode,
// ascending.
constexpr std::array<TRange, 25> kHidden = {{
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xD800, 0xDFFF},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0x110000, 0xFFFFFFFF},
}};

}  // namespace

bool HiddenCharacter(char32_t ACode) {
  // Printable ASCII and most of Latin-1 ask no search; they are nearly all the text there is.
  if (ACode >= 0x20 && ACode < 0x7F) return false;
  const auto After = std::upper_bound(kHidden.begin(), kHidden.end(), ACode,
                                      [](char32_t C, const TRange& R) { return C < R.First; });
  return After != kHidden.begin() && ACode <= std::prev(After)->Last;
}

std::string HiddenCharacterText(char32_t ACode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  int Digits = ACode < 0x100 ? 2 : 4;
  while (Digits < 8 && (ACode >> (4 * Digits)) != 0) ++Digits;
  std::string Text(static_cast<std::size_t>(Digits) + 2, '<');
  for (int i = 0; i < Digits; ++i)
    Text[static_cast<std::size_t>(Digits - i)] = kHex[(ACode >> (4 * i)) & 0xF];
  Text.back() = '>';
  return Text;
}

}  // namespace tidewren
