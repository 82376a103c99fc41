// Characters that act on a screen instead of showing on it. A name from a colleague's program or a
// character typed by mistake must be seen for what it is: a right-to-left override turns the rest of the
// line round ("Ann <202E>gnp.exe" shows as "Ann exe.png"), a zero-width space splits a name invisibly, an
// escape byte drives the terminal. Text for the eye writes such a character as its code in angle
// brackets, as the terminal writes a byte it cannot show; exports keep the text whole.
#pragma once

#include <string>

namespace tidewren {

// The controls (C0, DEL, C1), the invisible format characters (Unicode's Cf: bidirectional embeddings,
// overrides, isolates and marks, zero-width spaces and joiners, the soft hyphen, the byte order mark,
// tags, ...), the line and paragraph separators, and the surrogate codes and codes beyond Unicode, which
// are no characters.
bool HiddenCharacter(char32_t ACode);

// "<0D>" for a code below 0x100, as the terminal writes a byte; "<202E>" or "<E0001>" beyond.
std::string HiddenCharacterText(char32_t ACode);

}  // namespace tidewren
