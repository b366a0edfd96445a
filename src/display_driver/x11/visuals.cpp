// Whether the toolkit's screen has a visual its widgets can draw with.
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include "display_driver/x11/base/connection.h"
#include "display_driver/x11/driver.h"

namespace x11 {

// Looks through the visuals of the toolkit's screen for a TrueColor one of depth 15 or more and
// returns an empty string when it finds one, otherwise a message for the user. Empty also comes
// back when there is no X connection to ask.
std::string whyWidgetsCannotDraw() {
  auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (app == nullptr || app->connection() == nullptr) return {};
  const int screenNumber = toolkitScreenNumber();
  xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(app->connection()));
  // Stops at the last screen if the number is too high, so the iterator still points at a screen.
  for (int i = 0; screen.rem > 1 && i < screenNumber; ++i) xcb_screen_next(&screen);
  if (screen.rem == 0) return {};
  for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem > 0; xcb_depth_next(&depth)) {
    if (depth.data->depth < 15) continue;
    for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem > 0; xcb_visualtype_next(&visual)) {
      if (visual.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return {};
    }
  }
  return "the X screen has depth " + std::to_string(screen.data->root_depth) +
         " and no TrueColor visual of 15 bits or more, which the window needs (valdoro --report works there)";
}

}  // namespace x11
