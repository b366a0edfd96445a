// The clock behind the output's flips, from the capability probes' device queries.
#include "display_driver/x11/caps/present_clock.h"

#include "display_driver/x11/caps/caps_gpu.h"

namespace x11 {

namespace {

// Xwayland's flips complete when the compositor shows them; found from the output's name for now.
bool pacedByCompositor(const PrimaryOutput& output) { return output.xwayland; }

}  // namespace

dd::PresentClock presentClock(const Connection& connection, const PrimaryOutput& output) {
  if (pacedByCompositor(output)) return dd::PresentClock::Compositor;
  const Answer<std::optional<DeviceNumbers>> device = askGpuDevice(connection);
  const Answer<bool> vendor = askVendorDirectRendering(connection);
  const bool hasDevice = device().has_value();
  return hasDevice || vendor() ? dd::PresentClock::Display : dd::PresentClock::Software;
}

}  // namespace x11
