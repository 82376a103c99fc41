/*
 * Converts typed bytes to UTF-8 and zeroes the text buffers used on the way.
 */
#include "platform/uQB.Console.h"

#include <QStringDecoder>

namespace tidewren {

namespace {

void WipeBytes(void* AData, std::size_t ASize) {
  volatile unsigned char* Byte = static_cast<volatile unsigned char*>(AData);
  while (ASize-- > 0) *Byte++ = 0;
}

}  // namespace

void WipeSecret(QByteArray& AText) {
  if (!AText.isEmpty()) WipeBytes(AText.data(), static_cast<std::size_t>(AText.size()));
  AText.clear();
}

void WipeSecret(QString& AText) {
  // Size counts UTF-16 units of two bytes each: 4 units are 8 bytes to zero.
  if (!AText.isEmpty()) WipeBytes(AText.data(), static_cast<std::size_t>(AText.size()) * sizeof(QChar));
  AText.clear();
}

QByteArray TypedLineToUtf8(QByteArrayView ALine, QString (*ALegacy)(QByteArrayView)) {
  if (ALine.startsWith("\xEF\xBB\xBF")) ALine = ALine.sliced(3);
  QStringDecoder Utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // Decoded only to find errors. Stateless makes a sequence cut off at the end an error too: a
  // line ending in the lone byte E6 goes to ALegacy.
  QString Text = Utf8.decode(ALine);
  const bool Valid = !Utf8.hasError();
  WipeSecret(Text);
  if (Valid) return ALine.toByteArray();
  Text = ALegacy(ALine);
  QByteArray Result = Text.toUtf8();
  WipeSecret(Text);
  return Result;
}

}  // namespace tidewren
