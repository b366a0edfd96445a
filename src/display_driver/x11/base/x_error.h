// Naming X errors and the requests that caused them, and turning replies that failed into DirectDrawErrors.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>

#include <xcb/xcb.h>

#include "display_driver/x11/base/connection.h"

namespace x11 {

// The error's protocol name: "BadMatch", "BadRRCrtc", "BadPixmap", or "error 42" for one we do not know.
std::string errorName(xcb_connection_t* xcb, const xcb_generic_error_t& error);

// The name of the request an error answers: "RRSetScreenSize", "PresentPixmap", "CopyArea", else
// "request 140.7".
std::string requestName(xcb_connection_t* xcb, const xcb_generic_error_t& error);

// "BadMatch in RRSetScreenSize": what a message shows of an X error.
std::string describeError(xcb_connection_t* xcb, const xcb_generic_error_t& error);

// Throws DirectDrawError(code, what + " failed: " + the error) when `error` is set; frees it either way.
void throwIfError(xcb_connection_t* xcb, xcb_generic_error_t* error, int32_t code, const std::string& what);

// Throws DirectDrawError(DDERR_NODIRECTDRAWHW, what + " failed: the connection to the X server is broken"):
// whatever the call, a broken connection never works again, and its one code lets a caller that goes on
// after a failed call (the frame loop) stop instead of failing the same way over and over.
[[noreturn]] void throwBroken(const std::string& what);

// Waits for a reply; on an X error (or a connection that broke) throws DirectDrawError(code, what + ...).
//   auto info = checkedReply(c.xcb, xcb_randr_get_crtc_info_reply, cookie, DDERR_GENERIC, "RandR: GetCrtcInfo");
template <class ReplyFunction, class Cookie>
auto checkedReply(xcb_connection_t* xcb, ReplyFunction replyFunction, Cookie cookie, int32_t code,
                  const std::string& what) {
  xcb_generic_error_t* error = nullptr;
  auto* reply = replyFunction(xcb, cookie, &error);
  Reply<std::remove_pointer_t<decltype(reply)>> held(reply);
  if (!held) {
    throwIfError(xcb, error, code, what);
    throwBroken(what);
  }
  std::free(error);
  return held;
}

// Waits for a reply where a failure only means "not there": the reply, or null with the error dropped.
template <class ReplyFunction, class Cookie>
auto optionalReply(xcb_connection_t* xcb, ReplyFunction replyFunction, Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  auto* reply = replyFunction(xcb, cookie, &error);
  std::free(error);
  return Reply<std::remove_pointer_t<decltype(reply)>>(reply);
}

}  // namespace x11
