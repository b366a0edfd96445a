// Xwayland, the X server of a Wayland desktop: it cannot change the monitor's mode, so it emulates a RandR
// mode change for the one client connection that asked (only that client sees the mode, and only its
// full-screen windows of that size are scaled to the monitor), and it never resizes the screen.
#pragma once

#include <string_view>

namespace x11 {

// Xwayland names its outputs XWAYLAND0, XWAYLAND1, …
bool isXwaylandOutputName(std::string_view name);

}  // namespace x11
