// The capability probes: what the X server and the GPU behind the screen offer, and what we do in software.
#pragma once

#include "display_driver/directdraw.h"
#include "display_driver/x11/connection.h"
#include "display_driver/x11/modes.h"

namespace x11 {

// Fills the hardware and software records; a missing extension clears a bit, it does not fail.
void probeCaps(const Connection& connection, const PrimaryOutput& output, dd::DDCAPS& hardware, dd::DDCAPS& software);

}  // namespace x11
