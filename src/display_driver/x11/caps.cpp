// The capability probes put together: each finding of the display becomes a DirectDraw bit or figure.
#include "display_driver/x11/caps.h"

#include <xcb/dri2.h>
#include <xcb/dri3.h>
#include <xcb/present.h>
#include <xcb/xv.h>

#include "display_driver/x11/caps_gpu.h"
#include "display_driver/x11/caps_render.h"
#include "display_driver/x11/caps_screen.h"
#include "display_driver/x11/caps_xv.h"

namespace x11 {

CapsFindings probeFindings(const Connection& connection, const PrimaryOutput& output) {
  CapsFindings f;
  // The toolkit never looks these extensions up: all four are asked for now, and answered by the first wait
  // below, instead of one wait each when their probes come.
  for (xcb_extension_t* extension : {&xcb_dri3_id, &xcb_dri2_id, &xcb_present_id, &xcb_xv_id}) {
    xcb_prefetch_extension_data(connection.xcb, extension);
  }
  const ScreenFigures screen = screenFigures(connection, output);
  f.gammaRampSize = screen.gammaRampSize;
  f.maxScreenWidth = screen.maxScreenWidth;
  f.currentWidth = screen.currentWidth;
  const RenderCaps render = probeRender(connection);
  f.renderArgb32 = render.argb32;
  f.renderTransforms = render.transforms;
  // Asked before the DRI probes, answered with them; nothing between throws, so the answer is always taken.
  const xcb_query_extension_cookie_t vendor = askVendorDirectRendering(connection);
  const std::optional<DeviceNumbers> device = findGpuDevice(connection);
  const bool vendorRendering = hasVendorDirectRendering(connection, vendor);
  f.gpuDevice = device.has_value() || vendorRendering;
  f.presentAsync = presentsAsync(connection, output);
  if (device) {
    const VideoMemory memory = readVideoMemory("/sys", *device);
    f.vramTotal = memory.total;
    f.vramFree = memory.free;
  }
  f.fourCCCount = countDistinctFourCC(xvImageFormatIds(connection));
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
