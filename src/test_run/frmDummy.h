// The key window of a test run: white, frameless, covering the screen; any key ends the run.
#pragma once

#include <QWidget>

class frmMain;

class frmDummy : public QWidget {
  Q_OBJECT

 public:
  explicit frmDummy(frmMain* owner);

  // Nothing of Qt's is painted: the driver presents every frame into this window itself.
  QPaintEngine* paintEngine() const override { return nullptr; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent*) override {}

 private:
  frmMain* owner_;
};
