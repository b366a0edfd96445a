// Reaching the X server: the toolkit's connection, the screen named by DISPLAY, RandR's version.
#include "display_driver/x11/connection.h"
#include "display_driver/x11/driver.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <optional>

#include <xcb/dri2.h>
#include <xcb/dri3.h>
#include <xcb/present.h>
#include <xcb/randr.h>
#include <xcb/xv.h>

#include "display_driver/dd_error.h"
#include "display_driver/x11/modes.h"
#include "display_driver/x11/x_error.h"

namespace x11 {

namespace {

int screenNumberOfDisplay() {
  char* host = nullptr;
  int display = 0;
  int screen = 0;
  if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) screen = 0;
  std::free(host);
  return screen;
}

// The toolkit's connection, described once: it lasts as long as the program, and RandR needs to hear the
// version we speak only once per connection. Null without an X display.
const Connection* toolkitConnection() {
  auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (app == nullptr || app->connection() == nullptr) return nullptr;
  static std::optional<Connection> described;
  if (!described || described->xcb != app->connection()) {
    // The toolkit never looks up the extensions of the driver's capability probes and flips: asked now,
    // they are answered by the version's wait below instead of one wait each later.
    for (xcb_extension_t* extension : {&xcb_dri3_id, &xcb_dri2_id, &xcb_present_id, &xcb_xv_id}) {
      xcb_prefetch_extension_data(app->connection(), extension);
    }
    described = describeConnection(app->connection(), screenNumberOfDisplay());
  }
  return &*described;
}

// Whether a monitor with an output is active, in one wait (RandR 1.5's monitors follow the lit outputs).
bool anyActiveMonitor(const Connection& c) {
  auto monitors = checkedReply(c.xcb, xcb_randr_get_monitors_reply, xcb_randr_get_monitors(c.xcb, c.root(), 1),
                               dd::DDERR_GENERIC, "RandR: GetMonitors");
  for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    if (it.data->nOutput > 0) return true;
  }
  return false;
}

}  // namespace

Connection openToolkitConnection() {
  const Connection* toolkit = toolkitConnection();
  if (toolkit == nullptr) {
    throw dd::DirectDrawError(dd::DDERR_NODIRECTDRAWHW, "X11: the program is not running on an X display");
  }
  const Connection c = *toolkit;
  if (c.randrMajor == 0 && c.randrMinor == 0) {
    throw dd::DirectDrawError(dd::DDERR_NODIRECTDRAWHW, "RandR: the X server has no RandR extension");
  }
  if (!c.randrAtLeast(1, 2)) {
    throw dd::DirectDrawError(dd::DDERR_NODIRECTDRAWHW, "RandR: version " + std::to_string(c.randrMajor) + "." +
                                                            std::to_string(c.randrMinor) +
                                                            " is too old, 1.2 or later is needed");
  }
  return c;
}

bool showsAnything(std::string& why) {
  try {
    const Connection* c = toolkitConnection();
    if (c == nullptr || !c->randrAtLeast(1, 2)) return true;  // the driver says what is missing
    // Without an active monitor (or without monitors at all), the outputs themselves have the last word,
    // in the driver's words: a server whose monitors say less than its outputs still starts the program.
    if (!c->randrAtLeast(1, 5) || !anyActiveMonitor(*c)) findPrimaryOutput(*c);
  } catch (const dd::DirectDrawError& error) {
    why = error.what();
    return false;
  }
  return true;
}

int32_t rootBitsPerPixel(const Connection& connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection.xcb);
  xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup);
  for (; it.rem > 0; xcb_format_next(&it)) {
    if (it.data->depth == connection.screen->root_depth) return it.data->bits_per_pixel;
  }
  throw dd::DirectDrawError(dd::DDERR_INVALIDPIXELFORMAT, "X11: the server lists no pixmap format for depth " +
                                                              std::to_string(connection.screen->root_depth));
}

}  // namespace x11
