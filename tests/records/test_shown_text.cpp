// Text from records as the window's lists and the command line show it: nothing in a name may drive the
// terminal, turn a line round or hide in it.
#include <gtest/gtest.h>

#include <QChar>
#include <QString>

#include "codec/uQB.HiddenText.h"
#include "records/uQB.RecordFormat.h"

namespace tidewren {
namespace {

TEST(ShownText, HiddenCharactersShowAsTheirCodes) {
  const struct {
    QString In;
    QString Shown;
  } rows[] = {
      {QStringLiteral("Zoë 🚢 文字 Ærø"), QStringLiteral("Zoë 🚢 文字 Ærø")},
      {QString("evil\x1b[2J\x07") + QChar(0x9B), QStringLiteral("evil<1B>[2J<07><9B>")},
      // Read raw, "Ann \u202Egnp.exe" shows as "Ann exe.png".
      {QStringLiteral("Ann \u202Egnp.exe"), QStringLiteral("Ann <202E>gnp.exe")},
      {QStringLiteral("A\u200BB\u2066C\u2069\u00AD\uFEFF"),
       QStringLiteral("A<200B>B<2066>C<2069><AD><FEFF>")},
      {QStringLiteral("line\u2028two"), QStringLiteral("line<2028>two")},
      // Beyond the first plane, and a surrogate left without its pair.
      {QString::fromUcs4(U"tag\U000E0041"), QStringLiteral("tag<E0041>")},
      {QString(QChar(0xD83D)) + "x", QStringLiteral("<D83D>x")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.In.toStdString());
    EXPECT_EQ(PrintableText(row.In), row.Shown);
  }
}

// Every control, format character and separator of lines or paragraphs Qt knows of is hidden; what Qt
// shows as a letter, a mark, a space or a symbol is left alone.
TEST(ShownText, HiddenIsWhatUnicodeCallsControlFormatOrSeparator) {
  for (char32_t Code = 0; Code <= 0x10FFFF; ++Code) {
    const QChar::Category Category = QChar::category(Code);
    const bool Hidden = Category == QChar::Other_Control || Category == QChar::Other_Format ||
                        Category == QChar::Separator_Line || Category == QChar::Separator_Paragraph ||
                        Category == QChar::Other_Surrogate;
    // A code Qt does not know yet may be of a newer Unicode than its own.
    if (Category == QChar::Other_NotAssigned) continue;
    ASSERT_EQ(HiddenCharacter(Code), Hidden) << std::hex << static_cast<unsigned>(Code);
  }
}

TEST(ShownText, VoltsAsThePanelShowedThem) {
  const struct {
    double Volts;
    const char* Shown;
  } rows[] = {
      {12.34, "12.30 V"}, {12.35, "12.40 V"}, {7.456, "7.46 V"}, {0.0, "0.00 V"}, {250.0, "250.00 V"}};
  for (const auto& row : rows) EXPECT_EQ(ShownVolts(row.Volts), row.Shown) << row.Volts;
}

}  // namespace
}  // namespace tidewren
