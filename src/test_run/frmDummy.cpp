// The key window of a test run; its one handler, the key press, ends the run through the owner's EndIt.
#include "test_run/frmDummy.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include "main_window/fatal_error.h"
#include "main_window/frmMain.h"

namespace {

// A Wayland desktop's X server, Xwayland, names its outputs XWAYLAND0, …
bool onXwayland() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr && screen->name().startsWith("XWAYLAND");
}

// On Xwayland the window manager would size a full-screen window to the monitor, while Xwayland scales a
// window to the monitor only as long as it is the emulated mode's size: there the window bypasses it.
Qt::WindowFlags keyWindowFlags() {
  const Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
  return onXwayland() ? flags | Qt::X11BypassWindowManagerHint : flags;
}

}  // namespace

frmDummy::frmDummy(frmMain* owner) : QWidget(owner, keyWindowFlags()), owner_(owner) {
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
  // Weston gives the input focus back to the main window, which would then get the keys.
  if (onXwayland()) grabKeyboard();
}

// Any key, a modifier alone included, ends the run; taken before Qt's Tab handling can use it.
bool frmDummy::event(QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    fatal::guard([this] { owner_->EndIt(); });
    return true;
  }
  return QWidget::event(event);
}
