// The key window of a test run; its one handler, the key press, ends the run through the owner's EndIt.
#include "test_run/frmDummy.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include "main_window/fatal_error.h"
#include "main_window/frmMain.h"

// A window the window manager manages, on X11 as on a Wayland desktop: there the compositor's keyboard
// reaches only a window it has focused, and only its full-screen windows are stacked above its panels.
frmDummy::frmDummy(frmMain* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), owner_(owner) {
  setObjectName("frmDummy");
  // The program's name, so that a task list shows the run as Valdoro while it is minimised; frameless,
  // the window shows no caption of its own.
  setWindowTitle("Valdoro");
  setFocusPolicy(Qt::StrongFocus);
  // Qt keeps no backing store for this window, so an expose never paints over the driver's frames.
  setAttribute(Qt::WA_PaintOnScreen);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Nothing of Qt's is drawn here: without updates, Qt's repaint of the window no longer takes its
  // milliseconds on the way to the first frame.
  setUpdatesEnabled(false);
  // Without a window manager nobody maximises the window, so it starts the size of the screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
}

// Any key, a modifier alone included, ends the run; taken before Qt's Tab handling can use it.
bool frmDummy::event(QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    fatal::guard([this] { owner_->EndIt(); });
    return true;
  }
  return QWidget::event(event);
}
