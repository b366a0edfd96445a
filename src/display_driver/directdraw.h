// The DirectDraw-shaped objects, records and codes that the windows use to reach the display.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QString>

#include "display_driver/dd_error.h"
#include "display_driver/monitor/edid.h"

namespace dd {

// Cooperative levels.
constexpr int32_t DDSCL_FULLSCREEN = 1;
constexpr int32_t DDSCL_NORMAL = 8;
constexpr int32_t DDSCL_EXCLUSIVE = 16;
constexpr int32_t DDSCL_ALLOWMODEX = 64;

// Surface description flags.
constexpr int32_t DDSD_CAPS = 1;
constexpr int32_t DDSD_HEIGHT = 2;
constexpr int32_t DDSD_WIDTH = 4;
constexpr int32_t DDSD_PITCH = 8;
constexpr int32_t DDSD_BACKBUFFERCOUNT = 32;
constexpr int32_t DDSD_PIXELFORMAT = 0x1000;

// Pixel format flags.
constexpr int32_t DDPF_RGB = 0x40;

// Surface capability bits.
constexpr int32_t DDSCAPS_BACKBUFFER = 4;
constexpr int32_t DDSCAPS_COMPLEX = 8;
constexpr int32_t DDSCAPS_FLIP = 16;
constexpr int32_t DDSCAPS_FRONTBUFFER = 32;
constexpr int32_t DDSCAPS_OFFSCREENPLAIN = 64;
constexpr int32_t DDSCAPS_PRIMARYSURFACE = 512;

// Copy and flip flags.
constexpr int32_t DDBLTFAST_WAIT = 16;
constexpr int32_t DDFLIP_WAIT = 1;

// Driver capability bits.
constexpr int32_t DDCAPS_3D = 0x1;
constexpr int32_t DDCAPS_BLTQUEUE = 0x80;
constexpr int32_t DDCAPS_BLTSTRETCH = 0x200;
constexpr int32_t DDCAPS_NOHARDWARE = 0x2000000;
constexpr int32_t DDCAPS2_CERTIFIED = 0x1;
constexpr int32_t DDCAPS2_WIDESURFACES = 0x1000;
constexpr int32_t DDCAPS2_CANCALIBRATEGAMMA = 0x100000;
constexpr int32_t DDFXCAPS_BLTALPHA = 0x1;
constexpr int32_t DDFXCAPS_BLTROTATION = 0x100;

struct DDSCAPS2 {
  int32_t lCaps = 0;
  int32_t lCaps2 = 0;
  int32_t lCaps3 = 0;
  int32_t lCaps4 = 0;
};

struct DDPIXELFORMAT {
  int32_t lFlags = 0;
  int32_t lRGBBitCount = 0;
  int32_t lRBitMask = 0;
  int32_t lGBitMask = 0;
  int32_t lBBitMask = 0;
  int32_t lRGBAlphaBitMask = 0;
};

struct DDSURFACEDESC2 {
  int32_t lFlags = 0;
  int32_t lHeight = 0;
  int32_t lWidth = 0;
  int32_t lPitch = 0;
  int32_t lBackBufferCount = 0;
  int32_t lRefreshRate = 0;
  DDSCAPS2 ddsCaps;
  DDPIXELFORMAT ddpfPixelFormat;
};

// Video memory is held in 64 bits: a card with more than 2 GiB must not wrap.
struct DDCAPS {
  int32_t lCaps = 0;
  int32_t lCaps2 = 0;
  int32_t lFXCaps = 0;
  int64_t lVidMemTotal = 0;
  int64_t lVidMemFree = 0;
  int32_t lNumFourCCCodes = 0;
};

struct RECT {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

// How a flip reached the screen, as the server's completion says: copied into the window, flipped to
// the scanout, skipped for a later one, or copied because the buffer did not suit a flip.
enum class PresentMode : uint8_t { Copy, Flip, Skip, SuboptimalCopy };

// The server's own stamps of a flip's completion: UST, its clock in microseconds, and MSC, the count of the
// output's vertical refreshes, with the flip's serial and how it was shown; all zero before the first flip
// has completed.
struct FlipStamp {
  uint64_t ust = 0;
  uint64_t msc = 0;
  uint32_t serial = 0;
  PresentMode mode = PresentMode::Copy;
  bool operator==(const FlipStamp&) const = default;
};

// What paces the flips' completions: a display device's vertical refresh, the X server's own timer (no
// device behind the screen), or a Wayland compositor (Xwayland).
enum class PresentClock { Display, Software, Compositor };

// The mode an output shows, read back from the server: its size and its refresh as the mode defines it.
struct ShownMode {
  int32_t width = 0;
  int32_t height = 0;
  double refreshHz = 0;
  bool operator==(const ShownMode&) const = default;
};

// A picture read from its file before a test run (display_driver/pictures/): the file it came from, for
// messages, and its pixels, which CreateSurfaceFromFile shows without reading the file again.
struct PictureFile {
  QString path;
  QImage image;
};

// One refresh rate of a size on the output, with what the output and its monitor say of that mode.
struct ModeRate {
  double refreshHz = 0;
  bool current = false;    // the mode the output shows now
  bool preferred = false;  // one of the output's preferred modes (RandR's)
  bool usual = false;      // the one SetDisplayMode sets for this size with refresh rate 0
  std::string monitor;     // the EDID's word on it: "declared", "in range", "out of range"; "" when it says nothing
  bool operator==(const ModeRate&) const = default;
};

// The monitor on the output: its connector, and what its EDID says.
struct MonitorInfo {
  std::string connector;              // the output's ConnectorType ("DisplayPort"); empty when not set
  std::optional<monitor::Edid> edid;  // none when the output has no EDID
  std::string manufacturer;           // the name of edid's manufacturer ID (hwdata); empty when unknown
};

// A native window handle (an X window id on X11).
using WindowHandle = uintptr_t;

class DirectDrawSurface7;
using SurfaceRef = std::shared_ptr<DirectDrawSurface7>;

class DirectDrawSurface7 {
 public:
  virtual ~DirectDrawSurface7() = default;
  virtual SurfaceRef GetAttachedSurface(const DDSCAPS2& caps) = 0;
  virtual void GetSurfaceDesc(DDSURFACEDESC2& desc) = 0;
  virtual void SetFontTransparency(bool transparent) = 0;
  virtual void SetForeColor(int32_t colour) = 0;
  virtual int32_t BltFast(int32_t x, int32_t y, const SurfaceRef& source, const RECT& sourceRect, int32_t flags) = 0;
  virtual void DrawText(int32_t x, int32_t y, const QString& text, bool atCurrentPosition) = 0;
  virtual void Flip(const SurfaceRef& target, int32_t flags) = 0;
  // The completion of the last Flip of this front surface, as the server stamped it.
  virtual FlipStamp GetFlipStamp() = 0;
};

class DirectDrawEnumModes {
 public:
  virtual ~DirectDrawEnumModes() = default;
  virtual int32_t GetCount() = 0;
  // i runs from 1 to GetCount().
  virtual void GetItem(int32_t i, DDSURFACEDESC2& desc) = 0;
  // The refresh rates (Hz) the output has at item i's size, in the server's order.
  virtual std::vector<double> GetRefreshRates(int32_t i) = 0;
  // The same rates, each with the output's and the monitor's word on its mode.
  virtual std::vector<ModeRate> GetRates(int32_t i) = 0;
};

class DirectDraw7 {
 public:
  virtual ~DirectDraw7() = default;
  virtual void SetCooperativeLevel(WindowHandle window, int32_t flags) = 0;
  virtual std::shared_ptr<DirectDrawEnumModes> GetDisplayModesEnum(int32_t flags, DDSURFACEDESC2& desc) = 0;
  virtual void GetCaps(DDCAPS& hardware, DDCAPS& software) = 0;
  // refreshRate 0 takes the size's usual mode; another picks the mode of that size nearest it (Hz).
  virtual void SetDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel, double refreshRate, int32_t flags) = 0;
  virtual SurfaceRef CreateSurface(DDSURFACEDESC2& desc) = 0;
  // A surface of the picture, scaled to the description's size when it has one.
  virtual SurfaceRef CreateSurfaceFromFile(const PictureFile& picture, DDSURFACEDESC2& desc) = 0;
  virtual int32_t TestCooperativeLevel() = 0;
  virtual void RestoreAllSurfaces() = 0;
  virtual void RestoreDisplayMode() = 0;
  // The mode the output shows now, as this driver's connection sees it.
  virtual ShownMode GetDisplayMode() = 0;
  // The name of the output whose modes this driver lists and sets (RandR's name on X11, e.g. "DP-1").
  virtual QString GetOutputName() = 0;
  // Whether a mode set is emulated for this program alone (a Wayland desktop's Xwayland): the monitor keeps
  // its own mode, and a test run's frames are scaled to the whole monitor.
  virtual bool IsModeEmulated() = 0;
  // What paces this output's flips.
  virtual PresentClock GetPresentClock() = 0;
  // The monitor on the output, as its EDID describes it.
  virtual MonitorInfo GetMonitor() = 0;
};

class DirectX7 {
 public:
  virtual ~DirectX7() = default;
  // "" names the primary display driver.
  virtual std::shared_ptr<DirectDraw7> DirectDrawCreate(const QString& guid) = 0;
};

}  // namespace dd
