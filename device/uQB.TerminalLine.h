// One line of the NMEA terminal, apart from any window: which way it went, whether its checksum holds,
// when it came, and how it is written to and read back from a replayable log. The time is the caller's
// to give; nothing here reads a clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tidewren {

enum class TTerminalDirection : std::uint8_t { Received, Sent, Note };

// None: the line carries no "*hh" at its end (a note, a bootloader reply, a fragment).
enum class TChecksumMark : std::uint8_t { None, Good, Bad };

struct TTerminalLine {
  // UTC, milliseconds since 1970-01-01.
  std::int64_t TimeMs = 0;
  TTerminalDirection Direction = TTerminalDirection::Note;
  // Wire lines: exactly the bytes that crossed the port, line end included. Notes: the tool's words,
  // UTF-8, no line end.
  std::string Bytes;

  bool operator==(const TTerminalLine&) const = default;
};

// The codec's checksum rule applied to a line that ends in "*hh" before its line end; None otherwise.
TChecksumMark TerminalChecksumMark(std::string_view Bytes);

// The address field without its "$" or "!" ("AICBR", "PQBCFG"); empty when the line is no sentence.
std::string_view TerminalSentenceKind(std::string_view Bytes);

// The line without the CR LF, LF or CR that ends it.
std::string_view TerminalLineBody(std::string_view Bytes);

// "21:30:00.123", the time of day in UTC.
std::string TerminalClock(std::int64_t TimeMs);
// "2026-12-15T21:30:00.123Z".
std::string TerminalTimeStamp(std::int64_t TimeMs);

// The replayable log: a first line naming the format, then one line per terminal line,
//   2026-12-15T21:30:00.123Z RX $AIAID,992111111,...*4C<0D><0A>
// with RX, TX or NOTE, and the bytes escaped so any byte survives a text editor: printable ASCII other
// than "<" as it is, every other byte as <XX>. Lines starting with "#" are comments.
inline constexpr char TERMINAL_LOG_HEADER[] = "# Tidewren terminal log 1";
std::string TerminalLogLine(const TTerminalLine& Line);
// False, with the reason, for a line that is not of the form above. Comments and blank lines are for the
// caller to skip.
bool ParseTerminalLogLine(std::string_view Text, TTerminalLine& Line, std::string& Error);

std::string TerminalLogEscape(std::string_view Bytes);
bool TerminalLogUnescape(std::string_view Text, std::string& Bytes);

// What the technician typed to send, as UTF-8, checked: the body with or without its "$" and its "*hh"
// (which is replaced: the tool computes the checksum). Sentence is "$", the body and the checksum; the
// wire gets it with CR LF. Refused, with Reason in words for the technician, when the body is empty or
// holds a character outside printable ASCII (named as typed: "\"€\" (U+20AC)", or "<09>" for one that
// does not show), "*" or "$".
struct TSendCheck {
  bool Ok = false;
  std::string Sentence;
  std::string Reason;
};
TSendCheck CheckSendBody(std::string_view Typed);

}  // namespace tidewren
