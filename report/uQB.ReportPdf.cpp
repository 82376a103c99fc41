/*
 * Lays a service report out as rich text and prints it page by page into a PDF. The report becomes
 * one HTML string, a QTextDocument breaks it into slices as high as the page body, and each slice
 * is painted on a page of its own above a footer. One level up, a unit's records are narrowed to a
 * serial number and a day, made into a report and passed on. Layout and painting share the
 * writer's units, so the writer is set up before anything is measured.
 */
#include "report/uQB.ReportPdf.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>

#include "records/uQB.RecordFormat.h"
#include "settings/uQB.Settings.h"

namespace tidewren {

namespace {

// Fine enough for print, coarse enough that the writer's coordinates stay small.
constexpr int kResolution = 300;
constexpr char kFlagStyle[] = "color:#a00000; font-weight:bold";

// Report text passes through here before it joins the markup, so that "<5 V" is shown as typed and
// not taken for a tag.
QString Html(const QString& AText) {
  return AText.toHtmlEscaped();
}

QString Cell(const QString& AText, bool AFlagged) {
  return AFlagged ? QStringLiteral("<span style=\"%1\">%2</span>").arg(QLatin1String(kFlagStyle), Html(AText))
                  : Html(AText);
}

QString Heading(const TServiceReport& AReport) {
  return QStringLiteral("Unit %1, %2 (UTC)").arg(AReport.Serial, AReport.Date.toString(Qt::ISODate));
}

QString ReportHtml(const TServiceReport& AReport) {
  QString H;
  H += QStringLiteral("<h1 style=\"margin-bottom:2px\">%1</h1>").arg(Html(AReport.Title));
  if (!AReport.Team.isEmpty())
    H += QStringLiteral("<p style=\"font-size:13pt\">%1</p>").arg(Html(AReport.Team));
  H += QStringLiteral("<p style=\"font-size:11pt\">%1</p>").arg(Html(Heading(AReport)));
  for (const TReportSection& S : AReport.Sections) {
    // The report's title holds h1, so sections start at h2; KeepHeadingsWithTheirText relies on
    // that and looks at level 2 and deeper.
    H += S.Level <= 1 ? QStringLiteral("<h2 style=\"margin-top:14px\">%1</h2>").arg(Html(S.Title))
                      : QStringLiteral("<h3 style=\"margin-top:8px\">%1</h3>").arg(Html(S.Title));
    if (!S.Rows.empty()) {
      H += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\">");
      for (const TReportRow& Row : S.Rows)
        H += QStringLiteral("<tr><td width=\"26%\">%1</td><td>%2</td></tr>")
                 .arg(Html(Row.Label), Cell(Row.Value, Row.Flagged));
      H += QStringLiteral("</table>");
    }
    if (S.Table) {
      H += QStringLiteral(
          "<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\" "
          "style=\"border-collapse:collapse; border-color:#808080; margin-top:4px\"><tr>");
      for (const QString& Title : S.Table->Header)
        H += QStringLiteral("<th align=\"left\" bgcolor=\"#e8e8e8\">%1</th>").arg(Html(Title));
      H += QStringLiteral("</tr>");
      for (std::size_t i = 0; i < S.Table->Rows.size(); ++i) {
        // Flagged may be shorter than Rows: with three rows and one flag, the second and third are
        // drawn plain instead of reading past the end.
        const bool Flagged = i < S.Table->Flagged.size() && S.Table->Flagged[i];
        H += QStringLiteral("<tr>");
        for (const QString& Value : S.Table->Rows[i])
          H += QStringLiteral("<td>%1</td>").arg(Cell(Value, Flagged));
        H += QStringLiteral("</tr>");
      }
      H += QStringLiteral("</table>");
    }
    for (const QString& Note : S.Notes)
      H += QStringLiteral("<p style=\"margin-top:2px; margin-bottom:0px\">%1</p>").arg(Html(Note));
  }
  // Filled in by hand: the signature is what makes the report the technician's.
  H += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\" style=\"margin-top:20px\">");
  for (const QString& Line : AReport.SignatureLines)
    H += QStringLiteral(
             "<tr><td width=\"26%\" style=\"padding-top:18px\">%1</td><td "
             "style=\"padding-top:18px\">%2</td></tr>")
             .arg(Html(Line), QString(44, QLatin1Char('_')));
  H += QStringLiteral("</table>");
  return H;
}

// Qt's layout has no keep-with-next: a heading that lands at the foot of a page goes to the next one, so
// that it stands over what it names.
void KeepHeadingsWithTheirText(QTextDocument& ADocument, qreal APageHeight) {
  QAbstractTextDocumentLayout* Layout = ADocument.documentLayout();
  // Front to back, because a break moves everything below it: a later heading is then measured
  // where the earlier breaks have put it.
  for (QTextBlock Block = ADocument.begin(); Block.isValid(); Block = Block.next()) {
    if (Block.blockFormat().headingLevel() < 2) continue;
    const qreal Top = Layout->blockBoundingRect(Block).top();
    // The distance from the top of the heading's own page. With pages 3000 high, a heading at 5700
    // stands at 2700, past the limit of 2640, and gets a break; one at 5600 stands at 2600 and
    // stays.
    const qreal OnPage = Top - std::floor(Top / APageHeight) * APageHeight;
    if (OnPage < APageHeight * 0.88) continue;
    QTextCursor Cursor(Block);
    // Starts from the present format, since setBlockFormat replaces all of it and the heading
    // would lose its level and margins.
    QTextBlockFormat Format = Block.blockFormat();
    Format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    Cursor.setBlockFormat(Format);
  }
}

}  // namespace

std::optional<TReportPage> ReportPageFromName(const QString& AName) {
  const QString Name = AName.trimmed();
  if (Name.compare(QLatin1String("A4"), Qt::CaseInsensitive) == 0) return TReportPage::A4;
  if (Name.compare(QLatin1String("Letter"), Qt::CaseInsensitive) == 0) return TReportPage::Letter;
  return std::nullopt;
}

TReportPage ReportPageFromSettings() {
  return ReportPageFromName(ReportPageSize()).value_or(TReportPage::A4);
}

bool WriteReportPdf(const TServiceReport& AReport, const QString& APath, TReportPage APage, QString& AError) {
  // Writes go to a temporary file that commit puts in place of APath; a return before that leaves
  // an earlier report there untouched.
  QSaveFile File(APath);
  if (!File.open(QIODevice::WriteOnly)) {
    AError =
        QStringLiteral("%1 cannot be written: %2").arg(QDir::toNativeSeparators(APath), File.errorString());
    return false;
  }
  {
    QPdfWriter Writer(&File);
    Writer.setResolution(kResolution);
    Writer.setPageSize(QPageSize(APage == TReportPage::Letter ? QPageSize::Letter : QPageSize::A4));
    // The writer's width and height are those inside the margins: on A4 174 by 270 mm, about 2055
    // by 3189 units at 300 dpi.
    Writer.setPageMargins(QMarginsF(18, 15, 18, 12), QPageLayout::Millimeter);
    Writer.setTitle(QStringLiteral("%1: %2").arg(AReport.Title, Heading(AReport)));
    Writer.setCreator(QStringLiteral("Tidewren"));

    QPainter Painter;
    if (!Painter.begin(&Writer)) {
      AError = QStringLiteral("the PDF writer could not start");
      return false;
    }
    QFont Body(QStringLiteral("DejaVu Sans"), 9);
    Body.setStyleHint(QFont::SansSerif);
    // Any letter spacing turns the shaper's ligatures off: an "fi" glyph would reach a search or a copy
    // from the PDF as one character, and "confirmed" would not be found.
    Body.setLetterSpacing(QFont::AbsoluteSpacing, 0.05);
    QFont Footer = Body;
    Footer.setPointSize(8);
    const qreal Width = Writer.width();
    // Measured on the writer, so the height is in page units. The footer takes one line at the
    // bottom of the two; the other is the gap under the body.
    const qreal FooterHeight = QFontMetricsF(Footer, &Writer).height() * 2;
    const qreal BodyHeight = Writer.height() - FooterHeight;

    QTextDocument Document;
    // Has to come before the layout: without it point sizes would be converted at the screen's
    // resolution and the text would print too small.
    Document.documentLayout()->setPaintDevice(&Writer);
    Document.setDefaultFont(Body);
    // A SHA-256 or a reason without blanks must wrap rather than run off the page.
    QTextOption Wrap;
    Wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    Document.setDefaultTextOption(Wrap);
    Document.setDocumentMargin(0);
    Document.setPageSize(QSizeF(Width, BodyHeight));
    Document.setHtml(ReportHtml(AReport));
    KeepHeadingsWithTheirText(Document, BodyHeight);

    // Counted after the headings have moved, since a forced break can add a page and the footer
    // names the total.
    const int Pages = Document.pageCount();
    const QString Running = QStringLiteral("%1, %2").arg(AReport.Title, Heading(AReport));
    for (int Page = 0; Page < Pages; ++Page) {
      if (Page > 0) Writer.newPage();
      Painter.save();
      // Shifts the document up so that this page's slice starts at the top: with a body 3000 high,
      // page index 2 moves it by -6000 and the clip spans 6000 to 9000.
      Painter.translate(0, -Page * BodyHeight);
      QAbstractTextDocumentLayout::PaintContext Context;
      Context.clip = QRectF(0, Page * BodyHeight, Width, BodyHeight);
      Document.documentLayout()->draw(&Painter, Context);
      Painter.restore();
      // Follows restore, in page coordinates again; with the shift still in force the footer would
      // land off the sheet from the second page on.
      Painter.setFont(Footer);
      const QRectF Bottom(0, BodyHeight, Width, FooterHeight);
      Painter.drawText(Bottom, Qt::AlignLeft | Qt::AlignBottom, Running);
      Painter.drawText(Bottom, Qt::AlignRight | Qt::AlignBottom,
                       QStringLiteral("Page %1 of %2").arg(Page + 1).arg(Pages));
    }
    // Ends the PDF while File is still open; Writer goes with this block, so nothing is left to
    // write when commit runs.
    Painter.end();
  }
  if (!File.commit()) {
    AError =
        QStringLiteral("%1 cannot be written: %2").arg(QDir::toNativeSeparators(APath), File.errorString());
    return false;
  }
  return true;
}

TVisitReport WriteVisitReport(const std::vector<TUnitRecord>& AUnitRecords, const QString& ASerial,
                              const std::optional<QDate>& ADate, const QString& APath, TReportPage APage) {
  TVisitReport Result;
  const QByteArray Bytes = ASerial.toLatin1();
  const std::string Serial(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
  std::vector<TUnitRecord> Unit;
  for (const TUnitRecord& R : AUnitRecords)
    if (R.Serial == Serial) Unit.push_back(R);
  const QString Shown = PrintableText(ASerial);
  // A day that was asked for is taken as it is, even when the unit has no records at all; that
  // case ends at the missing report below, with the day in its message.
  const std::optional<QDate> Date = ADate ? ADate : NewestVisitDate(Unit);
  if (!Date) {
    Result.NoRecords = true;
    Result.Message = QStringLiteral("No records of unit %1.").arg(Shown);
    return Result;
  }
  // Set before the report is built, so the caller has the day even when nothing gets written.
  Result.Date = *Date;
  const std::optional<TServiceReport> Report =
      ServiceReport(Unit, Serial, *Date, ReportOptionsFromSettings());
  if (!Report) {
    Result.NoRecords = true;
    Result.Message =
        QStringLiteral("No records of unit %1 on %2 (UTC).").arg(Shown, Date->toString(Qt::ISODate));
    return Result;
  }
  Result.Records = VisitRecords(Unit, Serial, *Date).size();
  QString Error;
  if (!WriteReportPdf(*Report, APath, APage, Error)) {
    // Written and NoRecords both stay false here, which is how a caller tells a failed write from
    // a visit without records.
    Result.Message = QStringLiteral("No service report written: %1.").arg(Error);
    return Result;
  }
  Result.Written = true;
  Result.Message = QStringLiteral("Service report of unit %1, %2 (%3 %4), written to %5.")
                       .arg(Shown, Date->toString(Qt::ISODate), QString::number(Result.Records),
                            Result.Records == 1 ? QStringLiteral("record") : QStringLiteral("records"),
                            QDir::toNativeSeparators(APath));
  return Result;
}

}  // namespace tidewren
