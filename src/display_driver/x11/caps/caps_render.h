// What RENDER offers the screen: alpha-blended composites and picture transforms.
#pragma once

#include "display_driver/x11/base/answer.h"
#include "display_driver/x11/base/connection.h"

namespace x11 {

struct RenderCaps {
  bool argb32 = false;      // a 32-bit picture format with 8-bit alpha: alpha-blended copies
  bool transforms = false;  // RENDER 0.6 or later: rotated and scaled copies
};

// Both false without RENDER.
Answer<RenderCaps> askRender(const Connection& connection);

}  // namespace x11
