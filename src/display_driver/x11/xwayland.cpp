// Recognising Xwayland by its outputs' names.
#include "display_driver/x11/xwayland.h"

#include "display_driver/x11/x_error.h"

namespace x11 {

// Tells Xwayland's outputs by the start of their name, which is asked of the server; an output
// that gives no answer counts as not Xwayland's.
bool isXwaylandOutputName(std::string_view name) { return name.starts_with("XWAYLAND"); }

bool isXwaylandOutput(const Connection& c, xcb_randr_output_t output) {
  auto info = optionalReply(c.xcb, xcb_randr_get_output_info_reply,
                            xcb_randr_get_output_info(c.xcb, output, XCB_CURRENT_TIME));
  if (!info) return false;
  const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get()));
  // The name in the reply has no ending zero, so its length must be passed.
  return isXwaylandOutputName(std::string_view(name, static_cast<size_t>(info->name_len)));
}

}  // namespace x11
