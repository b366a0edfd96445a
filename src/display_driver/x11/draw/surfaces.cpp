// Surfaces as X drawables: BltFast is CopyArea, DrawText a RENDER composite, Flip a Present of the back
// buffer's pixmap. The back buffer has two pixmaps and moves to the other one at each flip: on a real GPU
// the server may scan the presented one out until a later present completes. Their contents after a flip
// are the frame before last, which suits a caller that redraws the whole back buffer every frame.
#include "display_driver/x11/draw/surfaces.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include <xcb/render.h>
#include <xcb/xinput.h>

#include "display_driver/x11/draw/present.h"
#include "display_driver/x11/base/x_error.h"

namespace x11 {

namespace {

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
    for (const Buffer& b : buffers_) {
      if (b.picture != XCB_NONE) xcb_render_free_picture(context_->xcb(), b.picture);
      if (role_ != Role::Front && b.drawable != XCB_NONE) xcb_free_pixmap(context_->xcb(), b.drawable);
    }
    xcb_flush(context_->xcb());
  }

  // Front and back share the presenter: the front presents, the back waits until its next pixmap is released.
  void attach(dd::SurfaceRef back, std::shared_ptr<Presenter> presenter) {
    back_ = std::move(back);
    presenter_ = presenter;
    static_cast<Surface*>(back_.get())->presenter_ = std::move(presenter);
  }
  void restore() { generation_ = context_->generation(); }
  void adoptPictures(xcb_render_picture_t first, xcb_render_picture_t second) {
    buffers_[0].picture = first;
    buffers_[1].picture = second;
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
    if (x <= 0 && y <= 0 && x + (r.Right - r.Left) >= width_ && y + (r.Bottom - r.Top) >= height_) {
      current().unfilled = false;
    } else {
      fill(current());
    }
    xcb_copy_area(context_->xcb(), from->current().drawable, current().drawable, context_->gc(),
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
    fill(current());
    const int advance = context_->text().draw(picture(), x, y, text, foreColour_, transparent_);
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
    back->fill(back->current());
    presenter_->present(back->current().drawable);
    back->current_ ^= 1U;
    // A key handled meanwhile may end the run (the mode goes back, the surfaces are lost): the frame then
    // ends at once instead of waiting for a completion that no longer matters.
    presenter_->waitForCompletion(kFlipTimeoutMs, [this] { return lost(); }, context_->keysToWindow());
    if (lost()) throw dd::DirectDrawError(dd::DDERR_SURFACELOST, "Flip: the surface was lost during the flip");
    presenter_->waitUntilReleased(back->current().drawable, kFlipTimeoutMs);
  }

 private:
  bool lost() const { return generation_ != context_->generation(); }

  Buffer& current() { return buffers_[current_]; }

  void fill(Buffer& b) {
    if (!b.unfilled) return;
    b.unfilled = false;
    const xcb_rectangle_t all{0, 0, static_cast<uint16_t>(width_), static_cast<uint16_t>(height_)};
    const uint32_t black = context_->connection().screen->black_pixel;
    xcb_change_gc(context_->xcb(), context_->gc(), XCB_GC_FOREGROUND, &black);
    xcb_poly_fill_rectangle(context_->xcb(), b.drawable, context_->gc(), 1, &all);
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
      xcb_connection_t* c = context_->xcb();
      const xcb_render_picture_t picture = xcb_generate_id(c);
      throwIfError(c,
                   xcb_request_check(c, xcb_render_create_picture_checked(c, picture, b.drawable,
                                                                          context_->text().formatOf(visual_), 0,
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
  bool transparent_ = false;
  uint32_t foreColour_ = 0;
  int32_t penX_ = 0;
  int32_t penY_ = 0;
};

DrawingConnection::DrawingConnection() : own_(toolkitDisplay().c_str()), layout_(rootPixelLayout(own_.connection())) {
  xcb_prefetch_extension_data(xcb(), &xcb_input_id);  // answered by the graphics context's wait
  gc_ = xcb_generate_id(xcb());
  // No GraphicsExpose or NoExpose event for every copy.
  const uint32_t noExposures = 0;
  throwIfError(xcb(),
               xcb_request_check(xcb(), xcb_create_gc_checked(xcb(), gc_, connection().root(),
                                                              XCB_GC_GRAPHICS_EXPOSURES, &noExposures)),
               dd::DDERR_GENERIC, "CreateSurface/X11: CreateGC");
}

DrawingConnection::~DrawingConnection() {
  text_.reset();
  if (picture_ != XCB_NONE) xcb_free_pixmap(xcb(), picture_);
  xcb_free_gc(xcb(), gc_);
  xcb_flush(xcb());
}

TextPainter& DrawingConnection::text() {
  if (!text_) text_ = std::make_unique<TextPainter>(connection());
  return *text_;
}

std::shared_ptr<const KeyWatch> DrawingConnection::watchKeys() {
  if (std::shared_ptr<const KeyWatch> watching = keys_.lock()) return watching;
  if (!keysOpcode_) keysOpcode_ = rawKeysOpcode(xcb());
  if (*keysOpcode_ == 0) return nullptr;
  auto watch = std::make_shared<const KeyWatch>(xcb(), connection().root(), *keysOpcode_);
  keys_ = watch;
  return watch;
}

std::shared_ptr<DrawingConnection> DrawingKeeper::get() {
  if (!kept_ || xcb_connection_has_error(kept_->xcb()) != 0) kept_ = std::make_shared<DrawingConnection>();
  return kept_;
}

// The pixmaps keep their size (the test mode comes back as it was), so restoring keeps them; their
// contents are whatever they hold, which callers take as undefined.
void SurfaceContext::restoreAll() {
  for (Surface* surface : surfaces_) surface->restore();
}

namespace {

void checkSize(int32_t width, int32_t height) {
  constexpr int32_t kMaxSide = 16384;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS, "CreateSurface: a surface cannot be " + std::to_string(width) +
                                                           "x" + std::to_string(height));
  }
}

// A pixmap asked for, and its answer, which `created` waits for: several pixmaps asked for together are
// answered by one round trip.
struct NewPixmap {
  xcb_pixmap_t pixmap;
  xcb_void_cookie_t cookie;
  int32_t width;
  int32_t height;
};

NewPixmap askForPixmap(const DrawingConnection& drawing, int32_t width, int32_t height) {
  checkSize(width, height);
  xcb_connection_t* c = drawing.xcb();
  const xcb_pixmap_t pixmap = xcb_generate_id(c);
  const xcb_void_cookie_t cookie =
      xcb_create_pixmap_checked(c, drawing.layout().depth, pixmap, drawing.connection().root(),
                                static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  return NewPixmap{pixmap, cookie, width, height};
}

xcb_pixmap_t created(const DrawingConnection& drawing, const NewPixmap& asked) {
  throwIfError(drawing.xcb(), xcb_request_check(drawing.xcb(), asked.cookie), dd::DDERR_OUTOFMEMORY,
               "CreateSurface/X11: CreatePixmap " + std::to_string(asked.width) + "x" + std::to_string(asked.height));
  return asked.pixmap;
}

}  // namespace

xcb_pixmap_t DrawingConnection::uploaded(const QImage& picture) {
  if (picture_ != XCB_NONE && picture.cacheKey() == pictureKey_) return picture_;
  if (picture_ != XCB_NONE) xcb_free_pixmap(xcb(), std::exchange(picture_, XCB_NONE));
  const xcb_pixmap_t pixmap = created(*this, askForPixmap(*this, picture.width(), picture.height()));
  try {
    putImage(xcb(), pixmap, gc_, layout_.depth, picture, "CreateSurfaceFromFile/X11");
  } catch (...) {
    xcb_free_pixmap(xcb(), pixmap);
    throw;
  }
  picture_ = pixmap;
  pictureKey_ = picture.cacheKey();
  return picture_;
}

dd::SurfaceRef createPrimarySurface(const std::shared_ptr<SurfaceContext>& context, xcb_window_t window,
                                    int32_t width, int32_t height, bool flipping) {
  checkSize(width, height);
  DrawingConnection& drawing = context->drawing();
  xcb_connection_t* c = context->xcb();
  // Everything is asked for first, so that one round trip (the Presenter's, or on a connection's first run
  // the key check's before it) answers it all.
  const auto attributesCookie = xcb_get_window_attributes(c, window);
  NewPixmap first{};
  NewPixmap second{};
  // Text is drawn into RENDER pictures of the back buffer's pixmaps; once a run has drawn text, the
  // next runs' pictures are made here, with the rest, instead of at the first frame's text.
  const bool pictures = flipping && drawing.hasText();
  std::array<xcb_render_picture_t, 2> picture{XCB_NONE, XCB_NONE};
  std::array<xcb_void_cookie_t, 2> pictureCookie{};
  if (flipping) {
    first = askForPixmap(drawing, width, height);
    second = askForPixmap(drawing, width, height);
  }
  if (pictures) {
    const xcb_render_pictformat_t format = drawing.text().formatOf(context->connection().screen->root_visual);
    for (size_t i = 0; i < 2; ++i) {
      picture[i] = xcb_generate_id(c);
      pictureCookie[i] = xcb_render_create_picture_checked(c, picture[i], (i == 0 ? first : second).pixmap, format, 0,
                                                           nullptr);
    }
  }
  // On a failure the pixmaps and pictures asked for are freed, and their answers taken, whatever they were.
  const auto dropAsked = [&] {
    if (pictures) {
      for (size_t i = 0; i < 2; ++i) {
        std::free(xcb_request_check(c, pictureCookie[i]));
        xcb_render_free_picture(c, picture[i]);
      }
    }
    if (!flipping) return;
    for (const NewPixmap& asked : {first, second}) {
      std::free(xcb_request_check(c, asked.cookie));
      xcb_free_pixmap(c, asked.pixmap);
    }
    xcb_flush(c);
  };
  std::shared_ptr<Presenter> presenter;
  Reply<xcb_get_window_attributes_reply_t> attributes;
  bool attributesTaken = false;
  try {
    if (flipping) presenter = std::make_shared<Presenter>(c, window, drawing.watchKeys());
    attributesTaken = true;
    attributes = checkedReply(c, xcb_get_window_attributes_reply, attributesCookie, dd::DDERR_INVALIDOBJECT,
                              "CreateSurface/X11: GetWindowAttributes of window " + std::to_string(window));
    if (flipping) {
      created(drawing, first);
      created(drawing, second);
    }
    for (size_t i = 0; pictures && i < 2; ++i) {
      throwIfError(c, xcb_request_check(c, pictureCookie[i]), dd::DDERR_GENERIC,
                   "CreateSurface/RENDER: CreatePicture on pixmap " + std::to_string(picture[i]));
    }
  } catch (...) {
    if (!attributesTaken) std::free(xcb_get_window_attributes_reply(c, attributesCookie, nullptr));
    dropAsked();
    throw;
  }
  auto front = std::make_shared<Surface>(context, Role::Front, window, attributes->visual, width, height);
  if (flipping) {
    const xcb_visualid_t rootVisual = context->connection().screen->root_visual;
    auto back =
        std::make_shared<Surface>(context, Role::Back, first.pixmap, rootVisual, width, height, second.pixmap, true);
    back->adoptPictures(picture[0], picture[1]);
    front->attach(std::move(back), std::move(presenter));
  }
  return front;
}

dd::SurfaceRef createOffscreenSurface(const std::shared_ptr<SurfaceContext>& context, int32_t width, int32_t height,
                                      const QImage& picture) {
  DrawingConnection& drawing = context->drawing();
  xcb_connection_t* c = context->xcb();
  const bool filled = !picture.isNull() && picture.width() == width && picture.height() == height;
  // The picture first: a failed upload leaves no pixmap of the surface behind.
  const xcb_pixmap_t source = picture.isNull() ? XCB_NONE : drawing.uploaded(picture);
  const xcb_pixmap_t pixmap = created(drawing, askForPixmap(drawing, width, height));
  auto surface = std::make_shared<Surface>(context, Role::Plain, pixmap, context->connection().screen->root_visual,
                                           width, height, XCB_NONE, !filled);
  if (source != XCB_NONE) {
    // A copy in the server: the surface may be drawn into, the kept picture must stay as it was read.
    xcb_copy_area(c, source, pixmap, drawing.gc(), 0, 0, 0, 0, static_cast<uint16_t>(std::min(width, picture.width())),
                  static_cast<uint16_t>(std::min(height, picture.height())));
  }
  xcb_flush(c);
  return surface;
}

}  // namespace x11
