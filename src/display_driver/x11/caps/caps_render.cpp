// Asking RENDER for its version and for the standard ARGB32 picture format.
#include "display_driver/x11/caps/caps_render.h"

#include <xcb/render.h>

#include "display_driver/x11/base/pending_reply.h"
#include "display_driver/x11/base/render_format.h"
#include "display_driver/x11/base/x_error.h"

namespace x11 {

// Sends both RENDER queries at once and hands back a callable that waits for their replies, so the
// wait can be shared with other probes. The callable keeps the connection by reference, so the
// connection must outlive it.
Answer<RenderCaps> askRender(const Connection& c) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c.xcb, &xcb_render_id);
  if (ext == nullptr || ext->present == 0) return [] { return RenderCaps{}; };
  return answerOf([&c, versionAsked = PendingReply(c.xcb, xcb_render_query_version(c.xcb, 0, 11)),
                    formatsAsked = PendingReply(c.xcb, xcb_render_query_pict_formats(c.xcb))]() mutable {
    RenderCaps caps;
    const auto version = optionalReply(c.xcb, xcb_render_query_version_reply, versionAsked.take());
    const auto formats = optionalReply(c.xcb, xcb_render_query_pict_formats_reply, formatsAsked.take());
    if (!version) return caps;
    // The minor number decides only while the major is 0: 0.5 gives false, 0.6 and 1.0 give true.
    caps.transforms = version->major_version > 0 || version->minor_version >= 6;
    // Without the formats, transforms keeps what the version gave and argb32 stays false.
    if (!formats) return caps;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem > 0;
         xcb_render_pictforminfo_next(&it)) {
      if (isArgb32(*it.data)) caps.argb32 = true;
    }
    return caps;
  });
}

}  // namespace x11
