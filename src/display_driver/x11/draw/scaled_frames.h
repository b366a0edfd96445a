// Frames scaled to the whole window. On Xwayland the monitor keeps its own mode while the flipping chain
// has the emulated mode's size, and the key window covers the monitor: each frame is drawn, scaled, into a
// pixmap of the window's size, and that pixmap is presented instead of the chain's. Two such pixmaps take
// turns, each drawn into only once the server has released it, as the chain's own are.
#pragma once

#include <array>
#include <cstdint>

#include <xcb/render.h>
#include <xcb/xcb.h>

namespace x11 {

class DrawingConnection;
class Presenter;

class ScaledFrames {
 public:
  // Frames of `width` by `height`, in pixmaps of the drawing connection's depth, for `window`.
  ScaledFrames(DrawingConnection& drawing, xcb_window_t window, int32_t width, int32_t height);
  ~ScaledFrames();
  ScaledFrames(const ScaledFrames&) = delete;
  ScaledFrames& operator=(const ScaledFrames&) = delete;

  // A pixmap of the window's size now that shows `frame` stretched over all of it; throws
  // DDERR_WASSTILLDRAWING when the server holds both such pixmaps for longer than `timeoutMs`.
  xcb_pixmap_t scaled(xcb_pixmap_t frame, Presenter& presenter, int timeoutMs);

  // The server's copies go with the drawing connection: nothing is freed any more.
  void forgetServerResources();

 private:
  struct Target {
    xcb_pixmap_t pixmap = XCB_NONE;
    xcb_render_picture_t picture = XCB_NONE;
  };
  struct Source {
    xcb_pixmap_t pixmap = XCB_NONE;
    xcb_render_picture_t picture = XCB_NONE;
  };

  void resize(uint16_t width, uint16_t height, Presenter& presenter, int timeoutMs);
  xcb_render_picture_t sourceOf(xcb_pixmap_t frame);
  void freeAll();

  DrawingConnection* drawing_;
  xcb_window_t window_;
  xcb_render_pictformat_t format_;
  int32_t width_;
  int32_t height_;
  uint16_t windowWidth_ = 0;
  uint16_t windowHeight_ = 0;
  std::array<Target, 2> targets_{};
  std::array<Source, 2> sources_{};  // a picture on each of the chain's two pixmaps
  unsigned next_ = 0;
};

}  // namespace x11
