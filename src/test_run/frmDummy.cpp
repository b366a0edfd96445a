// The key window of a test run; its one handler, the key press, ends the run through the owner's EndIt.
#include "test_run/frmDummy.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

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
  setWindowTitle(QString());
  setFocusPolicy(Qt::StrongFocus);
  // Qt keeps no backing store for this window, so an expose never paints over the driver's frames.
  setAttribute(Qt::WA_PaintOnScreen);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without a window manager nobody maximises the window, so it starts the size of the screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
  setWhiteWindowBackground();
  // Weston gives the input focus back to the main window, which would then get the keys.
  if (onXwayland()) grabKeyboard();
}

// The X server itself clears the window to white wherever no frame has been presented yet.
void frmDummy::setWhiteWindowBackground() {
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;  // another platform (the tests' offscreen one): nothing to clear
  xcb_connection_t* connection = x11->connection();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const uint32_t white = screen->white_pixel;
  xcb_change_window_attributes(connection, static_cast<xcb_window_t>(winId()), XCB_CW_BACK_PIXEL, &white);
  xcb_flush(connection);
}

// Any key, a modifier alone included, ends the run; taken before Qt's Tab handling can use it.
bool frmDummy::event(QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    fatal::guard([this] { owner_->EndIt(); });
    return true;
  }
  return QWidget::event(event);
}
