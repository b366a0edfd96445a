// What the screen itself offers through RandR and Present: gamma ramps, width limits, async flips.
#pragma once

#include <cstdint>

#include "display_driver/x11/connection.h"
#include "display_driver/x11/modes.h"

namespace x11 {

// The RandR queries throw DirectDrawError when the server refuses them (RandR itself is required);
// Present is optional.

// Entries in the gamma ramp of the output's CRTC; 0 without a CRTC or a ramp.
uint32_t gammaRampSize(const Connection& connection, const PrimaryOutput& output);

// The widest screen the server allows (RandR screen size range).
uint32_t maxScreenWidth(const Connection& connection);

// The output's current width: its CRTC's, or the screen's when the output is not lit.
uint32_t currentWidth(const Connection& connection, const PrimaryOutput& output);

// Whether Present can flip the output's CRTC (the screen's, when not lit) without waiting for vblank;
// false without Present or when it refuses the query.
bool presentsAsync(const Connection& connection, const PrimaryOutput& output);

}  // namespace x11
