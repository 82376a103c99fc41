// The unit history's battery voltage over time: a title, a time axis labelled by UTC day, a voltage
// axis, and the readings joined by a line with a marker on each. Drawn with QPainter: a line over a few
// dozen readings needs no chart library, and the same code then draws it on every system the tool is
// built for.
#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace tidewren {

// An axis from From to To, divided evenly by Ticks ticks, both ends included.
struct TChartAxis {
  double From = 0;
  double To = 10;
  int Ticks = 5;
};

// ALow to AHigh widened to ends on whole steps of 1, 2 or 5 times a power of ten, with about five ticks:
// labels that read as round numbers. A span that is empty or not finite gives the default axis.
TChartAxis NiceAxis(double ALow, double AHigh);

class TBatteryChart : public QWidget {
  Q_OBJECT

 public:
  explicit TBatteryChart(QWidget* AOwner = nullptr);

  const QString& Title() const { return FTitle; }
  void SetTitle(const QString& Value);
  // The readings, oldest first: x in milliseconds since the epoch, y in volts.
  const QList<QPointF>& Points() const { return FPoints; }
  void SetPoints(const QList<QPointF>& Value);
  // In milliseconds since the epoch.
  const TChartAxis& TimeAxis() const { return FTimeAxis; }
  void SetTimeAxis(const TChartAxis& Value);
  const TChartAxis& VoltageAxis() const { return FVoltageAxis; }
  void SetVoltageAxis(const TChartAxis& Value);

  // What the ticks say: the time axis's left to right, the voltage axis's bottom to top.
  QStringList TimeLabels() const;
  QStringList VoltageLabels() const;
  // Where the axes' frame is and where a reading is drawn, at the widget's present size and font.
  QRectF PlotArea() const;
  QPointF Position(const QPointF& APoint) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* AEvent) override;

 private:
  QString FTitle;
  QList<QPointF> FPoints;
  TChartAxis FTimeAxis;
  TChartAxis FVoltageAxis;
};

}  // namespace tidewren
