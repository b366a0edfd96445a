// The X connection the driver works on (the toolkit's own), its screen, and the extension checks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "display_driver/x11/base/pending_reply.h"

namespace x11 {

// Frees an xcb reply when it goes out of scope.
struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct Connection {
  xcb_connection_t* xcb = nullptr;
  xcb_screen_t* screen = nullptr;
  int screenNumber = 0;
  uint32_t randrMajor = 0;
  uint32_t randrMinor = 0;

  xcb_window_t root() const { return screen->root; }
  bool randrAtLeast(uint32_t major, uint32_t minor) const {
    return randrMajor > major || (randrMajor == major && randrMinor >= minor);
  }
};

// An open xcb connection with its screen (`screenNumber`, else the first) and RandR's version (0.0 without it).
Connection describeConnection(xcb_connection_t* xcb, int screenNumber);

// The same in two halves, so that the version's wait can bring other replies too: the screen is found
// (DirectDrawError when there is none) and the version asked, then the version taken.
struct DescriptionAsked {
  Connection connection;  // RandR's version still 0.0
  std::optional<PendingReply<xcb_randr_query_version_cookie_t>> version;  // none without RandR
};
DescriptionAsked askDescription(xcb_connection_t* xcb, int screenNumber);
Connection takeDescription(DescriptionAsked& asked);

// The display the toolkit opened, DISPLAY (the toolkit is given no -display): every private connection
// beside the toolkit's, and the mode watchdog, open the same.
std::string toolkitDisplay();
// The screen that display names (its ".N"), 0 when it names none.
int toolkitScreenNumber();

// The toolkit's X connection with RandR 1.2 or later checked; throws DirectDrawError otherwise.
Connection openToolkitConnection();

// The toolkit's connection described in the two halves of askDescription, so that the start-up check's
// queries share the version's wait: nothing without an X display. The description taken is the one
// openToolkitConnection gives from then on.
std::optional<DescriptionAsked> askToolkitDescription();
const Connection& keepToolkitDescription(DescriptionAsked& asked);

// Bits per pixel of the root window's depth, from the server's pixmap formats.
int32_t rootBitsPerPixel(const Connection& connection);

}  // namespace x11
