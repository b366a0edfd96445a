// Asking RENDER for its version and for the standard ARGB32 picture format.
#include "display_driver/x11/caps_render.h"

#include <cstdlib>

#include <xcb/render.h>

namespace x11 {

namespace {

// Probes RENDER in two round trips, each query waited for before the next is sent. A missing
// extension or a failed version query leaves both flags false; a failed format query leaves only
// argb32 false. The format looked for is direct, 32 bits deep, with 8 bits each of alpha, red,
// green and blue from the top byte down.
bool isArgb32(const xcb_render_pictforminfo_t& f) {
  const xcb_render_directformat_t& d = f.direct;
  return f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && d.alpha_shift == 24 && d.alpha_mask == 0xff &&
         d.red_shift == 16 && d.red_mask == 0xff && d.green_shift == 8 && d.green_mask == 0xff &&
         d.blue_shift == 0 && d.blue_mask == 0xff;
}

}  // namespace

RenderCaps probeRender(const Connection& c) {
  RenderCaps caps;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c.xcb, &xcb_render_id);
  if (ext == nullptr || ext->present == 0) return caps;
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_render_query_version_reply_t> version(
      xcb_render_query_version_reply(c.xcb, xcb_render_query_version(c.xcb, 0, 11), &error));
  std::free(error);
  if (!version) return caps;
  // The minor number counts only under major 0, so 0.10 passes and 0.5 does not.
  caps.transforms = version->major_version > 0 || version->minor_version >= 6;
  error = nullptr;
  Reply<xcb_render_query_pict_formats_reply_t> formats(
      xcb_render_query_pict_formats_reply(c.xcb, xcb_render_query_pict_formats(c.xcb), &error));
  std::free(error);
  if (!formats) return caps;
  for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem > 0;
       xcb_render_pictforminfo_next(&it)) {
    if (isArgb32(*it.data)) caps.argb32 = true;
  }
  return caps;
}

}  // namespace x11
