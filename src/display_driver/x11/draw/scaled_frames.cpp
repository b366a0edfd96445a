// Scaling a frame with a RENDER composite through a picture transform, smoothed by the bilinear filter.
#include "display_driver/x11/draw/scaled_frames.h"

#include <cmath>
#include <cstring>
#include <string>

#include "display_driver/directdraw.h"
#include "display_driver/x11/base/pending_reply.h"
#include "display_driver/x11/base/x_error.h"
#include "display_driver/x11/draw/drawing_connection.h"
#include "display_driver/x11/draw/present.h"

namespace x11 {

namespace {

xcb_render_fixed_t fixed(double value) { return static_cast<xcb_render_fixed_t>(std::lround(value * 65536.0)); }

}  // namespace

ScaledFrames::ScaledFrames(DrawingConnection& drawing, xcb_window_t window, int32_t width, int32_t height)
    : drawing_(&drawing), window_(window),
      format_(drawing.text().formatOf(drawing.connection().screen->root_visual)), width_(width), height_(height) {}

ScaledFrames::~ScaledFrames() { freeAll(); }

void ScaledFrames::forgetServerResources() {
  drawing_ = nullptr;
  targets_ = {};
  sources_ = {};
}

void ScaledFrames::freeAll() {
  if (drawing_ == nullptr) return;
  xcb_connection_t* c = drawing_->xcb();
  for (Target& t : targets_) {
    if (t.picture != XCB_NONE) xcb_render_free_picture(c, t.picture);
    if (t.pixmap != XCB_NONE) xcb_free_pixmap(c, t.pixmap);
    t = Target{};
  }
  for (Source& s : sources_) {
    if (s.picture != XCB_NONE) xcb_render_free_picture(c, s.picture);
    s = Source{};
  }
  xcb_flush(c);
}

xcb_pixmap_t ScaledFrames::scaled(xcb_pixmap_t frame, Presenter& presenter, int timeoutMs) {
  if (drawing_ == nullptr) throw dd::DirectDrawError(dd::DDERR_SURFACELOST, "Flip: the surface is lost");
  xcb_connection_t* c = drawing_->xcb();
  // The window manager decides the window's size (the monitor's, or the emulated mode's where it knows of
  // the emulation), and may change it while the run goes on: it is read again for every frame.
  const auto geometry = checkedReply(c, xcb_get_geometry_reply, xcb_get_geometry(c, window_), dd::DDERR_GENERIC,
                                     "Flip/X11: GetGeometry of window " + std::to_string(window_));
  if (geometry->width != windowWidth_ || geometry->height != windowHeight_) {
    resize(geometry->width, geometry->height, presenter, timeoutMs);
  }
  Target& target = targets_[next_];
  presenter.waitUntilReleased(target.pixmap, timeoutMs);
  const xcb_render_picture_t source = sourceOf(frame);
  // The transform maps the window's pixels to the frame's.
  const xcb_render_transform_t transform{fixed(static_cast<double>(width_) / windowWidth_), 0, 0,
                                         0, fixed(static_cast<double>(height_) / windowHeight_), 0,
                                         0, 0, fixed(1)};
  xcb_render_set_picture_transform(c, source, transform);
  xcb_render_composite(c, XCB_RENDER_PICT_OP_SRC, source, XCB_NONE, target.picture, 0, 0, 0, 0, 0, 0, windowWidth_,
                       windowHeight_);
  next_ ^= 1U;
  return target.pixmap;
}

// New pixmaps of the window's size, once the server has let go of the old ones.
void ScaledFrames::resize(uint16_t width, uint16_t height, Presenter& presenter, int timeoutMs) {
  for (const Target& t : targets_) {
    if (t.pixmap != XCB_NONE) presenter.waitUntilReleased(t.pixmap, timeoutMs);
  }
  xcb_connection_t* c = drawing_->xcb();
  for (Target& t : targets_) {
    if (t.picture != XCB_NONE) xcb_render_free_picture(c, t.picture);
    if (t.pixmap != XCB_NONE) xcb_free_pixmap(c, t.pixmap);
    t = Target{};
  }
  windowWidth_ = 0;
  windowHeight_ = 0;
  for (Target& t : targets_) {
    NewPixmap pixmap(*drawing_, width, height);
    pixmap.check();
    t.pixmap = pixmap.handOver();
    t.picture = xcb_generate_id(c);
    throwIfError(c, xcb_request_check(c, xcb_render_create_picture_checked(c, t.picture, t.pixmap, format_, 0, nullptr)),
                 dd::DDERR_GENERIC, "Flip/RENDER: CreatePicture on pixmap " + std::to_string(t.pixmap));
  }
  windowWidth_ = width;
  windowHeight_ = height;
}

// A picture on one of the chain's pixmaps: its edges padded, so that the filter blends in no black.
xcb_render_picture_t ScaledFrames::sourceOf(xcb_pixmap_t frame) {
  for (const Source& s : sources_) {
    if (s.pixmap == frame) return s.picture;
  }
  Source* slot = sources_[0].pixmap == XCB_NONE ? &sources_[0] : &sources_[1];
  xcb_connection_t* c = drawing_->xcb();
  if (slot->picture != XCB_NONE) xcb_render_free_picture(c, slot->picture);
  const uint32_t pad = XCB_RENDER_REPEAT_PAD;
  const xcb_render_picture_t picture = xcb_generate_id(c);
  throwIfError(c, xcb_request_check(c, xcb_render_create_picture_checked(c, picture, frame, format_, XCB_RENDER_CP_REPEAT, &pad)),
               dd::DDERR_GENERIC, "Flip/RENDER: CreatePicture on pixmap " + std::to_string(frame));
  static const char kFilter[] = "bilinear";
  xcb_render_set_picture_filter(c, picture, static_cast<uint16_t>(std::strlen(kFilter)), kFilter, 0, nullptr);
  *slot = Source{frame, picture};
  return picture;
}

}  // namespace x11
