// The primary flipping chain of one back buffer, made as a test run makes it, for the driver's tests.
#pragma once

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

}  // namespace xserver
