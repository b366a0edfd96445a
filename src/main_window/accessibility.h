// What assistive technology (a screen reader through AT-SPI) is told about the main window beyond what the
// toolkit tells of its controls.
#pragma once

namespace accessibility {

// Installs, once, the main window's accessible interfaces: frmMain a frame (a window with a title bar),
// where the toolkit calls a top-level widget that is neither dialog nor main window a client area; a list
// in a titled frame labelled by that frame.
void install();

}  // namespace accessibility
