// The surfaces of one driver object: the primary flipping chain (the window in front, a back buffer of two
// pixmaps behind it) and off-screen pixmaps. Every pixel stays in the X server; copies, text and flips are server requests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include <QImage>

#include "display_driver/directdraw.h"
#include "display_driver/x11/draw/pixels.h"
#include "display_driver/x11/base/private_connection.h"
#include "display_driver/x11/draw/text.h"

namespace x11 {

class Surface;
class KeyWatch;

// What outlives a driver object, for the next test run: the connection the surfaces draw and present on,
// its graphics context and texts, and the last picture uploaded from a file (a few megabytes sent again
// on every run otherwise).
class DrawingConnection {
 public:
  DrawingConnection();
  ~DrawingConnection();
  DrawingConnection(const DrawingConnection&) = delete;
  DrawingConnection& operator=(const DrawingConnection&) = delete;

  const Connection& connection() const { return own_.connection(); }
  xcb_connection_t* xcb() const { return own_.xcb(); }
  const PixelLayout& layout() const { return layout_; }
  xcb_gcontext_t gc() const { return gc_; }
  TextPainter& text();
  bool hasText() const { return text_ != nullptr; }

  // A pixmap of the server holding `picture` (in the layout, not null); the same image (the same
  // QImage::cacheKey) as last time finds the one uploaded then. It stays ours: callers copy from it.
  xcb_pixmap_t uploaded(const QImage& picture);

  // Raw key presses selected on the root for this connection while the watch lives (each run's flipping
  // chain holds it, and the next run's is made before the last one's goes); null where the server sends
  // none during a grab. The server is asked that once per connection.
  std::shared_ptr<const KeyWatch> watchKeys();

 private:
  PrivateConnection own_;
  PixelLayout layout_;
  xcb_gcontext_t gc_ = 0;
  std::unique_ptr<TextPainter> text_;
  qint64 pictureKey_ = 0;
  xcb_pixmap_t picture_ = XCB_NONE;
  std::optional<uint8_t> keysOpcode_;  // rawKeysOpcode, once asked
  std::weak_ptr<const KeyWatch> keys_;
};

// The root object's drawing connection, opened on first use and again after it has broken.
class DrawingKeeper {
 public:
  std::shared_ptr<DrawingConnection> get();

 private:
  std::shared_ptr<DrawingConnection> kept_;
};

// What a driver's surfaces share: they draw and present on one connection, so their requests reach the
// server in the order they were made. The surfaces keep it alive after the driver has gone.
class SurfaceContext {
 public:
  explicit SurfaceContext(std::shared_ptr<DrawingConnection> drawing) : drawing_(std::move(drawing)) {}
  SurfaceContext(const SurfaceContext&) = delete;
  SurfaceContext& operator=(const SurfaceContext&) = delete;

  const Connection& connection() const { return drawing_->connection(); }
  xcb_connection_t* xcb() const { return drawing_->xcb(); }
  const PixelLayout& layout() const { return drawing_->layout(); }
  xcb_gcontext_t gc() const { return drawing_->gc(); }
  TextPainter& text() { return drawing_->text(); }
  DrawingConnection& drawing() { return *drawing_; }

  // From now on every surface reports lost, until `restoreAll`.
  void loseAll() { ++generation_; }
  void restoreAll();
  uint64_t generation() const { return generation_; }

  // Since when every key goes to the window the surfaces show in, as the driver's cooperative level says
  // (see Presenter::waitForCompletion); the driver that set the question takes it back when it goes.
  void askKeysToWindow(std::function<std::optional<xcb_timestamp_t>()> since) { keysToWindow_ = std::move(since); }
  std::optional<xcb_timestamp_t> keysToWindow() const { return keysToWindow_ ? keysToWindow_() : std::nullopt; }

  void add(Surface* surface) { surfaces_.insert(surface); }
  void remove(Surface* surface) { surfaces_.erase(surface); }

 private:
  std::shared_ptr<DrawingConnection> drawing_;
  uint64_t generation_ = 0;
  std::function<std::optional<xcb_timestamp_t>()> keysToWindow_;
  std::set<Surface*> surfaces_;
};

// The primary surface in `window`, `width` by `height`, and behind it a back buffer when `flipping`.
dd::SurfaceRef createPrimarySurface(const std::shared_ptr<SurfaceContext>& context, xcb_window_t window,
                                    int32_t width, int32_t height, bool flipping);

// An off-screen surface; filled with `picture` (in the context's layout, of the same size) unless it is null.
dd::SurfaceRef createOffscreenSurface(const std::shared_ptr<SurfaceContext>& context, int32_t width, int32_t height,
                                      const QImage& picture);

}  // namespace x11
