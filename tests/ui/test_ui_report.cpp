// "Service report…" in the unit history: on only with a unit chosen, and the visit of the chosen
// record's day, or of the unit's newest day, in the PDF.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "ui/UnitHistory.h"
#include "ui/UnitReport.h"

namespace tidewren {
namespace {

TUnitRecord Read(const char* AUuid, const char* ATime, const char* ASerial, double AVolts) {
  TUnitRecord R;
  R.Uuid = AUuid;
  R.TimeUtc = ATime;
  R.Serial = ASerial;
  R.Action = uaRead;
  R.Success = true;
  R.Technician = "anna";
  R.Host = "bench-1";
  R.SW_Version = "1.4.2";
  R.After = TStaticValues{992111111, "NORTH PIER", 5, 0, 100, 2250, 0, 110, 2250};
  R.AccuVoltage = AVolts;
  return R;
}

// What the PDF says is the command line's and the content's tests' (they read it back with pdftotext,
// which the Windows build's test run under Wine does not have); here: a PDF was written.
bool IsPdf(const QString& APath) {
  QFile File(APath);
  return File.open(QIODevice::ReadOnly) && File.read(5) == "%PDF-";
}

TEST(HistoryServiceReport, WritesTheChosenRecordsDayOrTheNewest) {
  QTemporaryDir Dir;
  TRegister Register(Dir.filePath("register.sqlite"));
  ASSERT_TRUE(Register.AddAll({Read("r1", "2026-12-01T08:00:00.000Z", "SN-100", 12.6),
                               Read("r2", "2026-12-03T09:00:00.000Z", "SN-100", 12.5),
                               Read("r3", "2026-12-04T10:00:00.000Z", "SN-200", 12.4)}));
  TFormHistory Form(Register);
  Form.Refresh();
  Form.ChooseUnit(QString());
  const QString Pdf = Dir.filePath("visit.pdf");
  EXPECT_FALSE(Form.BitBtn_ServiceReport->isEnabled());
  EXPECT_FALSE(Form.WriteServiceReport(Pdf));
  EXPECT_FALSE(QFile::exists(Pdf));

  Form.ChooseUnit(QStringLiteral("SN-100"));
  EXPECT_TRUE(Form.BitBtn_ServiceReport->isEnabled());
  ASSERT_TRUE(Form.WriteServiceReport(Pdf));
  EXPECT_TRUE(Form.Label_Status->text().contains("Service report of unit SN-100, 2026-12-03 (1 record)"))
      << Form.Label_Status->text().toStdString();
  EXPECT_TRUE(IsPdf(Pdf));

  // The older record chosen: its day's visit.
  Form.Grid_Records->selectRow(1);
  ASSERT_EQ(Form.ChosenRecord()->Uuid, "r1");
  QFile::remove(Pdf);
  ASSERT_TRUE(Form.WriteServiceReport(Pdf));
  EXPECT_TRUE(Form.Label_Status->text().contains("Service report of unit SN-100, 2026-12-01 (1 record)"))
      << Form.Label_Status->text().toStdString();
  EXPECT_TRUE(IsPdf(Pdf));
}

// A unit or day without records is said at once: no save dialog opens (a test would hang on one).
TEST(HistoryServiceReport, NothingToReportAsksForNoFile) {
  QTemporaryDir Dir;
  TRegister Register(Dir.filePath("register.sqlite"));
  ASSERT_TRUE(Register.Add(Read("r1", "2026-12-01T08:00:00.000Z", "SN-100", 12.6)));
  const struct {
    const char* Serial;
    std::optional<QDate> Day;
    const char* Said;
  } Cases[] = {
      {"SN-999", std::nullopt, "No records of unit SN-999."},
      {"SN-999", QDate(2026, 12, 1), "No records of unit SN-999 on 2026-12-01 (UTC)."},
      {"SN-100", QDate(2026, 12, 2), "No records of unit SN-100 on 2026-12-02 (UTC)."},
  };
  for (const auto& Case : Cases) {
    const TVisitReport Report =
        SaveServiceReport(nullptr, Register, QString::fromLatin1(Case.Serial), Case.Day);
    EXPECT_TRUE(Report.NoRecords) << Case.Said;
    EXPECT_FALSE(Report.Written);
    EXPECT_EQ(Report.Message, QString::fromLatin1(Case.Said));
  }
}

}  // namespace
}  // namespace tidewren
