// Reaching the X server: the display the toolkit opened, its connection, its screen, RandR's version.
#include "display_driver/x11/base/connection.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <optional>

#include <xcb/dri2.h>
#include <xcb/dri3.h>
#include <xcb/present.h>
#include <xcb/randr.h>
#include <xcb/xv.h>

#include "display_driver/dd_error.h"

namespace x11 {

int toolkitScreenNumber() {
  char* host = nullptr;
  int display = 0;
  int screen = 0;
  if (xcb_parse_display(toolkitDisplay().c_str(), &host, &display, &screen) == 0) screen = 0;
  std::free(host);
  return screen;
}

namespace {

xcb_connection_t* toolkitXcb() {
  auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return app != nullptr ? app->connection() : nullptr;
}

// The toolkit's connection, described once: it lasts as long as the program, and RandR needs to hear the
// version we speak only once per connection.
std::optional<Connection> toolkitDescription;

DescriptionAsked askDescriptionOf(xcb_connection_t* xcb) {
  // The toolkit never looks up the extensions of the driver's capability probes and flips: asked now,
  // they are answered by the version's wait instead of one wait each later.
  for (xcb_extension_t* extension : {&xcb_dri3_id, &xcb_dri2_id, &xcb_present_id, &xcb_xv_id}) {
    xcb_prefetch_extension_data(xcb, extension);
  }
  return askDescription(xcb, toolkitScreenNumber());
}

// Null without an X display.
const Connection* toolkitConnection() {
  xcb_connection_t* xcb = toolkitXcb();
  if (xcb == nullptr) return nullptr;
  if (!toolkitDescription || toolkitDescription->xcb != xcb) {
    DescriptionAsked asked = askDescriptionOf(xcb);
    keepToolkitDescription(asked);
  }
  return &*toolkitDescription;
}

}  // namespace

std::string toolkitDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr ? display : "";
}

std::optional<DescriptionAsked> askToolkitDescription() {
  xcb_connection_t* xcb = toolkitXcb();
  if (xcb == nullptr) return std::nullopt;
  return askDescriptionOf(xcb);
}

const Connection& keepToolkitDescription(DescriptionAsked& asked) {
  toolkitDescription = takeDescription(asked);
  return *toolkitDescription;
}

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
