// The X11 driver's entry points for the rest of the program (no X header behind them): the root object,
// whose DirectDrawCreate("") gives a driver for the primary output (or a named one), and the check made once the toolkit
// runs.
#pragma once

#include <memory>
#include <string>

#include "display_driver/directdraw.h"
#include "display_driver/x11/base/answer.h"

namespace x11 {

// Its drivers use the output named `outputName` (RandR's name), or with "" the primary one.
std::shared_ptr<dd::DirectX7> makeDirectX7(const std::string& outputName = "");

// Whether the toolkit's display shows anything (an output is lit), asked on its connection once it runs.
// The answer says why nothing shows, and is empty when something does; asked early and taken later, its
// waits pass while the program does other work.
Answer<std::string> askWhyNothingShows();

// The toolkit's widgets draw through a TrueColor visual of 15 bits or more, and crash without one (on an
// 8-bit pseudo-colour screen). Says so, naming the screen's depth, where the toolkit's screen has none;
// empty where it has one, and without an X display.
std::string whyWidgetsCannotDraw();

}  // namespace x11
