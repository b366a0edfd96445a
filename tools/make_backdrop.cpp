// Draws the program's backdrop.bmp at build time: a 640x480 picture of our own (a sky gradient, hills,
// a sun and a few shapes), saved as a 24-bit BMP.
//   make_backdrop OUTPUT.bmp
#include <array>
#include <cstdio>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

void drawSky(QPainter& p, const QRectF& area) {
  QLinearGradient sky(area.topLeft(), area.bottomLeft());
  // Pale at the top, where the black prompt is drawn.
  sky.setColorAt(0.0, QColor(236, 242, 250));
  sky.setColorAt(0.55, QColor(120, 180, 230));
  sky.setColorAt(1.0, QColor(250, 196, 120));
  p.fillRect(area, sky);
}

void drawSun(QPainter& p) {
  QRadialGradient glow(QPointF(470, 150), 90);
  glow.setColorAt(0.0, QColor(255, 244, 200));
  glow.setColorAt(0.4, QColor(255, 210, 90));
  glow.setColorAt(1.0, QColor(255, 210, 90, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawEllipse(QPointF(470, 150), 90, 90);
}

// A hill from the left edge to the right one, over the two curves from (0, leftY), filled to the bottom.
void drawHill(QPainter& p, double leftY, const std::array<QPointF, 6>& curves, const QColor& colour) {
  QPainterPath hill;
  hill.moveTo(0, leftY);
  hill.cubicTo(curves[0], curves[1], curves[2]);
  hill.cubicTo(curves[3], curves[4], QPointF(640, curves[5].y()));
  hill.lineTo(640, 480);
  hill.lineTo(0, 480);
  p.setBrush(colour);
  p.drawPath(hill);
}

void drawHills(QPainter& p) {
  drawHill(p, 330, {{{120, 260}, {240, 300}, {330, 280}, {430, 258}, {540, 300}, {640, 270}}}, QColor(58, 96, 88));
  drawHill(p, 400, {{{160, 340}, {300, 420}, {420, 380}, {520, 350}, {590, 390}, {640, 370}}}, QColor(34, 70, 48));
}

void drawShapes(QPainter& p) {
  p.setPen(QPen(QColor(255, 255, 255, 200), 3));
  p.setBrush(QColor(220, 70, 80, 180));
  p.drawRoundedRect(QRectF(60, 200, 110, 70), 14, 14);
  p.setBrush(QColor(240, 200, 60, 190));
  const QPointF triangle[] = {{250, 170}, {320, 260}, {180, 260}};
  p.drawPolygon(triangle, 3);
  p.setBrush(QColor(120, 80, 200, 170));
  p.drawEllipse(QPointF(560, 420), 40, 28);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_backdrop OUTPUT.bmp\n");
    return 2;
  }
  QImage image(640, 480, QImage::Format_RGB32);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawSky(p, QRectF(image.rect()));
    drawSun(p);
    drawHills(p);
    drawShapes(p);
  }
  if (!image.save(QString::fromLocal8Bit(argv[1]), "BMP")) {
    std::fprintf(stderr, "make_backdrop: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
