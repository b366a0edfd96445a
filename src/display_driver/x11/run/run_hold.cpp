// The run's selection and the screen saver's suspension, taken together and given back together.
#include "display_driver/x11/run/run_hold.h"

#include <cstring>
#include <string>

#include <xcb/screensaver.h>

#include "display_driver/dd_error.h"
#include "display_driver/x11/base/x_error.h"

namespace x11 {

namespace {

// One name per screen of the display, as window managers name their WM_Sn.
std::string selectionName(int screenNumber) { return "_VALDORO_TEST_RUN_S" + std::to_string(screenNumber); }

xcb_atom_t internAtom(const Connection& c, const std::string& name) {
  const auto cookie = xcb_intern_atom(c.xcb, 0, static_cast<uint16_t>(name.size()), name.c_str());
  const Reply<xcb_intern_atom_reply_t> reply(
      optionalReply(c.xcb, xcb_intern_atom_reply, cookie));
  if (!reply) throw dd::DirectDrawError(dd::DDERR_GENERIC, "SetCooperativeLevel/X11: InternAtom " + name + " failed");
  return reply->atom;
}

// The selection taken unless another client owns it; the server is grabbed between the look and the take,
// so that two runs starting together cannot both find it free.
bool takeSelection(const Connection& c, xcb_atom_t selection, xcb_window_t owner) {
  xcb_grab_server(c.xcb);
  const auto cookie = xcb_get_selection_owner(c.xcb, selection);
  const Reply<xcb_get_selection_owner_reply_t> reply(
      optionalReply(c.xcb, xcb_get_selection_owner_reply, cookie));
  const bool free = reply && reply->owner == XCB_NONE;
  if (free) xcb_set_selection_owner(c.xcb, owner, selection, XCB_CURRENT_TIME);
  xcb_ungrab_server(c.xcb);
  xcb_flush(c.xcb);
  if (!reply) throw dd::DirectDrawError(dd::DDERR_GENERIC, "SetCooperativeLevel/X11: GetSelectionOwner failed");
  return free;
}

// MIT-SCREEN-SAVER's Suspend (version 1.1) holds off the screen saver and DPMS for this client's connection.
bool suspendScreenSaver(const Connection& c) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c.xcb, &xcb_screensaver_id);
  if (extension == nullptr || extension->present == 0) return false;
  const auto cookie = xcb_screensaver_query_version(c.xcb, 1, 1);
  const Reply<xcb_screensaver_query_version_reply_t> version(
      optionalReply(c.xcb, xcb_screensaver_query_version_reply, cookie));
  if (!version || (version->server_major_version == 1 && version->server_minor_version < 1)) return false;
  xcb_screensaver_suspend(c.xcb, 1);
  xcb_flush(c.xcb);
  return true;
}

}  // namespace

RunHold::RunHold(const Connection& connection) : connection_(connection) {
  xcb_connection_t* c = connection_.xcb;
  const xcb_atom_t selection = internAtom(connection_, selectionName(connection_.screenNumber));
  owner_ = xcb_generate_id(c);
  xcb_create_window(c, 0, owner_, connection_.root(), -8, -8, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  if (!takeSelection(connection_, selection, owner_)) {
    xcb_destroy_window(c, owner_);
    xcb_flush(c);
    throw dd::DirectDrawError(dd::DDERR_EXCLUSIVEMODEALREADYSET,
                              "SetCooperativeLevel: another Valdoro test run has the display; this one leaves it alone");
  }
  suspended_ = suspendScreenSaver(connection_);
}

RunHold::~RunHold() {
  xcb_connection_t* c = connection_.xcb;
  if (suspended_) xcb_screensaver_suspend(c, 0);
  // The selection goes with its owner.
  xcb_destroy_window(c, owner_);
  xcb_flush(c);
}

}  // namespace x11
