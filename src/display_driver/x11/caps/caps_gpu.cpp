// Finding the screen's GPU through DRI3 or DRI2 and reading its video memory from sysfs.
#include "display_driver/x11/caps/caps_gpu.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <xcb/dri2.h>
#include <xcb/dri3.h>

#include "display_driver/x11/base/pending_reply.h"
#include "display_driver/x11/base/x_error.h"

namespace x11 {

namespace {

bool hasExtension(const Connection& c, xcb_extension_t* extension) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c.xcb, extension);
  return ext != nullptr && ext->present != 0;
}

std::optional<DeviceNumbers> numbersOf(const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return std::nullopt;
  return DeviceNumbers{major(st.st_rdev), minor(st.st_rdev)};
}

// The files a DRI3Open reply carries are the client's to close.
void closeFiles(xcb_connection_t* xcb, xcb_dri3_open_reply_t& reply) {
  const int* fds = xcb_dri3_open_reply_fds(xcb, &reply);
  for (int i = 0; i < reply.nfd; ++i) close(fds[i]);
}

void dropOpen(xcb_connection_t* xcb, xcb_dri3_open_cookie_t cookie) {
  if (const auto reply = optionalReply(xcb, xcb_dri3_open_reply, cookie)) closeFiles(xcb, *reply);
}

// DRI3 hands the client an open file of the screen's render device. A server without a GPU refuses to
// open a device: that only means there is none.
struct Dri3Asked {
  PendingReply<xcb_dri3_query_version_cookie_t> version;  // the version first, as the server wants it
  PendingReply<xcb_dri3_open_cookie_t, dropOpen> open;
};

std::optional<DeviceNumbers> dri3Device(const Connection& c, Dri3Asked& asked) {
  const bool versionKnown = optionalReply(c.xcb, xcb_dri3_query_version_reply, asked.version.take()) != nullptr;
  const auto reply = optionalReply(c.xcb, xcb_dri3_open_reply, asked.open.take());
  if (!reply) return std::nullopt;
  // Only the first file, after a version, is looked at.
  std::optional<DeviceNumbers> numbers;
  struct stat st {};
  if (versionKnown && reply->nfd >= 1 && fstat(xcb_dri3_open_reply_fds(c.xcb, reply.get())[0], &st) == 0) {
    numbers = numbersOf(st);
  }
  closeFiles(c.xcb, *reply);
  return numbers;
}

// DRI2 names the device file; a server without a GPU answers with an empty name.
std::optional<DeviceNumbers> dri2Device(const Connection& c, xcb_dri2_connect_cookie_t asked) {
  const auto reply = optionalReply(c.xcb, xcb_dri2_connect_reply, asked);
  if (!reply || reply->device_name_length == 0) return std::nullopt;
  const std::string path(xcb_dri2_connect_device_name(reply.get()),
                         static_cast<size_t>(xcb_dri2_connect_device_name_length(reply.get())));
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return numbersOf(st);
}

std::optional<int64_t> readCount(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parseSysfsCount(text);
}

}  // namespace

Answer<std::optional<DeviceNumbers>> askGpuDevice(const Connection& connection) {
  xcb_connection_t* xcb = connection.xcb;
  // Shared, as an answer is copied; left untaken, the replies go with the last copy.
  std::shared_ptr<Dri3Asked> dri3;
  if (hasExtension(connection, &xcb_dri3_id)) {
    dri3 = std::make_shared<Dri3Asked>(Dri3Asked{{xcb, xcb_dri3_query_version(xcb, 1, 0)},
                                                 {xcb, xcb_dri3_open(xcb, connection.root(), 0)}});
  }
  std::shared_ptr<PendingReply<xcb_dri2_connect_cookie_t>> dri2;
  if (hasExtension(connection, &xcb_dri2_id)) {
    dri2 = std::make_shared<PendingReply<xcb_dri2_connect_cookie_t>>(
        xcb, xcb_dri2_connect(xcb, connection.root(), XCB_DRI2_DRIVER_TYPE_DRI));
  }
  return [&connection, dri3, dri2]() -> std::optional<DeviceNumbers> {
    if (dri3) {
      if (auto device = dri3Device(connection, *dri3)) return device;
    }
    if (dri2) return dri2Device(connection, dri2->take());
    return std::nullopt;
  };
}

Answer<bool> askVendorDirectRendering(const Connection& connection) {
  // NVIDIA's own driver renders directly through its NV-GLX extension, not through DRI.
  const char name[] = "NV-GLX";
  return answerOf([&connection, asked = PendingReply(connection.xcb, xcb_query_extension(connection.xcb,
                                                                                         sizeof name - 1, name))]() mutable {
    const auto reply = optionalReply(connection.xcb, xcb_query_extension_reply, asked.take());
    return reply && reply->present != 0;
  });
}

VideoMemory readVideoMemory(const std::filesystem::path& sysfsRoot, DeviceNumbers device) {
  const std::filesystem::path folder = sysfsRoot / "dev" / "char" /
                                       (std::to_string(device.major) + ":" + std::to_string(device.minor)) / "device";
  const std::optional<int64_t> total = readCount(folder / "mem_info_vram_total");
  if (!total) return {};
  VideoMemory memory{*total, 0};
  const std::optional<int64_t> used = readCount(folder / "mem_info_vram_used");
  if (used && *used <= *total) memory.free = *total - *used;
  return memory;
}

std::optional<int64_t> parseSysfsCount(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace x11
