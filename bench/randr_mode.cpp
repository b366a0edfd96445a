// The reference programs' RandR mode switch: grow the screen, set the CRTC, shrink the screen.
#include "randr_mode.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace bench {

namespace {

// Switches the primary output's CRTC to another mode and back while keeping the X screen large
// enough for both. showMode goes through transition, which waits for the server after each step;
// restoreShown sends the growing and the CRTC request together and checks them afterwards.
// CrtcState carries the configuration between calls, with the timestamp that ties a CRTC request
// to the configuration it was based on. Refused requests and absent replies surface as
// std::runtime_error.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Takes ownership of a reply that xcb allocated with malloc, hence the std::free deleter. The
// callers pass no error pointer, so a failed request shows up only as null and the exception can
// name just the request.
template <class T>
Reply<T> reply(T* r, const char* what) {
  if (r == nullptr) throw std::runtime_error(std::string("RandR: ") + what + " failed");
  return Reply<T>(r, &std::free);
}

void setScreen(xcb_connection_t* c, xcb_window_t root, uint16_t w, uint16_t h, uint32_t mmw, uint32_t mmh) {
  // Checking the request waits for the server, so the new size is in force before the caller sends
  // what depends on it.
  if (xcb_generic_error_t* e = xcb_request_check(c, xcb_randr_set_screen_size_checked(c, root, w, h, mmw, mmh))) {
    const int code = e->error_code;
    std::free(e);
    throw std::runtime_error("RandR: SetScreenSize " + std::to_string(w) + "x" + std::to_string(h) +
                             " failed (X error " + std::to_string(code) + ")");
  }
}

// SetCrtcConfig can fail in two ways: an X error leaves no reply, while a refusal, such as for an
// outdated configuration timestamp, arrives as a status in a normal reply.
void checkSetCrtc(xcb_connection_t* c, xcb_randr_set_crtc_config_cookie_t cookie) {
  auto done = reply(xcb_randr_set_crtc_config_reply(c, cookie, nullptr), "SetCrtcConfig");
  if (done->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
    throw std::runtime_error("RandR: SetCrtcConfig status " + std::to_string(done->status));
  }
}

// Only queues the request; the caller must collect the cookie through checkSetCrtc or discard its
// reply. The mode is separate from `s`, so a new mode can be set with the old position, rotation
// and outputs.
xcb_randr_set_crtc_config_cookie_t sendSetCrtc(xcb_connection_t* c, const CrtcState& s, xcb_randr_mode_t mode,
                                               xcb_timestamp_t configTimestamp) {
  return xcb_randr_set_crtc_config(c, s.crtc, XCB_CURRENT_TIME, configTimestamp, s.x, s.y, mode, s.rotation,
                                   static_cast<uint32_t>(s.outputs.size()), s.outputs.data());
}

xcb_timestamp_t configTimestamp(xcb_connection_t* c, xcb_window_t root) {
  return reply(xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root),
                                                            nullptr),
               "GetScreenResourcesCurrent")
      ->config_timestamp;
}

// Sets the CRTC to `mode` and returns the configuration timestamp it was set with.
xcb_timestamp_t setCrtc(xcb_connection_t* c, xcb_window_t root, const CrtcState& s, xcb_randr_mode_t mode) {
  // Read immediately before the change, because the server refuses a CRTC request whose
  // configuration timestamp is not the current one.
  const xcb_timestamp_t timestamp = configTimestamp(c, root);
  checkSetCrtc(c, sendSetCrtc(c, s, mode, timestamp));
  return timestamp;
}

// The screen's size while the CRTC changes: large enough for the old mode and the new one.
struct Grown {
  uint16_t width, height;
  uint32_t mmWidth, mmHeight;
  bool needed;
};
Grown grownScreen(const CrtcState& now, uint16_t w, uint16_t h) {
  const uint16_t gw = std::max(now.screenWidth, w);
  const uint16_t gh = std::max(now.screenHeight, h);
  // Millimetres grow with the pixels to keep the density: 1080 rows on 286 mm grown to 1440 become
  // 286 * 1440 / 1080 = 381 mm. The lower bound of 1 avoids dividing by a zero size.
  return {gw, gh, now.mmWidth * gw / std::max<uint16_t>(now.screenWidth, 1),
          now.mmHeight * gh / std::max<uint16_t>(now.screenHeight, 1), gw != now.screenWidth || gh != now.screenHeight};
}

// The order matters because RandR rejects a CRTC that reaches outside the screen, and a screen too
// small for an active CRTC. From 1280x720 to 1920x1080 only the first resize happens; in the other
// direction only the last one does.
xcb_timestamp_t transition(xcb_connection_t* c, xcb_window_t root, const CrtcState& now, xcb_randr_mode_t mode,
                           uint16_t w, uint16_t h, uint32_t mmw, uint32_t mmh) {
  const Grown grown = grownScreen(now, w, h);
  if (grown.needed) setScreen(c, root, grown.width, grown.height, grown.mmWidth, grown.mmHeight);
  const xcb_timestamp_t configTimestamp = setCrtc(c, root, now, mode);
  if (grown.width != w || grown.height != h) setScreen(c, root, w, h, mmw, mmh);
  return configTimestamp;
}

}  // namespace

CrtcState readPrimary(xcb_connection_t* c, xcb_window_t root) {
  auto primary = reply(xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, root), nullptr),
                       "GetOutputPrimary");
  auto output = reply(xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, primary->output, 0), nullptr),
                      "GetOutputInfo");
  if (output->crtc == XCB_NONE) throw std::runtime_error("RandR: the primary output has no CRTC");
  auto crtc = reply(xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, output->crtc, 0), nullptr),
                    "GetCrtcInfo");
  // The root's geometry is asked of the server, so it reflects resizes made since the connection
  // was opened.
  auto geometry = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr), "GetGeometry");
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  CrtcState s;
  s.crtc = output->crtc;
  s.output = primary->output;
  s.mode = crtc->mode;
  s.x = crtc->x;
  s.y = crtc->y;
  s.rotation = crtc->rotation;
  const xcb_randr_output_t* outputs = xcb_randr_get_crtc_info_outputs(crtc.get());
  // The list lies inside the CRTC reply, so it is copied before that reply is freed on return.
  s.outputs.assign(outputs, outputs + xcb_randr_get_crtc_info_outputs_length(crtc.get()));
  s.screenWidth = geometry->width;
  s.screenHeight = geometry->height;
  s.mmWidth = screen->width_in_millimeters;
  s.mmHeight = screen->height_in_millimeters;
  return s;
}

xcb_randr_mode_t findMode(xcb_connection_t* c, xcb_window_t root, xcb_randr_output_t output, int width, int height) {
  auto res = reply(xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root),
                                                                nullptr),
                   "GetScreenResourcesCurrent");
  auto info = reply(xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, 0), nullptr),
                    "GetOutputInfo");
  const xcb_randr_mode_t* ids = xcb_randr_get_output_info_modes(info.get());
  const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(res.get());
  const int modeCount = xcb_randr_get_screen_resources_current_modes_length(res.get());
  // The outer loop follows the output's own list, so among several modes of the same size the one
  // that output lists first wins, whatever the order of the screen's modes.
  for (int i = 0; i < xcb_randr_get_output_info_modes_length(info.get()); ++i) {
    for (int j = 0; j < modeCount; ++j) {
      if (modes[j].id == ids[i] && modes[j].width == width && modes[j].height == height) return ids[i];
    }
  }
  return 0;
}

CrtcState showMode(xcb_connection_t* c, xcb_window_t root, const CrtcState& from, xcb_randr_mode_t mode, int width,
                   int height) {
  // Works on a copy, so `from` stays usable as the saved state for a later restore.
  CrtcState shown = from;
  shown.mode = mode;
  shown.screenWidth = static_cast<uint16_t>(width);
  shown.screenHeight = static_cast<uint16_t>(height);
  shown.mmWidth = from.mmWidth * shown.screenWidth / std::max<uint16_t>(from.screenWidth, 1);
  shown.mmHeight = from.mmHeight * shown.screenHeight / std::max<uint16_t>(from.screenHeight, 1);
  shown.configTimestamp =
      transition(c, root, from, mode, shown.screenWidth, shown.screenHeight, shown.mmWidth, shown.mmHeight);
  return shown;
}

void restore(xcb_connection_t* c, xcb_window_t root, const CrtcState& saved) {
  CrtcState now = readPrimary(c, root);
  // readPrimary leaves this field at 0, and restoreShown sends it with the CRTC request.
  now.configTimestamp = configTimestamp(c, root);
  restoreShown(c, root, now, saved);
}

void restoreShown(xcb_connection_t* c, xcb_window_t root, const CrtcState& shown, const CrtcState& saved) {
  const Grown grown = grownScreen(shown, saved.screenWidth, saved.screenHeight);
  xcb_void_cookie_t grow{};
  if (grown.needed) {
    grow = xcb_randr_set_screen_size_checked(c, root, grown.width, grown.height, grown.mmWidth, grown.mmHeight);
  }
  // The CRTC values come from `saved` but the timestamp from `shown`, as the request must refer to
  // the configuration now in force.
  const auto set = sendSetCrtc(c, saved, saved.mode, shown.configTimestamp);
  xcb_flush(c);
  if (grown.needed) {
    if (xcb_generic_error_t* e = xcb_request_check(c, grow)) {
      std::free(e);
      // The CRTC request is already on its way, so its reply is collected and dropped before
      // throwing; otherwise it would stay queued in the connection.
      std::free(xcb_randr_set_crtc_config_reply(c, set, nullptr));
      throw std::runtime_error("RandR: SetScreenSize failed");
    }
  }
  checkSetCrtc(c, set);
  // Shrinking waits until the CRTC change is confirmed, since the larger mode may still be active
  // before that.
  if (grown.width != saved.screenWidth || grown.height != saved.screenHeight) {
    setScreen(c, root, saved.screenWidth, saved.screenHeight, saved.mmWidth, saved.mmHeight);
  }
}

}  // namespace bench
