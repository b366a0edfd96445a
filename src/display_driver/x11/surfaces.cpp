// Surfaces as X drawables: BltFast is CopyArea, DrawText a RENDER composite, Flip a Present of the back
// buffer's pixmap. A flip copies (the back buffer keeps its pixmap and its role), which suits a caller that
// redraws the whole back buffer every frame.
#include "display_driver/x11/surfaces.h"

#include <string>

#include <xcb/render.h>

#include "display_driver/x11/present.h"

namespace x11 {

namespace {

// Longer than any refresh period: past it the server is taken to have stopped answering for the window.
constexpr int kFlipTimeoutMs = 500;

// Implements the DirectDraw surfaces as X drawables on one shared context, which holds the
// connection, the graphics context, the pixel layout and the text painter. The two create
// functions at the end build them: a primary surface wraps an existing window and may own a back
// buffer, while back buffers and offscreen surfaces own pixmaps. Callers draw into the back buffer
// with BltFast and DrawText, then Flip on the front presents its pixmap to the window. Each
// surface remembers the context's generation, and drawing is refused once the two differ, until
// restoreAll brings them level.
enum class Role { Front, Back, Plain };

}  // namespace

// One class serves the three roles, which differ in what they own: a Front borrows its window,
// while a Back or Plain surface frees its pixmap when it goes.
class Surface : public dd::DirectDrawSurface7 {
 public:
  Surface(std::shared_ptr<SurfaceContext> context, Role role, xcb_drawable_t drawable, xcb_visualid_t visual,
          int32_t width, int32_t height)
      : context_(std::move(context)), role_(role), drawable_(drawable), visual_(visual), width_(width),
        height_(height), generation_(context_->generation()) {
    // The context holds a plain pointer, through which restoreAll reaches the surface; the
    // destructor has to take it out again.
    context_->add(this);
  }

  ~Surface() override {
    context_->remove(this);
    // Reset by hand, since members are otherwise destroyed after this body, when the flush below
    // has already gone out.
    presenter_.reset();
    if (picture_ != 0) xcb_render_free_picture(context_->xcb(), picture_);
    // A Front's drawable is the window given to createPrimarySurface, which is not this surface's
    // to free.
    if (role_ != Role::Front) xcb_free_pixmap(context_->xcb(), drawable_);
    xcb_flush(context_->xcb());
  }

  void attach(dd::SurfaceRef back) { back_ = std::move(back); }
  // Taking over the current generation is all that restoring does: lost() is false again and the
  // drawable stays the same.
  void restore() { generation_ = context_->generation(); }

  // Just a front surface with a back buffer answers, and the caps need to include the back buffer
  // bit; other bits are ignored.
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
    // Rows are padded to whole 32-bit units, in bytes: 101 pixels of 24 bits are 2424 bits, which
    // round up to 76 units, so the pitch is 304.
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
  // Keeps the low 24 bits, so a colour passed with its top byte set, even a negative one, gives
  // the same text colour.
  void SetForeColor(int32_t colour) override { foreColour_ = static_cast<uint32_t>(colour) & 0xffffff; }

  // A source of another kind or context throws, while a lost surface or a bad rectangle comes back
  // as a return code, so callers have to check both ways.
  int32_t BltFast(int32_t x, int32_t y, const dd::SurfaceRef& source, const dd::RECT& rect, int32_t) override {
    auto* from = dynamic_cast<Surface*>(source.get());
    if (from == nullptr || from->context_ != context_) {
      throw dd::DirectDrawError(dd::DDERR_INVALIDOBJECT, "BltFast: the source is not a surface of this driver");
    }
    if (lost() || from->lost()) return dd::DDERR_SURFACELOST;
    dd::RECT r = rect;
    // An all-zero rectangle stands for the whole source.
    if (r.Left == 0 && r.Top == 0 && r.Right == 0 && r.Bottom == 0) r = dd::RECT{0, 0, from->width_, from->height_};
    // Right and Bottom are exclusive: 10,20 to 110,70 copies 100 by 50 pixels. A rectangle
    // reaching outside the source is refused, not clipped; the server clips at the destination.
    if (r.Left < 0 || r.Top < 0 || r.Right > from->width_ || r.Bottom > from->height_ || r.Right <= r.Left ||
        r.Bottom <= r.Top) {
      return dd::DDERR_INVALIDPARAMS;
    }
    xcb_copy_area(context_->xcb(), from->drawable_, drawable_, context_->gc(), static_cast<int16_t>(r.Left),
                  static_cast<int16_t>(r.Top), static_cast<int16_t>(x), static_cast<int16_t>(y),
                  static_cast<uint16_t>(r.Right - r.Left), static_cast<uint16_t>(r.Bottom - r.Top));
    // DD_OK means that the copy was queued; an error from the server would come later and is not
    // seen here.
    return dd::DD_OK;
  }

  void DrawText(int32_t x, int32_t y, const QString& text, bool atCurrentPosition) override {
    if (lost()) throw dd::DirectDrawError(dd::DDERR_SURFACELOST, "DrawText: the surface is lost");
    if (atCurrentPosition) {
      x = penX_;
      y = penY_;
    }
    const int advance = context_->text().draw(picture(), x, y, text, foreColour_, transparent_);
    // The pen moves right by the text's advance and keeps its line: text drawn at x 10 with an
    // advance of 42 leaves it at 52, where a call with atCurrentPosition goes on.
    penX_ = x + advance;
    penY_ = y;
  }

  void Flip(const dd::SurfaceRef& target, int32_t) override {
    if (role_ != Role::Front || !back_) {
      throw dd::DirectDrawError(dd::DDERR_INVALIDOBJECT, "Flip: the surface is not the front of a flipping chain");
    }
    // A null target means the attached back buffer, the one target this chain has.
    if (target && target != back_) throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS, "Flip: the target is not in the chain");
    // The static cast relies on attach being given a Surface, as createPrimarySurface does.
    auto* back = static_cast<Surface*>(back_.get());
    if (lost() || back->lost()) throw dd::DirectDrawError(dd::DDERR_SURFACELOST, "Flip: the surface is lost");
    // Made at the first flip and kept for later ones, so a surface that is not flipped has none.
    if (!presenter_) presenter_ = std::make_unique<Presenter>(context_->xcb(), drawable_);
    presenter_->presentAndWait(back->drawable_, kFlipTimeoutMs);
  }

 private:
  // A changed generation in the context loses every surface at once: one made at generation 3 is
  // lost when the context reaches 4, until restore() copies the 4.
  bool lost() const { return generation_ != context_->generation(); }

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

  // Created when text is first drawn, so surfaces used for copies alone have no picture; 0 means
  // none yet, and the destructor tests for it.
  xcb_render_picture_t picture() {
    if (picture_ == 0) {
      picture_ = xcb_generate_id(context_->xcb());
      xcb_render_create_picture(context_->xcb(), picture_, drawable_, context_->text().formatOf(visual_), 0, nullptr);
    }
    return picture_;
  }

  // Shared, so the connection outlives each surface and the destructor can still send its
  // requests.
  std::shared_ptr<SurfaceContext> context_;
  Role role_;
  xcb_drawable_t drawable_;
  xcb_visualid_t visual_;
  int32_t width_;
  int32_t height_;
  uint64_t generation_;
  dd::SurfaceRef back_;
  std::unique_ptr<Presenter> presenter_;
  xcb_render_picture_t picture_ = 0;
  bool transparent_ = false;
  uint32_t foreColour_ = 0;
  int32_t penX_ = 0;
  int32_t penY_ = 0;
};

SurfaceContext::SurfaceContext() : layout_(rootPixelLayout(own_.connection())) {
  gc_ = xcb_generate_id(xcb());
  // No GraphicsExpose or NoExpose event for every copy.
  const uint32_t noExposures = 0;
  // A graphics context works on drawables with the root and depth it was made for, so this one
  // made on the root serves pixmaps of the root's depth.
  xcb_create_gc(xcb(), gc_, connection().root(), XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
}

SurfaceContext::~SurfaceContext() {
  // The painter goes first, while the connection it was built on is still open.
  text_.reset();
  xcb_free_gc(xcb(), gc_);
  xcb_flush(xcb());
}

// Built on first use, so a program that draws no text does not pay for it.
TextPainter& SurfaceContext::text() {
  if (!text_) text_ = std::make_unique<TextPainter>(connection());
  return *text_;
}

// The pixmaps keep their size (the test mode comes back as it was), so restoring keeps them; their
// contents are whatever they hold, which callers take as undefined.
void SurfaceContext::restoreAll() {
  for (Surface* surface : surfaces_) surface->restore();
}

namespace {

void checkSize(int32_t width, int32_t height) {
  // Also keeps both sides well inside the 16 bits that X requests give to sizes.
  constexpr int32_t kMaxSide = 16384;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS, "CreateSurface: a surface cannot be " + std::to_string(width) +
                                                           "x" + std::to_string(height));
  }
}

// A new pixmap holds whatever the server's memory held: it starts black unless a picture fills it.
xcb_pixmap_t createPixmap(SurfaceContext& context, int32_t width, int32_t height, bool clear = true) {
  // Comes before the casts below, which would cut a larger size to 16 bits without a word.
  checkSize(width, height);
  const xcb_pixmap_t pixmap = xcb_generate_id(context.xcb());
  // The checked form waits for the server, so a failed allocation is reported here and not as a
  // stray error after later drawing.
  Reply<xcb_generic_error_t> error(xcb_request_check(
      context.xcb(), xcb_create_pixmap_checked(context.xcb(), context.layout().depth, pixmap, context.connection().root(),
                                               static_cast<uint16_t>(width), static_cast<uint16_t>(height))));
  if (error) {
    throw dd::DirectDrawError(dd::DDERR_OUTOFMEMORY, "CreateSurface/X11: CreatePixmap " + std::to_string(width) + "x" +
                                                         std::to_string(height) + " failed");
  }
  if (!clear) return pixmap;
  const xcb_rectangle_t all{0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
  const uint32_t black = context.connection().screen->black_pixel;
  // The foreground stays black in the shared context afterwards; code that fills with another
  // colour must set its own.
  xcb_change_gc(context.xcb(), context.gc(), XCB_GC_FOREGROUND, &black);
  xcb_poly_fill_rectangle(context.xcb(), pixmap, context.gc(), 1, &all);
  return pixmap;
}

}  // namespace

dd::SurfaceRef createPrimarySurface(const std::shared_ptr<SurfaceContext>& context, xcb_window_t window,
                                    int32_t width, int32_t height, bool flipping) {
  checkSize(width, height);
  // The reply also gives the window's own visual, which its picture format is chosen by and which
  // may differ from the root's.
  Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      context->xcb(), xcb_get_window_attributes(context->xcb(), window), nullptr));
  if (!attributes) {
    throw dd::DirectDrawError(dd::DDERR_INVALIDOBJECT, "CreateSurface/X11: window " + std::to_string(window) + " is gone");
  }
  auto front = std::make_shared<Surface>(context, Role::Front, window, attributes->visual, width, height);
  if (flipping) {
    const xcb_visualid_t rootVisual = context->connection().screen->root_visual;
    front->attach(std::make_shared<Surface>(context, Role::Back, createPixmap(*context, width, height), rootVisual,
                                            width, height));
  }
  return front;
}

dd::SurfaceRef createOffscreenSurface(const std::shared_ptr<SurfaceContext>& context, int32_t width, int32_t height,
                                      const QImage& picture) {
  // The black fill is skipped just when the picture covers the whole pixmap: a 32x32 picture for a
  // 64x64 surface is put over black.
  const bool filled = !picture.isNull() && picture.width() == width && picture.height() == height;
  const xcb_pixmap_t pixmap = createPixmap(*context, width, height, !filled);
  auto surface = std::make_shared<Surface>(context, Role::Plain, pixmap, context->connection().screen->root_visual,
                                           width, height);
  if (!picture.isNull()) putImage(context->xcb(), pixmap, context->gc(), context->layout().depth, picture);
  xcb_flush(context->xcb());
  return surface;
}

}  // namespace x11
