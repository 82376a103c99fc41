// "tidewren-cli report" against a register the test fills, read back through pdftotext as a reader would.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include "register/uQB.Register.h"
#include "tests/cli/CliRun.h"
#include "tests/records/VisitFixture.h"

namespace tidewren {
namespace {

using test::RunCli;
using test::TCliRun;

// Runs the report command on a throwaway home folder and checks its exit code, its messages and
// the PDF it leaves. SetUp has to put the settings and the visit records in that folder first,
// because the command finds them only through the environment that Report hands over. The finished
// file is then read with outside tools: PdfText for the wording, PdfInfo for the paper size. One
// test follows a full report of the newest visit; the other covers an older day, the choice of
// page and the requests that must leave no file.
const std::string kSha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
// Long enough to need several lines in the report, which is what the check for wrapped rather than
// cut text depends on.
const std::string kLongReason =
    "The device did not confirm the new values: FATDMA-Slot: written 100, device holds 1000; "
    "check cable and power and Save again (the AtoN may broadcast no MMSI until a write succeeds)";

class CliReport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    ASSERT_TRUE(QDir().mkpath(FDir.filePath("home")));
    Env = QProcessEnvironment::systemEnvironment();
    Env.insert("TIDEWREN_HOME", FDir.filePath("home"));
    // A Qt platform set for the test run would be inherited by the tool; without it the report has
    // to work on the tool's own choice.
    Env.remove("QT_QPA_PLATFORM");
    QSettings Settings(FDir.filePath("home/Tidewren.ini"), QSettings::IniFormat);
    Settings.setValue("TeamName", "Harbour Lights Team");
    // Settings lives until SetUp returns, so this puts the team name on disk now instead of
    // leaving it to the destructor.
    Settings.sync();

    const std::vector<TUnitRecord> Records =
        test::VisitRecords("6a0c1d2e-0000-4000-8000-", kLongReason, kSha256);
    TRegister Register(FDir.filePath("home/register.sqlite"));
    ASSERT_TRUE(Register.AddAll(Records)) << Register.LastError().toStdString();
  }

  TCliRun Report(QStringList AArguments) {
    return RunCli(QStringList{"report"} + AArguments, Env, {}, 60000);
  }

  // The PDF's text as pdftotext reads it; pdftotext is part of the build's requirements (poppler-utils).
  QString PdfText(const QString& APdf, const QStringList& AOptions = {}) {
    // The options go before the file name, and "-" sends the text to standard output. A tool that
    // cannot be started also makes waitForFinished return false, so a missing pdftotext ends in
    // the same failure message.
    QProcess Tool;
    Tool.start("pdftotext", AOptions + QStringList{APdf, "-"});
    if (!Tool.waitForFinished(30000) || Tool.exitCode() != 0) {
      ADD_FAILURE() << "pdftotext failed on " << APdf.toStdString()
                    << " (is poppler-utils installed?): " << Tool.readAllStandardError().toStdString();
      // ADD_FAILURE does not stop the test, so the caller carries on with an empty text.
      return {};
    }
    return QString::fromUtf8(Tool.readAllStandardOutput());
  }

  // The exit code is not checked here: if pdfinfo rejects the file, its output lacks the page size
  // and the caller's check fails.
  QString PdfInfo(const QString& APdf) {
    QProcess Tool;
    Tool.start("pdfinfo", {APdf});
    EXPECT_TRUE(Tool.waitForFinished(30000));
    return QString::fromUtf8(Tool.readAllStandardOutput());
  }

  QTemporaryDir FDir;
  QProcessEnvironment Env;
};

// Takes out line breaks as well as spaces, so "cable and\npower" and "cable and power" both become
// "cableandpower" and compare equal wherever the line was broken.
QString WithoutBlanks(QString AText) {
  static const QRegularExpression Blanks(QStringLiteral("\\s+"));
  return AText.remove(Blanks);
}

// No --date is given, so the report must pick the latest day in the register by itself.
TEST_F(CliReport, ThePdfSaysWhatWasDoneOnTheNewestVisit) {
  const QString Pdf = FDir.filePath("visit.pdf");
  const TCliRun Run = Report({"--unit", "SN1001", "-o", Pdf});
  ASSERT_EQ(Run.Exit, 0) << Run.Err.toStdString();
  EXPECT_TRUE(Run.Err.contains("Service report of unit SN1001, 2026-12-15 (5 records), written to"))
      << Run.Err.toStdString();

  const QString Text = PdfText(Pdf);
  for (const char* Expected : {"Service report",
                               "Harbour Lights Team",
                               "Unit SN1001, 2026-12-15 (UTC)",
                               "Serial number",
                               "AT-100",
                               "1.4.0 → 1.5.0",
                               "08:10:00 UTC write",
                               "read back: the device holds every value written",
                               "MMSI: 992111111 → 992111222",
                               "FAILED",
                               "08:20:00 UTC firmware-update",
                               "aton-1.5.0.qbc",
                               "On the air as configured",
                               "12.30 V",
                               "64 %",
                               "Reaches 11.50 V",
                               "2027-03-05",
                               "Åsa Berg",
                               "bench-laptop",
                               "6a0c1d2e-0000-4000-8000-000000000003",
                               "Technician's signature",
                               "Page 1 of"})
    EXPECT_TRUE(Text.contains(QString::fromUtf8(Expected))) << Expected << "\n---\n" << Text.toStdString();
  // Wrapped, never cut: the long reason and the checksum are there whole once the line breaks go.
  const QString Joined = WithoutBlanks(Text);
  // Both sides lose their blanks, since the reason has spaces of its own; the checksum has none
  // and is compared as it stands.
  EXPECT_TRUE(Joined.contains(WithoutBlanks(QString::fromStdString(kLongReason))));
  EXPECT_TRUE(Joined.contains(QString::fromStdString(kSha256)));
  // The earlier day's read is no part of this visit.
  EXPECT_FALSE(Text.contains("09:00:00 UTC"));
  // Neither --page nor ReportPageSize is set here, so this is the default size.
  EXPECT_TRUE(PdfInfo(Pdf).contains("(A4)"));
}

TEST_F(CliReport, DayPageAndRefusals) {
  {
    // The block ends the QSettings object, which writes the page size to the file before the tool
    // starts.
    QSettings Settings(FDir.filePath("home/Tidewren.ini"), QSettings::IniFormat);
    Settings.setValue("ReportPageSize", "Letter");
  }
  const QString Pdf = FDir.filePath("old.pdf");
  TCliRun Run = Report({"--unit", "SN1001", "--date", "2026-10-16", "-o", Pdf});
  ASSERT_EQ(Run.Exit, 0) << Run.Err.toStdString();
  const QString Text = PdfText(Pdf);
  EXPECT_TRUE(Text.contains("Unit SN1001, 2026-10-16 (UTC)"));
  EXPECT_TRUE(Text.contains("09:00:00 UTC read"));
  EXPECT_FALSE(Text.contains("firmware-update"));
  EXPECT_TRUE(PdfInfo(Pdf).contains("(letter)"));
  // --page wins over the Letter still in the settings, and the report replaces the existing
  // old.pdf. The capital "A4" is accepted too, although the refusal below spells it "a4".
  ASSERT_EQ(Report({"--unit", "SN1001", "--page", "A4", "-o", Pdf}).Exit, 0);
  EXPECT_TRUE(PdfInfo(Pdf).contains("(A4)"));

  // In order: a day without records, an unknown unit, a date in another notation, an unsupported
  // page size and a missing unit.
  const struct {
    QStringList Arguments;
    int Exit;
    const char* Said;
  } Cases[] = {
      {{"--unit", "SN1001", "--date", "2026-12-14"}, 2, "No records of unit SN1001 on 2026-12-14 (UTC)."},
      {{"--unit", "SN9999"}, 2, "No records of unit SN9999."},
      {{"--unit", "SN1001", "--date", "15.12.2026"}, 2, "--date: expected a date as 2026-12-15"},
      {{"--unit", "SN1001", "--page", "a3"}, 2, "--page: expected a4 or letter"},
      {{"--date", "2026-12-15"}, 2, "report needs --unit SERIAL"},
  };
  for (const auto& Case : Cases) {
    // The rows share one name, so a file left behind by one row would fail the rows after it as
    // well.
    const QString Out = FDir.filePath("refused.pdf");
    Run = Report(Case.Arguments + QStringList{"-o", Out});
    EXPECT_EQ(Run.Exit, Case.Exit) << Case.Arguments.join(' ').toStdString();
    EXPECT_TRUE(Run.Err.contains(Case.Said)) << Run.Err.toStdString();
    EXPECT_FALSE(QFile::exists(Out)) << Case.Arguments.join(' ').toStdString();
  }
  // The request itself is valid and only the writing fails, hence exit code 1 where the refused
  // requests above give 2.
  Run = Report({"--unit", "SN1001", "-o", FDir.filePath("no-such-folder/visit.pdf")});
  EXPECT_EQ(Run.Exit, 1);
  EXPECT_TRUE(Run.Err.contains("No service report written")) << Run.Err.toStdString();
}

}  // namespace
}  // namespace tidewren
