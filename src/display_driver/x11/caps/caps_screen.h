// What the screen itself offers through RandR and Present: gamma ramps, width limits, async flips.
#pragma once

#include <cstdint>

#include "display_driver/x11/base/answer.h"
#include "display_driver/x11/base/connection.h"
#include "display_driver/x11/modes/modes.h"

namespace x11 {

// What RandR says of the screen: the entries in the gamma ramp of the output's CRTC (0
// without a CRTC or a ramp), the widest screen the server allows (its screen size range), and the
// output's current width (its CRTC's, or the screen's when the output is not lit). RandR itself is
// required, so a query it refuses throws DirectDrawError; Present is optional.
struct ScreenFigures {
  uint32_t gammaRampSize = 0;
  uint32_t maxScreenWidth = 0;
  uint32_t currentWidth = 0;
};
Answer<ScreenFigures> askScreenFigures(const Connection& connection, const PrimaryOutput& output);

// Whether Present can flip the output's CRTC (the screen's, when not lit) without waiting for vblank;
// false without Present or when it refuses the query.
Answer<bool> askPresentsAsync(const Connection& connection, const PrimaryOutput& output);

}  // namespace x11
