// The capability probes: what the X server and the GPU behind the screen offer, and what we do in software.
#pragma once

#include <cstdint>

#include "display_driver/directdraw.h"
#include "display_driver/x11/base/connection.h"
#include "display_driver/x11/modes/modes.h"

namespace x11 {

// What the probes found on the display, before it is put into DirectDraw's bits.
struct CapsFindings {
  uint32_t gammaRampSize = 0;
  uint32_t maxScreenWidth = 0;
  uint32_t currentWidth = 0;
  bool renderArgb32 = false;
  bool renderTransforms = false;
  bool gpuDevice = false;  // a device renders directly for the screen
  bool presentAsync = false;
  int64_t vramTotal = 0;
  int64_t vramFree = 0;
  int32_t fourCCCount = 0;
};

// Asks the server and the kernel; a missing extension or a refused query of an optional one leaves its
// finding empty, a RandR query the server refuses throws DirectDrawError.
CapsFindings probeFindings(const Connection& connection, const PrimaryOutput& output);

// The hardware record from the findings, and the software record from what display_driver does itself.
void fillCaps(const CapsFindings& findings, dd::DDCAPS& hardware, dd::DDCAPS& software);

// Fills the hardware and software records; a missing extension clears a bit, it does not fail.
void probeCaps(const Connection& connection, const PrimaryOutput& output, dd::DDCAPS& hardware, dd::DDCAPS& software);

}  // namespace x11
