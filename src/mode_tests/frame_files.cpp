// The CSV rows and the drawing of the frames' plot.
#include "mode_tests/frame_files.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

namespace measure {

namespace {

// Turns each mode's completion stamps into CSV rows and into a picture with one panel per mode.
// Both go through the same interval calculation, which takes the microseconds between a stamp and
// the one before it, so its index must be at least 1. The panels are drawn one after another by a
// single painter, and each must leave the brush empty for the next. The result and stamps pointers
// of every entry are followed unchecked, so they must be set and stay valid during the call.
double intervalMs(const std::vector<dd::FlipStamp>& stamps, size_t i) {
  return (static_cast<double>(stamps[i].ust) - static_cast<double>(stamps[i - 1].ust)) / 1000.0;
}

// A CSV field: the mode's name is the user's text (digits, x, @ and a point), quoted if it were ever more.
QByteArray csvField(const QString& text) {
  // Quotes inside the text are doubled before the whole is wrapped, so a"b becomes "a""b".
  if (!text.contains(',') && !text.contains('"') && !text.contains('\n')) return text.toUtf8();
  QString quoted = text;
  quoted.replace("\"", "\"\"");
  return ("\"" + quoted + "\"").toUtf8();
}

QString panelTitle(const ModeTestResult& r, size_t frames) {
  QString title = QString::number(r.width) + "x" + QString::number(r.height);
  // A mode without a known rate has 0 here, and the title then leaves the rate out.
  if (r.nominalHz > 0) title += " " + QString::number(r.nominalHz, 'f', 2) + " Hz";
  title += " (" + r.requested + "): " + QString::number(frames) + " frames, " +
           QString::number(r.pacing.missedVblanks) + (r.pacing.missedVblanks == 1 ? " vblank" : " vblanks") + " missed";
  return title;
}

void drawPanel(QPainter& painter, const QRect& area, const ModeTestResult& r, const std::vector<dd::FlipStamp>& s) {
  painter.fillRect(area, Qt::white);
  painter.setPen(Qt::black);
  painter.drawText(area.adjusted(8, 4, -8, 0), Qt::AlignLeft | Qt::AlignTop, panelTitle(r, s.size()));
  // The margins hold the texts: 70 on the left for the millisecond labels, 28 above for the title,
  // 30 below for the seconds.
  const QRect plot = area.adjusted(70, 28, -24, -30);
  painter.setPen(QColor(160, 160, 160));
  painter.drawRect(plot);
  const double nominalMs = r.nominalHz > 0 ? 1000.0 / r.nominalHz : 0;
  double longest = nominalMs;
  for (size_t i = 1; i < s.size(); ++i) longest = std::max(longest, intervalMs(s, i));
  // Up to the longest interval, but a stop of seconds does not flatten every other frame to the floor.
  const double reference = nominalMs > 0 ? nominalMs : 16.7;
  // At 60 Hz the limits are 33.3 and 166.7 ms: even frames of 16.7 ms ask for 18.3 and get 33.3, a
  // longest interval of 50 ms gives 55, and a stop of 2000 ms is held to 166.7.
  const double top = std::clamp(longest * 1.1, reference * 2, reference * 10);
  // The test on the size comes first, as front() and back() need a stamp; with fewer than two the
  // axis is one second long.
  const double seconds = s.size() > 1 ? (static_cast<double>(s.back().ust) - static_cast<double>(s.front().ust)) / 1e6 : 1;
  // Keeps the division in `px` away from zero when the stamps share one time.
  const double span = std::max(seconds, 1e-3);
  auto px = [&](double t) { return plot.left() + t / span * plot.width(); };
  // Pixel rows grow downwards, so 0 ms lies on the bottom edge; a value above `top` is held at the
  // upper edge.
  auto py = [&](double ms) { return plot.bottom() - std::min(ms, top) / top * plot.height(); };

  painter.setPen(Qt::black);
  for (int k = 0; k <= 4; ++k) {
    const double ms = top * k / 4;
    painter.drawText(QRectF(area.left(), py(ms) - 8, 64, 16), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(ms, 'f', 1) + " ms");
    const double t = span * k / 4;
    painter.drawText(QRectF(px(t) - 40, plot.bottom() + 2, 80, 16), Qt::AlignHCenter | Qt::AlignTop,
                     QString::number(t, 'f', 2) + " s");
  }
  if (nominalMs > 0) {
    painter.setPen(QPen(QColor(0, 120, 0), 1, Qt::DashLine));
    painter.drawLine(QPointF(plot.left(), py(nominalMs)), QPointF(plot.right(), py(nominalMs)));
  }
  auto at = [&](size_t i) { return (static_cast<double>(s[i].ust) - static_cast<double>(s.front().ust)) / 1e6; };
  // Each interval as a step over the time it took, from one completion to the next.
  QPainterPath line;
  // The first interval starts the path; each later one first goes straight up or down at the
  // previous completion. Stamps at 0, 16.7 and 50 ms give a level at 16.7 ms, a riser at 0.0167 s
  // and a level at 33.3 ms up to 0.05 s.
  for (size_t i = 1; i < s.size(); ++i) {
    const double y = py(intervalMs(s, i));
    if (i == 1) line.moveTo(px(at(0)), y); else line.lineTo(px(at(i - 1)), y);
    line.lineTo(px(at(i)), y);
  }
  painter.setPen(QPen(QColor(30, 70, 200), 1));
  painter.drawPath(line);
  for (size_t i = 1; i < s.size(); ++i) {
    const QPointF point(px(at(i)), py(intervalMs(s, i)));
    // Interval i ends at stamp i and starts at stamp i - 1, so the one that ends at index
    // kWarmUpFrames still starts in the warm-up. pacingOf leaves out the same intervals.
    const bool warmUp = i <= static_cast<size_t>(kWarmUpFrames);  // an interval the measurement leaves out
    // Neighbouring frames are one vblank apart; from 100 to 102 one was missed. During the warm-up
    // the grey dot is drawn instead of the cross.
    const bool missed = s[i].msc > s[i - 1].msc + 1;
    if (warmUp) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(150, 150, 150));
      painter.drawEllipse(point, 3, 3);
    } else if (missed) {
      painter.setPen(QPen(QColor(220, 0, 0), 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawLine(point + QPointF(-5, -5), point + QPointF(5, 5));
      painter.drawLine(point + QPointF(-5, 5), point + QPointF(5, -5));
      // An interval above the panel's top is drawn at the top, with its length beside it.
      if (intervalMs(s, i) > top) {
        painter.drawText(QRectF(point.x() - 90, point.y() + 2, 84, 16), Qt::AlignRight | Qt::AlignTop,
                         QString::number(intervalMs(s, i), 'f', 1) + " ms");
      }
    }
  }
  // The painter is shared: a grey brush left from the dots would fill the next panel's frame and
  // path.
  painter.setBrush(Qt::NoBrush);
}

}  // namespace

QByteArray framesCsv(const std::vector<ModeFrames>& modes) {
  QByteArray csv = "mode,frame,serial,ust_us,msc,interval_ms,present_mode,counted\n";
  for (const ModeFrames& m : modes) {
    const std::vector<dd::FlipStamp>& s = *m.stamps;
    // Frames are numbered from 1. The first leaves its interval field empty but keeps the comma,
    // so the columns stay aligned. `counted` judges the frame itself, so the first counted frame
    // still shows an interval that began in the warm-up.
    for (size_t i = 0; i < s.size(); ++i) {
      csv += csvField(m.result->requested) + ',' + QByteArray::number(static_cast<qulonglong>(i + 1)) + ',' +
             QByteArray::number(s[i].serial) + ',' + QByteArray::number(static_cast<qulonglong>(s[i].ust)) + ',' +
             QByteArray::number(static_cast<qulonglong>(s[i].msc)) + ',' +
             (i == 0 ? QByteArray() : QByteArray::number(intervalMs(s, i), 'f', 3)) + ',' +
             presentModeName(s[i].mode).toUtf8() + ',' +
             (i < static_cast<size_t>(kWarmUpFrames) ? "warm-up" : "counted") + '\n';
    }
  }
  return csv;
}

QImage framesPlot(const std::vector<ModeFrames>& modes) {
  // Without modes the picture is still one empty grey panel, as an image of height 0 would be a
  // null one.
  const int panels = std::max<int>(1, static_cast<int>(modes.size()));
  QImage image(kPlotWidth, kPanelHeight * panels, QImage::Format_RGB32);
  image.fill(QColor(220, 220, 220));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  for (size_t k = 0; k < modes.size(); ++k) {
    // The two rows left out at the bottom let the grey background show as a line between panels.
    const QRect area(0, static_cast<int>(k) * kPanelHeight, kPlotWidth, kPanelHeight - 2);
    drawPanel(painter, area, *modes[k].result, *modes[k].stamps);
  }
  painter.end();
  return image;
}

}  // namespace measure
