// Recognising RENDER's standard ARGB32 picture format (8 bits each, alpha on top).
#pragma once

#include <xcb/render.h>

namespace x11 {

inline bool isArgb32(const xcb_render_pictforminfo_t& f) {
  const xcb_render_directformat_t& d = f.direct;
  return f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && d.alpha_shift == 24 && d.alpha_mask == 0xff &&
         d.red_shift == 16 && d.red_mask == 0xff && d.green_shift == 8 && d.green_mask == 0xff &&
         d.blue_shift == 0 && d.blue_mask == 0xff;
}

}  // namespace x11
