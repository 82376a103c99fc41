// A service code set through --set-service-code opens service mode in the window's password dialog: both
// hash the code's UTF-8, whatever the console or the pipe sent.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <memory>

#include "settings/uQB.ServiceCode.h"
#include "settings/uQB.Settings.h"
#include "ui/UnitReset.h"

namespace tidewren {
namespace {

using TFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

TEST(ServiceCodeEncoding, ACodeSetOnTheCommandLineOpensThePasswordDialog) {
  const QString Code = QStringLiteral("Ærø-kode-42");
  // In Latin-1, C6 is Æ and F8 is ø. Neither byte begins a valid UTF-8 sequence here, since C6 is
  // followed by a plain "r", so the row cannot pass as UTF-8.
  const struct {
    const char* Sent;
    QByteArray Input;
  } Rows[] = {
      {"UTF-8, as a Linux terminal or a Windows console gives it", Code.toUtf8() + "\n"},
      {"Latin-1, as an older terminal or a program writing the ANSI code page", "\xC6r\xF8-kode-42\r\n"},
      {"UTF-8 behind a byte order mark, as PowerShell pipes it", "\xEF\xBB\xBF" + Code.toUtf8() + "\r\n"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Sent);
    // Otherwise the code stored by the previous row could open the dialog in this one.
    TidewrenSettings().remove(QLatin1String(SERVICE_CODE_SETTING));
    const TFile In(std::tmpfile(), std::fclose);
    const TFile Err(std::tmpfile(), std::fclose);
    ASSERT_TRUE(In && Err);
    std::fwrite(Row.Input.constData(), 1, static_cast<std::size_t>(Row.Input.size()), In.get());
    // The stream stands at its end after the write, and C requires repositioning between writing
    // and reading.
    std::rewind(In.get());
    ASSERT_EQ(RunSetServiceCode(In.get(), Err.get()), TSetServiceCode::Stored);

    TFormReset Dialog;
    // The refused codes come first, so the right one must still work after two failures in the
    // same dialog; the second differs from it only in case.
    const struct {
      QString Typed;
      bool Opens;
    } Tries[] = {
        {QStringLiteral("Aero-kode-42"), false}, {QStringLiteral("ÆRØ-KODE-42"), false}, {Code, true}};
    for (const auto& Try : Tries) {
      QSignalSpy Granted(&Dialog, &TFormReset::ServiceAccessGranted);
      Dialog.MaskEdit->clear();
      QTest::keyClicks(Dialog.MaskEdit, Try.Typed);
      // Proves that the non-ASCII keystrokes arrived whole, so a refusal below is about the code,
      // not the typing.
      ASSERT_EQ(Dialog.MaskEdit->text(), Try.Typed);
      QTest::mouseClick(Dialog.BitBtn1, Qt::LeftButton);
      EXPECT_EQ(Granted.count(), Try.Opens ? 1 : 0) << Try.Typed.toStdString();
    }
  }
}

}  // namespace
}  // namespace tidewren
