#include "ui/uQB.BatteryChart.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace tidewren {

namespace {

// The chart sits on a card of the base colour, a little inside the widget so the splitter's handle
// and the focus frame have room around it.
constexpr qreal kCardMargin = 4;
constexpr qreal kCardRadius = 4;
// Between the card's edge and what is drawn on it, and between a label and what it labels.
constexpr qreal kPadding = 8;
constexpr qreal kGap = 4;
constexpr qreal kTickLength = 4;
constexpr qreal kMarkerRadius = 3.5;
// Dates closer than this would read as one; the volts stand one above the other and need less.
constexpr qreal kDateSpacing = 12;
constexpr qreal kVoltsSpacing = 2;

// 1, 2, 5 or 10 times the power of ten below AValue: the next such number up when ARoundUp, else the
// nearest. AValue is positive and finite.
double NiceNumber(double AValue, bool ARoundUp) {
  const double power = std::pow(10.0, std::floor(std::log10(AValue)));
  const double fraction = AValue / power;
  double nice = 10;
  if (ARoundUp) {
    if (fraction <= 1) {
      nice = 1;
    } else if (fraction <= 2) {
      nice = 2;
    } else if (fraction <= 5) {
      nice = 5;
    }
  } else if (fraction < 1.5) {
    nice = 1;
  } else if (fraction < 3) {
    nice = 2;
  } else if (fraction < 7) {
    nice = 5;
  }
  return nice * power;
}

// An axis has its ends as ticks at least; more ticks than this would only paint the frame solid.
int TickCount(const TChartAxis& AAxis) {
  return std::clamp(AAxis.Ticks, 2, 1000);
}

double TickValue(const TChartAxis& AAxis, int AIndex) {
  return AAxis.From + (AAxis.To - AAxis.From) * AIndex / (TickCount(AAxis) - 1);
}

// Where AValue lies along AAxis, 0 at From and 1 at To; an axis without length puts it in the middle.
double Fraction(const TChartAxis& AAxis, double AValue) {
  const double span = AAxis.To - AAxis.From;
  if (!(std::abs(span) > 0) || !std::isfinite(span)) return 0.5;
  return (AValue - AAxis.From) / span;
}

QFont TitleFont(const QFont& ABase) {
  QFont font = ABase;
  font.setBold(true);
  return font;
}

// Only every so many ticks is labelled where labels on all of them would run into each other.
int LabelEvery(qreal ATickSpacing, qreal ALabelSize, qreal ALabelSpacing) {
  if (!(ATickSpacing > 0)) return 1;
  return static_cast<int>(std::clamp(std::ceil((ALabelSize + ALabelSpacing) / ATickSpacing), 1.0, 1000.0));
}

}  // namespace

TChartAxis NiceAxis(double ALow, double AHigh) {
  const TChartAxis fallback;
  const double span = AHigh - ALow;
  if (!std::isfinite(ALow) || !std::isfinite(AHigh) || !std::isfinite(span) || !(span > 0)) return fallback;
  const double range = NiceNumber(span, true);
  const double step = NiceNumber(range / (fallback.Ticks - 1), false);
  // A bound that is a whole number of steps stays where it is, whatever the rounding of the division.
  constexpr double kSlack = 1e-9;
  const double first = std::floor(ALow / step + kSlack);
  const double last = std::ceil(AHigh / step - kSlack);
  const double steps = last - first;
  // A span far below the values' own precision leaves no whole step between the bounds.
  if (!std::isfinite(steps) || steps < 1 || steps > 100) return fallback;
  return TChartAxis{first * step, last * step, static_cast<int>(steps) + 1};
}

TBatteryChart::TBatteryChart(QWidget* AOwner) : QWidget(AOwner) {}

void TBatteryChart::SetTitle(const QString& Value) {
  FTitle = Value;
  update();
}

void TBatteryChart::SetPoints(const QList<QPointF>& Value) {
  FPoints = Value;
  update();
}

void TBatteryChart::SetTimeAxis(const TChartAxis& Value) {
  FTimeAxis = Value;
  update();
}

void TBatteryChart::SetVoltageAxis(const TChartAxis& Value) {
  FVoltageAxis = Value;
  update();
}

QStringList TBatteryChart::TimeLabels() const {
  QStringList labels;
  for (int i = 0; i < TickCount(FTimeAxis); ++i) {
    const auto msecs = static_cast<qint64>(std::llround(TickValue(FTimeAxis, i)));
    labels << QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd"));
  }
  return labels;
}

QStringList TBatteryChart::VoltageLabels() const {
  QStringList labels;
  for (int i = 0; i < TickCount(FVoltageAxis); ++i) {
    const double volts = TickValue(FVoltageAxis, i);
    // A tick at zero reached by adding steps from below would read "-0.00".
    labels << QString::number(std::abs(volts) < 0.005 ? 0.0 : volts, 'f', 2);
  }
  return labels;
}

QRectF TBatteryChart::PlotArea() const {
  const QRectF card = QRectF(rect()).adjusted(kCardMargin, kCardMargin, -kCardMargin, -kCardMargin);
  const QFontMetricsF text(font());
  const QFontMetricsF title(TitleFont(font()));
  qreal labelWidth = 0;
  for (const QString& label : VoltageLabels())
    labelWidth = std::max(labelWidth, text.horizontalAdvance(label));
  const QStringList times = TimeLabels();
  // The last date is centred under the right end; half of it must fit beside the frame.
  const qreal overhang = text.horizontalAdvance(times.last()) / 2;
  const qreal left = card.left() + kPadding + title.height() + kGap + labelWidth + kGap + kTickLength;
  const qreal top = card.top() + kPadding + title.height() + kPadding;
  const qreal right = card.right() - std::max(kPadding, overhang + kGap);
  const qreal bottom = card.bottom() - kPadding - title.height() - kGap - text.height() - kGap - kTickLength;
  // On whole pixels, where the frame and the grid stay sharp lines.
  return QRectF(QPointF(std::round(left), std::round(top)),
                QPointF(std::round(std::max(left + 1, right)), std::round(std::max(top + 1, bottom))));
}

QPointF TBatteryChart::Position(const QPointF& APoint) const {
  const QRectF plot = PlotArea();
  return {plot.left() + Fraction(FTimeAxis, APoint.x()) * plot.width(),
          plot.bottom() - Fraction(FVoltageAxis, APoint.y()) * plot.height()};
}

QSize TBatteryChart::sizeHint() const {
  return {560, 220};
}

QSize TBatteryChart::minimumSizeHint() const {
  return {280, 160};
}

void TBatteryChart::paintEvent(QPaintEvent* /*AEvent*/) {
  QPainter painter(this);
  const QPalette& colours = palette();
  const QColor ink = colours.color(QPalette::Text);
  const QRectF card = QRectF(rect()).adjusted(kCardMargin, kCardMargin, -kCardMargin, -kCardMargin);
  const QRectF plot = PlotArea();
  const QFont labelFont = font();
  const QFont titleFont = TitleFont(font());
  const QFontMetricsF text(labelFont);
  const QFontMetricsF title(titleFont);

  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colours.base());
  painter.drawRoundedRect(card, kCardRadius, kCardRadius);

  painter.setFont(titleFont);
  painter.setPen(ink);
  const QRectF titleBox(card.left() + kPadding, card.top() + kPadding, card.width() - 2 * kPadding,
                        title.height());
  painter.drawText(titleBox, Qt::AlignCenter, title.elidedText(FTitle, Qt::ElideRight, titleBox.width()));

  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  QColor gridColour = ink;
  gridColour.setAlphaF(0.15f);
  QColor frameColour = ink;
  frameColour.setAlphaF(0.45f);
  const int timeTicks = TickCount(FTimeAxis);
  const int voltageTicks = TickCount(FVoltageAxis);
  const auto tickX = [&](int AIndex) {
    return std::round(plot.left() + plot.width() * AIndex / (timeTicks - 1));
  };
  const auto tickY = [&](int AIndex) {
    return std::round(plot.bottom() - plot.height() * AIndex / (voltageTicks - 1));
  };
  painter.setPen(QPen(gridColour, 1));
  for (int i = 1; i < timeTicks - 1; ++i)
    painter.drawLine(QPointF(tickX(i), plot.top()), QPointF(tickX(i), plot.bottom()));
  for (int i = 1; i < voltageTicks - 1; ++i)
    painter.drawLine(QPointF(plot.left(), tickY(i)), QPointF(plot.right(), tickY(i)));
  painter.setPen(QPen(frameColour, 1));
  painter.drawRect(plot);
  for (int i = 0; i < timeTicks; ++i)
    painter.drawLine(QPointF(tickX(i), plot.bottom()), QPointF(tickX(i), plot.bottom() + kTickLength));
  for (int i = 0; i < voltageTicks; ++i)
    painter.drawLine(QPointF(plot.left() - kTickLength, tickY(i)), QPointF(plot.left(), tickY(i)));

  painter.setFont(labelFont);
  painter.setPen(ink);
  const QStringList times = TimeLabels();
  const qreal timeWidth = text.horizontalAdvance(times.first());
  const int timeEvery = LabelEvery(plot.width() / (timeTicks - 1), timeWidth, kDateSpacing);
  const qreal timeTop = plot.bottom() + kTickLength + kGap;
  for (int i = 0; i < timeTicks; i += timeEvery) {
    const qreal width = text.horizontalAdvance(times[i]);
    painter.drawText(QRectF(tickX(i) - width, timeTop, 2 * width, text.height()), Qt::AlignCenter, times[i]);
  }
  const QStringList volts = VoltageLabels();
  const int voltsEvery = LabelEvery(plot.height() / (voltageTicks - 1), text.height(), kVoltsSpacing);
  const qreal voltsRight = plot.left() - kTickLength - kGap;
  for (int i = 0; i < voltageTicks; i += voltsEvery) {
    painter.drawText(
        QRectF(card.left(), tickY(i) - text.height(), voltsRight - card.left(), 2 * text.height()),
        Qt::AlignRight | Qt::AlignVCenter, volts[i]);
  }

  painter.setFont(titleFont);
  const QRectF timeTitle(plot.left(), timeTop + text.height() + kGap, plot.width(), title.height());
  painter.drawText(timeTitle, Qt::AlignCenter, QStringLiteral("Time (UTC)"));
  painter.save();
  // Turned a quarter left, the voltage title reads bottom to top along the axis, centred on it.
  painter.translate(card.left() + kPadding, plot.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-plot.height() / 2, 0, plot.height(), title.height()), Qt::AlignCenter,
                   QStringLiteral("Voltage (V)"));
  painter.restore();

  painter.setRenderHint(QPainter::Antialiasing);
  const QColor line = colours.color(QPalette::Highlight);
  QPolygonF positions;
  for (const QPointF& point : FPoints) positions << Position(point);
  painter.setPen(QPen(line, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPolyline(positions);
  painter.setPen(QPen(colours.color(QPalette::Base), 1));
  painter.setBrush(line);
  for (const QPointF& position : positions) painter.drawEllipse(position, kMarkerRadius, kMarkerRadius);

  // Tab reaches the chart for its description; the card's edge in the highlight shows where focus went.
  if (hasFocus()) {
    painter.setPen(QPen(line, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(card.adjusted(1, 1, -1, -1), kCardRadius, kCardRadius);
  }
}

}  // namespace tidewren
