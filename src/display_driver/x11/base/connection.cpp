// Reaching the X server: the display the toolkit opened, its connection, its screen, RandR's version.
#include "display_driver/x11/base/connection.h"
#include "display_driver/x11/driver.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <optional>
#include <string_view>

#include <xcb/dri2.h>
#include <xcb/dri3.h>
#include <xcb/present.h>
#include <xcb/randr.h>
#include <xcb/xv.h>

#include "display_driver/dd_error.h"
#include "display_driver/x11/modes/modes.h"
#include "display_driver/x11/base/x_error.h"

namespace x11 {

namespace {

std::optional<std::string> notedDisplay;

int screenNumberOfDisplay() {
  char* host = nullptr;
  int display = 0;
  int screen = 0;
  if (xcb_parse_display(toolkitDisplay().c_str(), &host, &display, &screen) == 0) screen = 0;
  std::free(host);
  return screen;
}

xcb_connection_t* toolkitXcb() {
  auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return app != nullptr ? app->connection() : nullptr;
}

// The toolkit's connection, described once: it lasts as long as the program, and RandR needs to hear the
// version we speak only once per connection.
std::optional<Connection> toolkitDescription;

DescriptionAsked askToolkitDescription(xcb_connection_t* xcb) {
  // The toolkit never looks up the extensions of the driver's capability probes and flips: asked now,
  // they are answered by the version's wait instead of one wait each later.
  for (xcb_extension_t* extension : {&xcb_dri3_id, &xcb_dri2_id, &xcb_present_id, &xcb_xv_id}) {
    xcb_prefetch_extension_data(xcb, extension);
  }
  return askDescription(xcb, screenNumberOfDisplay());
}

// Null without an X display.
const Connection* toolkitConnection() {
  xcb_connection_t* xcb = toolkitXcb();
  if (xcb == nullptr) return nullptr;
  if (!toolkitDescription || toolkitDescription->xcb != xcb) {
    toolkitDescription = takeDescription(askToolkitDescription(xcb));
  }
  return &*toolkitDescription;
}

// Whether a monitor with an output is active (RandR 1.5's monitors follow the lit outputs).
bool anyActiveMonitor(const xcb_randr_get_monitors_reply_t& monitors) {
  for (auto it = xcb_randr_get_monitors_monitors_iterator(&monitors); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
    if (it.data->nOutput > 0) return true;
  }
  return false;
}

}  // namespace

void noteToolkitDisplay(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  notedDisplay = display != nullptr ? display : "";
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-display" || argument == "--display") notedDisplay = argv[++i];
  }
}

const std::string& toolkitDisplay() {
  if (!notedDisplay) noteToolkitDisplay(0, nullptr);
  return *notedDisplay;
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

Answer<std::string> askWhyNothingShows() {
  xcb_connection_t* xcb = toolkitXcb();
  if (xcb == nullptr) return [] { return std::string(); };  // the driver says what is missing
  std::optional<DescriptionAsked> description;
  try {
    description = askToolkitDescription(xcb);
  } catch (const dd::DirectDrawError& error) {
    return [why = std::string(error.what())] { return why; };
  }
  // Asked with the version, before it is known: a server below RandR 1.5 refuses GetMonitors, and its
  // answer is then dropped.
  std::optional<xcb_randr_get_monitors_cookie_t> monitors;
  if (description->version) monitors = xcb_randr_get_monitors(xcb, description->connection.root(), 1);
  xcb_flush(xcb);  // sent now, not with the first wait
  return [description = *description, monitors]() -> std::string {
    try {
      toolkitDescription = takeDescription(description);
      const Connection& c = *toolkitDescription;
      bool active = false;
      if (monitors && c.randrAtLeast(1, 5)) {
        const auto reply =
            checkedReply(c.xcb, xcb_randr_get_monitors_reply, *monitors, dd::DDERR_GENERIC, "RandR: GetMonitors");
        active = anyActiveMonitor(*reply);
      } else if (monitors) {
        xcb_discard_reply(c.xcb, monitors->sequence);
      }
      if (!c.randrAtLeast(1, 2)) return {};  // the driver says what is missing
      // Without an active monitor (or without monitors at all), the outputs themselves have the last word,
      // in the driver's words: a server whose monitors say less than its outputs still starts the program.
      if (!active) findPrimaryOutput(c);
    } catch (const dd::DirectDrawError& error) {
      return error.what();
    }
    return {};
  };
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
