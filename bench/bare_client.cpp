// The bare reference programs' shared pieces.
#include "bare_client.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <xcb/present.h>
#include <xcb/randr.h>

namespace bench {

namespace {

// The handler does nothing but store into this flag. volatile sig_atomic_t is the type a signal
// handler may write while the main flow reads it, so the cleanup is left to the loops that poll
// stopRequested().
volatile std::sig_atomic_t stopping = 0;
void onSignal(int) { stopping = 1; }

}  // namespace

void stopOnSignals() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

bool stopRequested() { return stopping != 0; }

xcb_connection_t* connectBare(const char* program) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  // xcb_connect() returns a connection object even on failure, so the error is asked for here, and
  // that object still has to be released.
  if (xcb_connection_has_error(c) != 0) {
    std::fprintf(stderr, "%s: no X display\n", program);
    xcb_disconnect(c);
    return nullptr;
  }
  // The replies are awaited and thrown away: asking tells the server which version this client
  // speaks before it uses the extension.
  std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
  std::free(xcb_present_query_version_reply(c, xcb_present_query_version(c, 1, 2), nullptr));
  return c;
}

xcb_gcontext_t quietGc(xcb_connection_t* c, xcb_drawable_t drawable) {
  const uint32_t noExposures = 0;
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, drawable, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  return gc;
}

void presentPixmap(xcb_connection_t* c, xcb_window_t window, xcb_pixmap_t pixmap, uint32_t serial) {
  // The serial comes back in the CompleteNotify, where a caller can match it to this frame.
  xcb_present_pixmap(c, window, pixmap, serial, XCB_NONE, XCB_NONE, 0, 0, XCB_NONE, XCB_NONE, XCB_NONE,
                     XCB_PRESENT_OPTION_NONE, 0, 0, 0, 0, nullptr);
  xcb_flush(c);
}

bool restoreOrSay(const char* program, xcb_connection_t* c, xcb_window_t root, const CrtcState& saved) {
  try {
    restore(c, root, saved);
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: the desktop mode did not come back: %s\n", program, e.what());
    return false;
  }
}

}  // namespace bench
