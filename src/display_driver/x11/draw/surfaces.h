// The surfaces of one driver object: the primary flipping chain (the window in front, a back buffer of two
// pixmaps behind it) and off-screen pixmaps. Every pixel stays in the X server; copies, text and flips are server requests.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include <QImage>

#include "display_driver/directdraw.h"
#include "display_driver/x11/draw/drawing_connection.h"
#include "display_driver/x11/draw/pixels.h"

namespace x11 {

class Surface;

// What a driver's surfaces share: they draw and present on one connection of their own, so their requests
// reach the server in the order they were made. The surfaces keep it alive after the driver has gone.
class SurfaceContext {
 public:
  SurfaceContext() : drawing_(std::make_unique<DrawingConnection>()), layout_(drawing_->layout()) {}
  SurfaceContext(const SurfaceContext&) = delete;
  SurfaceContext& operator=(const SurfaceContext&) = delete;

  const PixelLayout& layout() const { return layout_; }
  // Only while open.
  DrawingConnection& drawing() { return *drawing_; }

  // From now on every surface reports lost, until `restoreAll`.
  void loseAll() { ++generation_; }
  void restoreAll();
  uint64_t generation() const { return generation_; }

  // Lost for good: the drawing connection closes, and with it everything of the surfaces in the server.
  void close();
  bool open() const { return drawing_ != nullptr; }

  void add(Surface* surface) { surfaces_.insert(surface); }
  void remove(Surface* surface) { surfaces_.erase(surface); }

 private:
  std::unique_ptr<DrawingConnection> drawing_;
  PixelLayout layout_;
  uint64_t generation_ = 0;
  std::set<Surface*> surfaces_;
};

// The primary surface in `window`, `width` by `height`, and behind it a back buffer when `flipping`; with
// `scaledToWindow` (a mode emulated on Xwayland, where the window covers the monitor) each flip shows the
// back buffer stretched over the whole window (`ScaledFrames`).
dd::SurfaceRef createPrimarySurface(const std::shared_ptr<SurfaceContext>& context, xcb_window_t window,
                                    int32_t width, int32_t height, bool flipping, bool scaledToWindow = false);

// An off-screen surface, `width` by `height`, black until it is drawn into.
dd::SurfaceRef createOffscreenSurface(const std::shared_ptr<SurfaceContext>& context, int32_t width, int32_t height);
// An off-screen surface of `picture`'s size holding it (`picture` in the context's layout).
dd::SurfaceRef createOffscreenSurface(const std::shared_ptr<SurfaceContext>& context, const QImage& picture);

}  // namespace x11
