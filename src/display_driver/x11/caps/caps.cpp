// The capability probes put together: each finding of the display becomes a DirectDraw bit or figure.
#include "display_driver/x11/caps/caps.h"

#include "display_driver/x11/caps/caps_gpu.h"
#include "display_driver/x11/caps/caps_render.h"
#include "display_driver/x11/caps/caps_screen.h"
#include "display_driver/x11/caps/caps_xv.h"

namespace x11 {

CapsFindings probeFindings(const Connection& connection, const PrimaryOutput& output) {
  // Every probe asks before any answer is taken, so that one wait brings nearly all the replies. The
  // extensions they look up were asked for when the connection was described.
  const Answer<ScreenFigures> screen = askScreenFigures(connection, output);
  const Answer<RenderCaps> render = askRender(connection);
  const Answer<bool> vendorRendering = askVendorDirectRendering(connection);
  const Answer<std::optional<DeviceNumbers>> device = askGpuDevice(connection);
  const Answer<bool> presentAsync = askPresentsAsync(connection, output);
  const Answer<std::vector<uint32_t>> fourCCs = askXvImageFormatIds(connection);

  CapsFindings f;
  const ScreenFigures figures = screen();
  f.gammaRampSize = figures.gammaRampSize;
  f.maxScreenWidth = figures.maxScreenWidth;
  f.currentWidth = figures.currentWidth;
  const RenderCaps renderCaps = render();
  f.renderArgb32 = renderCaps.argb32;
  f.renderTransforms = renderCaps.transforms;
  const bool vendor = vendorRendering();
  const std::optional<DeviceNumbers> gpu = device();
  f.gpuDevice = gpu.has_value() || vendor;
  f.presentAsync = presentAsync();
  if (gpu) {
    const VideoMemory memory = readVideoMemory("/sys", *gpu);
    f.vramTotal = memory.total;
    f.vramFree = memory.free;
  }
  f.fourCCCount = countDistinctFourCC(fourCCs());
  return f;
}

void fillCaps(const CapsFindings& f, dd::DDCAPS& hardware, dd::DDCAPS& software) {
  hardware = dd::DDCAPS{};
  if (f.gammaRampSize > 0) hardware.lCaps2 |= dd::DDCAPS2_CANCALIBRATEGAMMA;
  // DDCAPS2_CERTIFIED stays clear: Linux drivers carry no such certification.
  if (f.maxScreenWidth > f.currentWidth) hardware.lCaps2 |= dd::DDCAPS2_WIDESURFACES;
  if (f.renderArgb32) hardware.lFXCaps |= dd::DDFXCAPS_BLTALPHA;
  if (f.renderTransforms) {
    hardware.lFXCaps |= dd::DDFXCAPS_BLTROTATION;
    hardware.lCaps |= dd::DDCAPS_BLTSTRETCH;
  }
  hardware.lCaps |= f.gpuDevice ? dd::DDCAPS_3D : dd::DDCAPS_NOHARDWARE;
  if (f.presentAsync) hardware.lCaps |= dd::DDCAPS_BLTQUEUE;
  hardware.lVidMemTotal = f.vramTotal;
  hardware.lVidMemFree = f.vramFree;
  hardware.lNumFourCCCodes = f.fourCCCount;

  // Our client-side images are limited by memory alone; no alpha, rotated, 3D or queued copy is done in software.
  software = dd::DDCAPS{};
  software.lCaps2 = dd::DDCAPS2_WIDESURFACES;
}

void probeCaps(const Connection& connection, const PrimaryOutput& output, dd::DDCAPS& hardware, dd::DDCAPS& software) {
  fillCaps(probeFindings(connection, output), hardware, software);
}

}  // namespace x11
