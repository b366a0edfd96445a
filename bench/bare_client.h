// What the bare xcb reference programs share: stopping on SIGTERM or SIGINT, the connection with the
// extensions they use, a frame's PresentPixmap, and the desktop's mode put back on the way out.
#pragma once

#include <xcb/xcb.h>

#include "randr_mode.h"

namespace bench {

// Makes SIGTERM and SIGINT set the flag stopRequested() reads.
void stopOnSignals();
bool stopRequested();

// The display's connection with RandR and Present asked for; nullptr (said on stderr as `program`) without one.
xcb_connection_t* connectBare(const char* program);

// A GC for copies and fills that sends no GraphicsExpose events.
xcb_gcontext_t quietGc(xcb_connection_t* c, xcb_drawable_t drawable);

// Presents the whole pixmap at the next refresh and flushes.
void presentPixmap(xcb_connection_t* c, xcb_window_t window, xcb_pixmap_t pixmap, uint32_t serial);

// Puts the saved configuration back; false (said on stderr as `program`) when it did not come back.
bool restoreOrSay(const char* program, xcb_connection_t* c, xcb_window_t root, const CrtcState& saved);

}  // namespace bench
