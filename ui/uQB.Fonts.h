// The windows name their fonts after the ones the tool was laid out with. Where such a font is missing
// (Tahoma, MS Sans Serif and Consolas on most Linux machines), the style hint lets the font database
// fall back to the nearest system font of the same kind instead of an arbitrary default.
#pragma once

#include <QFont>
#include <QFontInfo>
#include <QString>

namespace tidewren {

// Tahoma and MS Sans Serif are narrow faces; the usual Linux stand-in is wider, and labels laid out for
// them would run into the fields beside them. A semi-condensed stretch picks a condensed face where one
// is installed (DejaVu Sans Condensed) and narrows the stand-in otherwise.
inline QFont SansFont(const QString& Family, int PointSize) {
  QFont font(Family, PointSize);
  font.setStyleHint(QFont::SansSerif);
  if (QFontInfo(font).family() != Family) font.setStretch(QFont::SemiCondensed);
  return font;
}

inline QFont MonospaceFont(const QString& Family, int PointSize) {
  QFont font(Family, PointSize);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  return font;
}

}  // namespace tidewren
