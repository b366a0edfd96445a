// The X11 implementation of the root object: DirectDrawCreate("") gives a driver for the primary output.
#pragma once

#include <memory>

#include "display_driver/directdraw.h"

namespace x11 {

std::shared_ptr<dd::DirectX7> makeDirectX7();

}  // namespace x11
