// The surfaces a test run makes, made the same way for the driver's tests: the primary flipping chain of
// one back buffer, and an off-screen surface filled from a picture file.
#pragma once

#include <QString>

#include "display_driver/directdraw.h"

namespace xserver {

struct FlippingChain {
  dd::SurfaceRef primary;
  dd::SurfaceRef back;
};

inline FlippingChain createFlippingChain(dd::DirectDraw7& display) {
  dd::DDSURFACEDESC2 desc;
  desc.lFlags = dd::DDSD_CAPS | dd::DDSD_BACKBUFFERCOUNT;
  desc.ddsCaps.lCaps = dd::DDSCAPS_PRIMARYSURFACE | dd::DDSCAPS_FLIP | dd::DDSCAPS_COMPLEX;
  desc.lBackBufferCount = 1;
  FlippingChain chain;
  chain.primary = display.CreateSurface(desc);
  dd::DDSCAPS2 caps;
  caps.lCaps = dd::DDSCAPS_BACKBUFFER;
  chain.back = chain.primary->GetAttachedSurface(caps);
  return chain;
}

inline dd::SurfaceRef createPictureSurface(dd::DirectDraw7& display, const QString& path, int32_t width,
                                           int32_t height) {
  dd::DDSURFACEDESC2 desc;
  desc.lFlags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT;
  desc.ddsCaps.lCaps = dd::DDSCAPS_OFFSCREENPLAIN;
  desc.lWidth = width;
  desc.lHeight = height;
  return display.CreateSurfaceFromFile(path, desc);
}

}  // namespace xserver
