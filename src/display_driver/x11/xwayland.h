// Xwayland, the X server of a Wayland desktop: it cannot change the monitor's mode, so it emulates a RandR
// mode change for the one client connection that asked (only that client sees the mode, and only its
// full-screen windows of that size are scaled to the monitor), and it never resizes the screen.
#pragma once

#include <string_view>

#include <xcb/randr.h>

#include "display_driver/x11/connection.h"

namespace x11 {

// Xwayland names its outputs XWAYLAND0, XWAYLAND1, …
bool isXwaylandOutputName(std::string_view name);

// Whether `output` is one of Xwayland's.
bool isXwaylandOutput(const Connection& connection, xcb_randr_output_t output);

}  // namespace x11
