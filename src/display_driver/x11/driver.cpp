// The DirectDraw7 driver object on X11: each call is carried out by the file of its concern.
#include "display_driver/x11/driver.h"

#include "display_driver/x11/caps.h"
#include "display_driver/x11/connection.h"
#include "display_driver/x11/modes.h"

namespace x11 {

namespace {

// The mode list of one GetDisplayModesEnum: sizes fixed when it was made, all at the root's bit depth.
class EnumModes : public dd::DirectDrawEnumModes {
 public:
  EnumModes(std::vector<ModeSize> sizes, int32_t bitsPerPixel) : sizes_(std::move(sizes)), bpp_(bitsPerPixel) {}

  int32_t GetCount() override { return static_cast<int32_t>(sizes_.size()); }

  void GetItem(int32_t i, dd::DDSURFACEDESC2& desc) override {
    if (i < 1 || i > GetCount()) {
      throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS, "GetItem: mode " + std::to_string(i) + " of " +
                                                             std::to_string(GetCount()) + " does not exist");
    }
    const ModeSize& size = sizes_[static_cast<size_t>(i - 1)];
    desc = dd::DDSURFACEDESC2{};
    desc.lFlags = dd::DDSD_WIDTH | dd::DDSD_HEIGHT | dd::DDSD_PIXELFORMAT;
    desc.lWidth = size.width;
    desc.lHeight = size.height;
    desc.ddpfPixelFormat.lRGBBitCount = bpp_;
  }

 private:
  std::vector<ModeSize> sizes_;
  int32_t bpp_;
};

class Driver : public dd::DirectDraw7 {
 public:
  Driver() : connection_(openToolkitConnection()), output_(findPrimaryOutput(connection_)) {}

  void SetCooperativeLevel(dd::WindowHandle window, int32_t flags) override {
    if (flags != dd::DDSCL_NORMAL) {
      throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS, "SetCooperativeLevel: flags " + std::to_string(flags) +
                                                             " are not supported");
    }
    if (window == 0) throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS, "SetCooperativeLevel: no window");
    window_ = window;
  }

  std::shared_ptr<dd::DirectDrawEnumModes> GetDisplayModesEnum(int32_t flags, dd::DDSURFACEDESC2&) override {
    if (flags != 0) {
      throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS, "GetDisplayModesEnum: flags " + std::to_string(flags) +
                                                             " are not supported");
    }
    return std::make_shared<EnumModes>(listModeSizes(connection_, output_), rootBitsPerPixel(connection_));
  }

  void GetCaps(dd::DDCAPS& hardware, dd::DDCAPS& software) override {
    probeCaps(connection_, output_, hardware, software);
  }

  void SetDisplayMode(int32_t, int32_t, int32_t, int32_t, int32_t) override { unsupported("SetDisplayMode"); }
  dd::SurfaceRef CreateSurface(dd::DDSURFACEDESC2&) override { unsupported("CreateSurface"); }
  dd::SurfaceRef CreateSurfaceFromFile(const QString&, dd::DDSURFACEDESC2&) override {
    unsupported("CreateSurfaceFromFile");
  }
  int32_t TestCooperativeLevel() override { unsupported("TestCooperativeLevel"); }
  void RestoreAllSurfaces() override { unsupported("RestoreAllSurfaces"); }
  void RestoreDisplayMode() override { unsupported("RestoreDisplayMode"); }

 private:
  [[noreturn]] static void unsupported(const char* call) {
    throw dd::DirectDrawError(dd::DDERR_UNSUPPORTED, std::string(call) + ": not available on X11 yet");
  }

  Connection connection_;
  PrimaryOutput output_;
  dd::WindowHandle window_ = 0;
};

class Root : public dd::DirectX7 {
 public:
  std::shared_ptr<dd::DirectDraw7> DirectDrawCreate(const QString& guid) override {
    if (!guid.isEmpty()) {
      throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS,
                                "DirectDrawCreate: only the primary display (\"\") is available, not \"" +
                                    guid.toStdString() + "\"");
    }
    return std::make_shared<Driver>();
  }
};

}  // namespace

std::shared_ptr<dd::DirectX7> makeDirectX7() { return std::make_shared<Root>(); }

}  // namespace x11
