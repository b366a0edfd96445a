// The GPU behind the screen: whether one renders directly for it, and how much video memory it has.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "display_driver/x11/connection.h"

namespace x11 {

// A character device's numbers, as the kernel names it under /sys/dev/char/MAJOR:MINOR.
struct DeviceNumbers {
  uint32_t major = 0;
  uint32_t minor = 0;
  bool operator==(const DeviceNumbers&) const = default;
};

struct VideoMemory {
  int64_t total = 0;
  int64_t free = 0;
};

// The DRM device that renders for the screen: DRI3's device, else DRI2's; none on a server without a GPU.
std::optional<DeviceNumbers> findGpuDevice(const Connection& connection);

// Whether the server carries a vendor's own direct-rendering GLX extension (it renders without DRI), in two
// halves, so that its answer can come with other probes'.
xcb_query_extension_cookie_t askVendorDirectRendering(const Connection& connection);
bool hasVendorDirectRendering(const Connection& connection, xcb_query_extension_cookie_t asked);

// The kernel driver's VRAM counters of a device under sysfsRoot (normally "/sys"); 0 where unknown.
VideoMemory readVideoMemory(const std::filesystem::path& sysfsRoot, DeviceNumbers device);

// A sysfs counter: a non-negative decimal number and an optional line end; anything else is no value.
std::optional<int64_t> parseSysfsCount(std::string_view text);

}  // namespace x11
