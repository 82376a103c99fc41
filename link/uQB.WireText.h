// Wire text is one byte per character, both ways: the core holds bytes in std::string, the windows and
// the command line hold QString, and Latin-1 maps characters 0-255 to bytes 0-255 one to one.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace tidewren {

// A character the device cannot receive becomes DEL, which every check of the panel refuses, rather than
// a "?" that would pass as part of a name.
inline std::string ToDeviceText(const QString& AText) {
  std::string Bytes;
  Bytes.reserve(static_cast<std::size_t>(AText.size()));
  for (const QChar c : AText) Bytes += c.unicode() <= 0xFF ? static_cast<char>(c.unicode()) : '\x7F';
  return Bytes;
}

// A view, so that the core's std::string and the std::string_view of its name helpers need no copy.
inline QString FromDeviceText(std::string_view ABytes) {
  return QString::fromLatin1(ABytes.data(), static_cast<qsizetype>(ABytes.size()));
}

}  // namespace tidewren
