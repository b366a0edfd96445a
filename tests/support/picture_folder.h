// A program folder of a test's own with its backdrop.bmp, a picture of one colour that the test can rewrite.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

namespace scripted {

class PictureFolder {
 public:
  explicit PictureFolder(QColor colour = Qt::red) { write(colour); }

  QString path() const { return folder_.path(); }
  QString file() const { return folder_.filePath("backdrop.bmp"); }

  // Writes the picture anew, in place.
  bool write(QColor colour, QSize size = QSize(32, 24)) const {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(file(), "BMP");
  }

 private:
  QTemporaryDir folder_;
};

}  // namespace scripted
