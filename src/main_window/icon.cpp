// Draws the program's icon in the 16 colours of the classic palette.
#include "main_window/icon.h"

#include <QPainter>
#include <QPainterPath>

namespace icon {

namespace {

// The classic 16-colour palette, its dark magenta given over to the transparency outside the disc.
QList<QRgb> palette16() {
  return {qRgb(0, 0, 0),       qRgb(128, 0, 0), qRgb(0, 128, 0),   qRgb(128, 128, 0),
          qRgb(0, 0, 128),     qRgba(0, 0, 0, 0), qRgb(0, 128, 128), qRgb(192, 192, 192),
          qRgb(128, 128, 128), qRgb(255, 0, 0), qRgb(0, 255, 0),   qRgb(255, 255, 0),
          qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

void drawX(QPainter& p, double size, double offset, const QColor& colour) {
  QPen pen(colour, size * 0.16, Qt::SolidLine, Qt::SquareCap);
  p.setPen(pen);
  const double a = size * 0.3 + offset;
  const double b = size * 0.7 + offset;
  p.drawLine(QPointF(a, a), QPointF(b, b));
  p.drawLine(QPointF(b, a), QPointF(a, b));
}

}  // namespace

QImage draw(int size) {
  QImage art(size, size, QImage::Format_ARGB32);
  art.fill(Qt::transparent);
  QPainter p(&art);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 255));
  p.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
  drawX(p, size, size / 16.0, Qt::black);
  drawX(p, size, 0, QColor(255, 255, 0));
  p.end();
  // Every pixel is already one of the palette's colours, so no dithering is needed.
  return art.convertToFormat(QImage::Format_Indexed8, palette16(), Qt::ThresholdDither | Qt::AvoidDither);
}

QIcon valdoroIcon() {
  QIcon result;
  result.addPixmap(QPixmap::fromImage(draw(32)));
  result.addPixmap(QPixmap::fromImage(draw(16)));
  return result;
}

}  // namespace icon
