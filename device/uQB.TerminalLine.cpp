/*
 * Converts a terminal line between its raw bytes and one printable line of log text, and checks
 * typed text before it becomes a sentence. TerminalLogLine writes stamp, direction and escaped
 * bytes; ParseTerminalLogLine takes them apart in the same order and stops at the first part that
 * does not fit. The checksum and sentence-kind functions look at the raw bytes, not at the escaped
 * form. No state is kept between calls, and the string views returned point into the caller's
 * text, which must outlive them.
 */
#include "device/uQB.TerminalLine.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <utility>

#include "codec/uQB.HiddenText.h"
#include "codec/uQB.NMEA_Codec_AtoN.h"

namespace tidewren {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Takes both cases, so a log edited to "<0d>" still reads although the escaping writes capitals.
// Callers must test for -1 before using the value.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Bytes from 0x80 up fail whether char is signed (they are negative) or unsigned (they exceed
// 0x7E).
bool Printable(char c) {
  return c >= 0x20 && c <= 0x7E;
}

// The character a UTF-8 sequence at the front of Text stands for, and its length; nullopt for bytes that
// are no UTF-8 (an overlong form, a surrogate, a code beyond Unicode, a sequence cut short).
std::optional<std::pair<char32_t, std::size_t>> Utf8Character(std::string_view Text) {
  const auto Byte = [&](std::size_t i) { return static_cast<unsigned char>(Text[i]); };
  // The lead byte's payload bits, the sequence's length and the least code that needs that length.
  static constexpr struct {
    unsigned char First, Last, Bits;
    std::size_t Length;
    // C0 and C1 are left out of the lead ranges because they could only begin overlong forms;
    // Least catches the overlong forms of three and four bytes.
    char32_t Least;
  } kLeads[] = {{0xC2, 0xDF, 0x1F, 2, 0x80}, {0xE0, 0xEF, 0x0F, 3, 0x800}, {0xF0, 0xF4, 0x07, 4, 0x10000}};
  // Text must not be empty: the lead byte is read before any length is checked.
  const unsigned char Lead = Byte(0);
  const auto Form = std::find_if(std::begin(kLeads), std::end(kLeads),
                                 [&](const auto& L) { return Lead >= L.First && Lead <= L.Last; });
  if (Form == std::end(kLeads) || Text.size() < Form->Length) return std::nullopt;
  const std::size_t Length = Form->Length;
  // For "€", bytes E2 82 AC: E2 leaves 2, 82 makes it 0x82, and AC makes it 0x20AC.
  auto Code = static_cast<char32_t>(Lead & Form->Bits);
  for (std::size_t i = 1; i < Length; ++i) {
    if ((Byte(i) & 0xC0u) != 0x80u) return std::nullopt;
    Code = (Code << 6) | (Byte(i) & 0x3Fu);
  }
  // The lead byte alone does not settle validity: E0 80 80 decodes to 0, below 0x800, and a lead
  // of F4 can reach 0x13FFFF, above the last Unicode code.
  if (Code < Form->Least || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return std::nullopt;
  return std::make_pair(Code, Length);
}

// What the technician typed at the front of Text, in words: "\"€\" (U+20AC)", or for a character that
// would not show (or would turn the preview round) its code as the terminal writes it, "<202E>"; a byte
// that is no UTF-8 as that byte, "<E9>".
std::string TypedCharacterText(std::string_view Text) {
  const auto Character = Utf8Character(Text);
  // An ASCII control character such as a tab comes here too, since the lead table starts at C2.
  // Only one byte is shown, as nothing says how many belong together.
  if (!Character) return NMEA_Printable(Text.substr(0, 1));
  const char32_t Code = Character->first;
  if (HiddenCharacter(Code)) return HiddenCharacterText(Code);
  std::string Hex;
  // Digits are put in front from the lowest up, and zeros follow until there are four: 0xE9
  // becomes "00E9".
  for (char32_t Rest = Code; Rest != 0 || Hex.size() < 4; Rest >>= 4)
    Hex.insert(Hex.begin(), kHex[Rest & 0xF]);
  return "\"" + std::string(Text.substr(0, Character->second)) + "\" (U+" + Hex + ")";
}

// Value must lie in 0..99; anything else would give characters that are not digits.
void Two(std::string& Out, int Value) {
  Out += static_cast<char>('0' + Value / 10);
  Out += static_cast<char>('0' + Value % 10);
}

struct TSplitTime {
  std::chrono::year_month_day Day;
  std::int64_t MsOfDay = 0;
};

TSplitTime Split(std::int64_t TimeMs) {
  using namespace std::chrono;
  const sys_time<milliseconds> time{milliseconds(TimeMs)};
  // Floor, not truncation, keeps the time of day at 0 or above for times before 1970: -1 ms is
  // 1969-12-31 with 86,399,999 ms of the day.
  const sys_days day = floor<days>(time);
  return {year_month_day(day), (time - day).count()};
}

void AppendClock(std::string& Out, std::int64_t MsOfDay) {
  Two(Out, static_cast<int>(MsOfDay / 3600000));
  Out += ':';
  Two(Out, static_cast<int>(MsOfDay / 60000 % 60));
  Out += ':';
  Two(Out, static_cast<int>(MsOfDay / 1000 % 60));
  Out += '.';
  const int ms = static_cast<int>(MsOfDay % 1000);
  Out += static_cast<char>('0' + ms / 100);
  Two(Out, ms % 100);
}

// Digits only, no sign: a stamp has fixed places.
bool Digits(std::string_view Text, std::size_t From, std::size_t Count, int& Value) {
  Value = 0;
  // There is no bounds check here; ParseStamp has already fixed the length at 24, and its last
  // group ends at index 22.
  for (std::size_t i = From; i < From + Count; ++i) {
    if (Text[i] < '0' || Text[i] > '9') return false;
    Value = Value * 10 + (Text[i] - '0');
  }
  return true;
}

// TimeMs is written only when the whole stamp holds, so a refused one leaves the caller's value
// alone.
bool ParseStamp(std::string_view Text, std::int64_t& TimeMs) {
  // 2026-12-15T21:30:00.123Z
  if (Text.size() != 24 || Text[4] != '-' || Text[7] != '-' || Text[10] != 'T' || Text[13] != ':' ||
      Text[16] != ':' || Text[19] != '.' || Text[23] != 'Z')
    return false;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  if (!Digits(Text, 0, 4, y) || !Digits(Text, 5, 2, mo) || !Digits(Text, 8, 2, d) ||
      !Digits(Text, 11, 2, h) || !Digits(Text, 14, 2, mi) || !Digits(Text, 17, 2, s) ||
      !Digits(Text, 20, 3, ms))
    return false;
  using namespace std::chrono;
  const year_month_day day{year(y), month(static_cast<unsigned>(mo)),
                           std::chrono::day(static_cast<unsigned>(d))};
  // ok() refuses dates the calendar lacks, such as 30 February. A leap second written as :60 is
  // refused as well.
  if (!day.ok() || h > 23 || mi > 59 || s > 59) return false;
  TimeMs = duration_cast<milliseconds>(sys_days(day).time_since_epoch()).count() +
           ((h * 60LL + mi) * 60 + s) * 1000 + ms;
  return true;
}

// The order must match TTerminalDirection: the log writer indexes this table by the enum's value,
// and the parser casts the index back.
constexpr std::string_view kDirections[] = {"RX", "TX", "NOTE"};

}  // namespace

std::string_view TerminalLineBody(std::string_view Bytes) {
  // LF goes before CR because a CR LF pair has the LF last. At most one of each is removed, so
  // further line ends stay in the body.
  if (!Bytes.empty() && Bytes.back() == '\n') Bytes.remove_suffix(1);
  if (!Bytes.empty() && Bytes.back() == '\r') Bytes.remove_suffix(1);
  return Bytes;
}

TChecksumMark TerminalChecksumMark(std::string_view Bytes) {
  const std::string_view body = TerminalLineBody(Bytes);
  const std::size_t L = body.size();
  // Four characters is the shortest form, "$*hh", and the length test also keeps L - 3 from
  // wrapping below zero.
  if (L < 4 || (body[0] != '$' && body[0] != '!') || body[L - 3] != '*') return TChecksumMark::None;
  // The codec's rule reads the two digits before one terminator byte, whichever byte that is.
  const bool good = L < Bytes.size() ? Test_NMEA_Checksum(Bytes.substr(0, L + 1))
                                     : Test_NMEA_Checksum(std::string(body) + '\r');
  return good ? TChecksumMark::Good : TChecksumMark::Bad;
}

std::string_view TerminalSentenceKind(std::string_view Bytes) {
  if (Bytes.empty() || (Bytes[0] != '$' && Bytes[0] != '!')) return {};
  // The scan also stops at an unprintable byte, so a line without a comma does not carry its CR
  // into the kind. "$PQBCFG,GET" ends at 7 and gives the six characters "PQBCFG".
  std::size_t end = 1;
  while (end < Bytes.size() && Bytes[end] != ',' && Bytes[end] != '*' && Printable(Bytes[end])) ++end;
  return Bytes.substr(1, end - 1);
}

std::string TerminalClock(std::int64_t TimeMs) {
  std::string out;
  out.reserve(12);
  AppendClock(out, Split(TimeMs).MsOfDay);
  return out;
}

std::string TerminalTimeStamp(std::int64_t TimeMs) {
  const TSplitTime t = Split(TimeMs);
  std::string out;
  out.reserve(24);
  const int y = static_cast<int>(t.Day.year());
  // Years before 1000 or after 9999 come from a broken clock; they still print, in more or fewer places.
  if (y < 0 || y > 9999) {
    out += std::to_string(y);
  } else {
    Two(out, y / 100);
    Two(out, y % 100);
  }
  out += '-';
  Two(out, static_cast<int>(static_cast<unsigned>(t.Day.month())));
  out += '-';
  Two(out, static_cast<int>(static_cast<unsigned>(t.Day.day())));
  out += 'T';
  AppendClock(out, t.MsOfDay);
  out += 'Z';
  return out;
}

std::string TerminalLogEscape(std::string_view Bytes) {
  std::string out;
  out.reserve(Bytes.size() + 8);
  for (const char c : Bytes) {
    // "<" is escaped too, so every "<" in the log starts an escape and nothing reads two ways.
    if (Printable(c) && c != '<') {
      out += c;
      continue;
    }
    // Without the unsigned cast a byte such as E9 could be negative, and the shift would index
    // outside kHex.
    const auto b = static_cast<unsigned char>(c);
    out += '<';
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
    out += '>';
  }
  return out;
}

// When this returns false, Bytes holds what was decoded up to the fault, so callers should not use
// it.
bool TerminalLogUnescape(std::string_view Text, std::string& Bytes) {
  Bytes.clear();
  Bytes.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    // A raw tab or non-ASCII byte cannot come from the escaping, so the line is refused rather
    // than guessed at.
    if (!Printable(c)) return false;
    if (c != '<') {
      Bytes += c;
      continue;
    }
    if (i + 3 >= Text.size() || Text[i + 3] != '>') return false;
    const int high = HexDigit(Text[i + 1]);
    const int low = HexDigit(Text[i + 2]);
    if (high < 0 || low < 0) return false;
    Bytes += static_cast<char>(high * 16 + low);
    // Skips the two digits and the ">"; the loop's own step passes the "<".
    i += 3;
  }
  return true;
}

std::string TerminalLogLine(const TTerminalLine& Line) {
  std::string out = TerminalTimeStamp(Line.TimeMs);
  out += ' ';
  out += kDirections[static_cast<std::size_t>(Line.Direction)];
  out += ' ';
  out += TerminalLogEscape(Line.Bytes);
  return out;
}

// Line is filled field by field, so a failure at the direction or the bytes leaves the new time in
// it. Error is set only on failure.
bool ParseTerminalLogLine(std::string_view Text, TTerminalLine& Line, std::string& Error) {
  // A log saved on Windows or passed through an editor there may end its lines with CR LF.
  if (!Text.empty() && Text.back() == '\r') Text.remove_suffix(1);
  const std::size_t stamp_end = Text.find(' ');
  if (stamp_end == std::string_view::npos || !ParseStamp(Text.substr(0, stamp_end), Line.TimeMs)) {
    Error = "no time stamp of the form 2026-12-15T21:30:00.123Z";
    return false;
  }
  // A missing second space means no bytes, so an empty note still reads after an editor has
  // stripped its trailing space. Spaces beyond the second belong to the bytes.
  const std::size_t direction_end = Text.find(' ', stamp_end + 1);
  const std::string_view direction =
      Text.substr(stamp_end + 1, direction_end == std::string_view::npos ? std::string_view::npos
                                                                         : direction_end - stamp_end - 1);
  bool known = false;
  for (std::size_t i = 0; i < std::size(kDirections); ++i) {
    if (direction == kDirections[i]) {
      Line.Direction = static_cast<TTerminalDirection>(i);
      known = true;
    }
  }
  if (!known) {
    Error = "direction is not RX, TX or NOTE";
    return false;
  }
  const std::string_view bytes =
      direction_end == std::string_view::npos ? std::string_view() : Text.substr(direction_end + 1);
  if (!TerminalLogUnescape(bytes, Line.Bytes)) {
    Error = "bytes not escaped as <XX>";
    return false;
  }
  return true;
}

TSendCheck CheckSendBody(std::string_view Typed) {
  TSendCheck check;
  std::string_view body = Typed;
  // Counts the removed "$", so that a reported position matches the text as typed: in "$AB*C" the
  // star is at body index 2 and is reported as character 4.
  std::size_t offset = 0;
  if (!body.empty() && body.front() == '$') {
    body.remove_prefix(1);
    offset = 1;
  }
  const std::size_t L = body.size();
  // Only a star with two hex digits is taken for a checksum. In "ABC*4" the star stays in the body
  // and the loop below refuses it.
  if (L >= 3 && body[L - 3] == '*' && HexDigit(body[L - 2]) >= 0 && HexDigit(body[L - 1]) >= 0)
    body.remove_suffix(3);
  if (body.empty()) {
    check.Reason = "Nothing to send: type the sentence without its checksum, e.g. PQBCFG,GET,ACF.";
    return check;
  }
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // Index and character position agree because the loop stops at the first non-ASCII byte, so
    // everything before it is one byte per character.
    const std::string position = std::to_string(offset + i + 1);
    if (!Printable(c)) {
      // The rest of the body is passed, not just c, so that a character of several bytes can be
      // decoded and named whole.
      check.Reason = "Not sent: character " + position + " is " + TypedCharacterText(body.substr(i)) +
                     ", only printable ASCII can be sent.";
      return check;
    }
    if (c == '*' || c == '$') {
      check.Reason = std::string("Not sent: \"") + c + "\" at character " + position +
                     " would end or start a sentence inside the body.";
      return check;
    }
  }
  check.Ok = true;
  check.Sentence = NMEA_Sentence(body);
  return check;
}

}  // namespace tidewren
