// Surfaces as X drawables: BltFast is CopyArea, DrawText a RENDER composite, Flip a Present of the back
// buffer's pixmap. The back buffer has two pixmaps and moves to the other one at each flip: on a real GPU
// the server may scan the presented one out until it releases it. Their contents after a flip
// are the frame before last, which suits a caller that redraws the whole back buffer every frame.
#include "display_driver/x11/draw/surfaces.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <optional>
#include <string>
#include <utility>

#include <xcb/render.h>

#include "display_driver/x11/base/pending_reply.h"
#include "display_driver/x11/base/x_error.h"
#include "display_driver/x11/draw/present.h"
#include "display_driver/x11/draw/scaled_frames.h"

namespace x11 {

namespace {

// CompleteNotify's mode as the driver's interface names it.
dd::PresentMode presentModeOf(uint8_t mode) {
  switch (mode) {
    case XCB_PRESENT_COMPLETE_MODE_FLIP: return dd::PresentMode::Flip;
    case XCB_PRESENT_COMPLETE_MODE_SKIP: return dd::PresentMode::Skip;
    case XCB_PRESENT_COMPLETE_MODE_SUBOPTIMAL_COPY: return dd::PresentMode::SuboptimalCopy;
    default: return dd::PresentMode::Copy;
  }
}

// Longer than any refresh period: past it the server is taken to have stopped answering for the window.
constexpr int kFlipTimeoutMs = 500;

enum class Role { Front, Back, Plain };

}  // namespace

// A drawable of a surface, and the RENDER picture on it that text is composited into (made on first use).
struct Buffer {
  xcb_drawable_t drawable = XCB_NONE;
  xcb_render_picture_t picture = XCB_NONE;
  // A new pixmap starts black, filled only when something reads it or draws part of it: a copy over the
  // whole of it makes the fill (megabytes of server work just after the mode set) unneeded.
  bool unfilled = false;
};

class Surface : public dd::DirectDrawSurface7 {
 public:
  // A back buffer has two pixmaps, `second` being the other one; the rest have one drawable. New pixmaps
  // are `black` until drawn.
  Surface(std::shared_ptr<SurfaceContext> context, Role role, xcb_drawable_t drawable, xcb_visualid_t visual,
          int32_t width, int32_t height, xcb_pixmap_t second = XCB_NONE, bool black = false)
      : context_(std::move(context)), role_(role),
        buffers_{Buffer{drawable, XCB_NONE, black}, Buffer{second, XCB_NONE, black && second != XCB_NONE}},
        visual_(visual), width_(width), height_(height), generation_(context_->generation()) {
    context_->add(this);
  }

  ~Surface() override {
    context_->remove(this);
    presenter_.reset();
    if (!context_->open()) return;
    xcb_connection_t* c = context_->drawing().xcb();
    for (const Buffer& b : buffers_) {
      if (b.picture != XCB_NONE) xcb_render_free_picture(c, b.picture);
      if (role_ != Role::Front && b.drawable != XCB_NONE) xcb_free_pixmap(c, b.drawable);
    }
    xcb_flush(c);
  }

  // The drawing connection closes: what it held goes with it.
  void forgetServerResources() {
    presenter_.reset();
    if (scaled_) scaled_->forgetServerResources();
    buffers_ = {};
  }

  // Front and back share the presenter: the front presents, the back waits until its next pixmap is released.
  void attach(dd::SurfaceRef back, std::shared_ptr<Presenter> presenter) {
    back_ = std::move(back);
    presenter_ = presenter;
    static_cast<Surface*>(back_.get())->presenter_ = std::move(presenter);
  }
  void restore() { generation_ = context_->generation(); }
  // The front's frames are presented scaled to its window's size from now on.
  void scaleToWindow() {
    scaled_ = std::make_unique<ScaledFrames>(context_->drawing(), buffers_[0].drawable, width_, height_);
  }

  dd::SurfaceRef GetAttachedSurface(const dd::DDSCAPS2& caps) override {
    if (role_ == Role::Front && back_ && (caps.lCaps & dd::DDSCAPS_BACKBUFFER) != 0) return back_;
    throw dd::DirectDrawError(dd::DDERR_NOTFOUND, "GetAttachedSurface: no attached surface with caps " +
                                                      std::to_string(caps.lCaps));
  }

  void GetSurfaceDesc(dd::DDSURFACEDESC2& desc) override {
    const PixelLayout& layout = context_->layout();
    desc = dd::DDSURFACEDESC2{};
    desc.lFlags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT | dd::DDSD_PITCH | dd::DDSD_PIXELFORMAT;
    desc.lWidth = width_;
    desc.lHeight = height_;
    desc.lPitch = ((width_ * layout.bitsPerPixel + 31) / 32) * 4;
    desc.ddsCaps.lCaps = caps();
    if (role_ == Role::Front && back_) {
      desc.lFlags |= dd::DDSD_BACKBUFFERCOUNT;
      desc.lBackBufferCount = 1;
    }
    desc.ddpfPixelFormat.lFlags = dd::DDPF_RGB;
    desc.ddpfPixelFormat.lRGBBitCount = layout.bitsPerPixel;
    desc.ddpfPixelFormat.lRBitMask = static_cast<int32_t>(layout.redMask);
    desc.ddpfPixelFormat.lGBitMask = static_cast<int32_t>(layout.greenMask);
    desc.ddpfPixelFormat.lBBitMask = static_cast<int32_t>(layout.blueMask);
  }

  void SetFontTransparency(bool transparent) override { transparent_ = transparent; }
  void SetForeColor(int32_t colour) override { foreColour_ = static_cast<uint32_t>(colour) & 0xffffff; }

  int32_t BltFast(int32_t x, int32_t y, const dd::SurfaceRef& source, const dd::RECT& rect, int32_t) override {
    auto* from = dynamic_cast<Surface*>(source.get());
    if (from == nullptr || from->context_ != context_) {
      throw dd::DirectDrawError(dd::DDERR_INVALIDOBJECT, "BltFast: the source is not a surface of this driver");
    }
    if (lost() || from->lost()) return dd::DDERR_SURFACELOST;
    dd::RECT r = rect;
    if (r.Left == 0 && r.Top == 0 && r.Right == 0 && r.Bottom == 0) r = dd::RECT{0, 0, from->width_, from->height_};
    if (r.Left < 0 || r.Top < 0 || r.Right > from->width_ || r.Bottom > from->height_ || r.Right <= r.Left ||
        r.Bottom <= r.Top) {
      return dd::DDERR_INVALIDPARAMS;
    }
    try {
      waitUntilDrawable();
    } catch (const dd::DirectDrawError& e) {
      if (e.code() == dd::DDERR_WASSTILLDRAWING) return dd::DDERR_WASSTILLDRAWING;
      throw;
    }
    from->fill(from->current());
    Buffer& to = drawTarget();
    if (x <= 0 && y <= 0 && x + (r.Right - r.Left) >= width_ && y + (r.Bottom - r.Top) >= height_) {
      to.unfilled = false;
    } else {
      fill(to);
    }
    DrawingConnection& drawing = context_->drawing();
    xcb_copy_area(drawing.xcb(), from->current().drawable, to.drawable, drawing.gc(),
                  static_cast<int16_t>(r.Left), static_cast<int16_t>(r.Top), static_cast<int16_t>(x),
                  static_cast<int16_t>(y), static_cast<uint16_t>(r.Right - r.Left),
                  static_cast<uint16_t>(r.Bottom - r.Top));
    return dd::DD_OK;
  }

  void DrawText(int32_t x, int32_t y, const QString& text, bool atCurrentPosition) override {
    if (lost()) throw dd::DirectDrawError(dd::DDERR_SURFACELOST, "DrawText: the surface is lost");
    if (atCurrentPosition) {
      x = penX_;
      y = penY_;
    }
    waitUntilDrawable();
    fill(drawTarget());
    const int advance = context_->drawing().text().draw(picture(), x, y, text, foreColour_, transparent_);
    penX_ = x + advance;
    penY_ = y;
  }

  // Presents the back buffer's pixmap, and moves the back buffer to its other one, which is drawn into only
  // once the server has released it (with a flip it was the scanout buffer until now).
  void Flip(const dd::SurfaceRef& target, int32_t) override {
    if (role_ != Role::Front || !back_) {
      throw dd::DirectDrawError(dd::DDERR_INVALIDOBJECT, "Flip: the surface is not the front of a flipping chain");
    }
    if (target && target != back_) throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS, "Flip: the target is not in the chain");
    auto* back = static_cast<Surface*>(back_.get());
    if (lost() || back->lost()) throw dd::DirectDrawError(dd::DDERR_SURFACELOST, "Flip: the surface is lost");
    back->fill(back->drawTarget());
    const xcb_pixmap_t frame = back->current().drawable;
    presenter_->present(scaled_ ? scaled_->scaled(frame, *presenter_, kFlipTimeoutMs) : frame);
    back->current_ ^= 1U;
    presenter_->waitForCompletion(kFlipTimeoutMs);
    presenter_->waitUntilReleased(back->current().drawable, kFlipTimeoutMs);
  }

  dd::FlipStamp GetFlipStamp() override {
    if (role_ != Role::Front || !presenter_) return {};
    const Presenter::Completion last = presenter_->lastCompletion();
    return dd::FlipStamp{last.ust, last.msc, last.serial, presentModeOf(last.mode)};
  }

 private:
  bool lost() const { return generation_ != context_->generation(); }

  Buffer& current() { return buffers_[current_]; }

  // The buffer a drawing request writes into: never one the server may still read.
  Buffer& drawTarget() {
    assert(role_ != Role::Back || !presenter_->held(current().drawable));
    return current();
  }

  void fill(Buffer& b) {
    if (!b.unfilled) return;
    b.unfilled = false;
    DrawingConnection& drawing = context_->drawing();
    const xcb_rectangle_t all{0, 0, static_cast<uint16_t>(width_), static_cast<uint16_t>(height_)};
    const uint32_t black = drawing.connection().screen->black_pixel;
    xcb_change_gc(drawing.xcb(), drawing.gc(), XCB_GC_FOREGROUND, &black);
    xcb_poly_fill_rectangle(drawing.xcb(), b.drawable, drawing.gc(), 1, &all);
  }

  // A back buffer's pixmap may still be read by the server after a flip that timed out.
  void waitUntilDrawable() {
    if (role_ == Role::Back && presenter_->held(current().drawable)) {
      presenter_->waitUntilReleased(current().drawable, kFlipTimeoutMs);
    }
  }

  int32_t caps() const {
    switch (role_) {
      case Role::Front:
        return dd::DDSCAPS_PRIMARYSURFACE | dd::DDSCAPS_FRONTBUFFER |
               (back_ ? dd::DDSCAPS_FLIP | dd::DDSCAPS_COMPLEX : 0);
      case Role::Back:
        return dd::DDSCAPS_BACKBUFFER | dd::DDSCAPS_FLIP | dd::DDSCAPS_COMPLEX;
      case Role::Plain:
        break;
    }
    return dd::DDSCAPS_OFFSCREENPLAIN;
  }

  xcb_render_picture_t picture() {
    Buffer& b = current();
    if (b.picture == XCB_NONE) {
      DrawingConnection& drawing = context_->drawing();
      xcb_connection_t* c = drawing.xcb();
      const xcb_render_picture_t picture = xcb_generate_id(c);
      throwIfError(c,
                   xcb_request_check(c, xcb_render_create_picture_checked(c, picture, b.drawable,
                                                                          drawing.text().formatOf(visual_), 0,
                                                                          nullptr)),
                   dd::DDERR_GENERIC, "DrawText/RENDER: CreatePicture on drawable " + std::to_string(b.drawable));
      b.picture = picture;
    }
    return b.picture;
  }

  std::shared_ptr<SurfaceContext> context_;
  Role role_;
  std::array<Buffer, 2> buffers_;
  unsigned current_ = 0;
  xcb_visualid_t visual_;
  int32_t width_;
  int32_t height_;
  uint64_t generation_;
  dd::SurfaceRef back_;
  std::shared_ptr<Presenter> presenter_;
  std::unique_ptr<ScaledFrames> scaled_;
  bool transparent_ = false;
  uint32_t foreColour_ = 0;
  int32_t penX_ = 0;
  int32_t penY_ = 0;
};

// The pixmaps keep their size (the test mode comes back as it was), so restoring keeps them; their
// contents are whatever they hold, which callers take as undefined.
void SurfaceContext::restoreAll() {
  for (Surface* surface : surfaces_) surface->restore();
}

void SurfaceContext::close() {
  loseAll();
  for (Surface* surface : surfaces_) surface->forgetServerResources();
  surfaces_.clear();
  drawing_.reset();
}

dd::SurfaceRef createPrimarySurface(const std::shared_ptr<SurfaceContext>& context, xcb_window_t window,
                                    int32_t width, int32_t height, bool flipping, bool scaledToWindow) {
  DrawingConnection& drawing = context->drawing();
  xcb_connection_t* c = drawing.xcb();
  // Everything is asked for first, so that one round trip (the Presenter's) answers it all.
  PendingReply attributesAsked(c, xcb_get_window_attributes(c, window));
  std::optional<NewPixmap> first;
  std::optional<NewPixmap> second;
  std::shared_ptr<Presenter> presenter;
  if (flipping) {
    first.emplace(drawing, width, height);
    second.emplace(drawing, width, height);
    presenter = std::make_shared<Presenter>(drawing, window);
  }
  const auto attributes = checkedReply(c, xcb_get_window_attributes_reply, attributesAsked.take(),
                                       dd::DDERR_INVALIDOBJECT,
                                       "CreateSurface/X11: GetWindowAttributes of window " + std::to_string(window));
  auto front = std::make_shared<Surface>(context, Role::Front, window, attributes->visual, width, height);
  if (flipping) {
    first->check();
    second->check();
    const xcb_visualid_t rootVisual = drawing.connection().screen->root_visual;
    auto back = std::make_shared<Surface>(context, Role::Back, first->handOver(), rootVisual, width, height,
                                          second->handOver(), true);
    front->attach(std::move(back), std::move(presenter));
    if (scaledToWindow) front->scaleToWindow();
  }
  return front;
}

dd::SurfaceRef createOffscreenSurface(const std::shared_ptr<SurfaceContext>& context, int32_t width, int32_t height) {
  DrawingConnection& drawing = context->drawing();
  NewPixmap pixmap(drawing, width, height);
  pixmap.check();
  const xcb_pixmap_t id = pixmap.handOver();
  return std::make_shared<Surface>(context, Role::Plain, id, drawing.connection().screen->root_visual, width, height,
                                   XCB_NONE, true);
}

dd::SurfaceRef createOffscreenSurface(const std::shared_ptr<SurfaceContext>& context, const QImage& picture) {
  DrawingConnection& drawing = context->drawing();
  xcb_connection_t* c = drawing.xcb();
  const int32_t width = picture.width();
  const int32_t height = picture.height();
  // The picture first: a failed upload leaves no pixmap of the surface behind.
  const xcb_pixmap_t source = drawing.uploaded(picture);
  NewPixmap pixmap(drawing, width, height);
  pixmap.check();
  const xcb_pixmap_t id = pixmap.handOver();
  auto surface = std::make_shared<Surface>(context, Role::Plain, id, drawing.connection().screen->root_visual, width,
                                           height, XCB_NONE, false);
  // A copy in the server: the surface may be drawn into, the kept picture must stay as it was read.
  xcb_copy_area(c, source, id, drawing.gc(), 0, 0, 0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  xcb_flush(c);
  return surface;
}

}  // namespace x11
