// The GPU behind the screen: whether one renders directly for it, and how much video memory it has.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "display_driver/x11/base/answer.h"
#include "display_driver/x11/base/connection.h"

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
// Both are asked at once; DRI2's answer is dropped when DRI3 names a device.
Answer<std::optional<DeviceNumbers>> askGpuDevice(const Connection& connection);

// Whether the server carries a vendor's own direct-rendering GLX extension (it renders without DRI).
Answer<bool> askVendorDirectRendering(const Connection& connection);

// The kernel driver's VRAM counters of a device under sysfsRoot (normally "/sys"); 0 where unknown.
VideoMemory readVideoMemory(const std::filesystem::path& sysfsRoot, DeviceNumbers device);

// A sysfs counter: a non-negative decimal number and an optional line end; anything else is no value.
std::optional<int64_t> parseSysfsCount(std::string_view text);

}  // namespace x11
