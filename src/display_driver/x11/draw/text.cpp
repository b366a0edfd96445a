// Rendering a text once with QPainter into an ARGB image, uploading it with checked requests, and compositing
// it OVER the target.
#include "display_driver/x11/draw/text.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "display_driver/directdraw.h"
#include "display_driver/x11/draw/pixels.h"
#include "display_driver/x11/base/render_format.h"
#include "display_driver/x11/base/x_error.h"

namespace x11 {

namespace {

// The low byte is red and the third is blue, so 0x00FF8000 becomes red 0, green 128, blue 255.
QColor colourOf(uint32_t bgr) { return QColor(int(bgr & 0xff), int((bgr >> 8) & 0xff), int((bgr >> 16) & 0xff)); }

}  // namespace

TextPainter::TextPainter(const Connection& connection) : connection_(connection) {
  xcb_connection_t* c = connection_.xcb;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_render_id);
  if (ext == nullptr || ext->present == 0) {
    throw dd::DirectDrawError(dd::DDERR_UNSUPPORTED, "DrawText/RENDER: the X server has no RENDER extension");
  }
  // RENDER expects a client to announce its version before its other requests, so this goes first.
  // Only the arrival of a reply is tested later, not the version number in it.
  Reply<xcb_render_query_version_reply_t> version(optionalReply(
      c, xcb_render_query_version_reply, xcb_render_query_version(c, 0, 11)));
  Reply<xcb_render_query_pict_formats_reply_t> formats(
      optionalReply(c, xcb_render_query_pict_formats_reply,
                    xcb_render_query_pict_formats(c)));
  if (!version || !formats) throw dd::DirectDrawError(dd::DDERR_UNSUPPORTED, "DrawText/RENDER: QueryPictFormats failed");
  for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem > 0;
       xcb_render_pictforminfo_next(&it)) {
    if (isArgb32(*it.data)) argb32_ = it.data->id;
  }
  // Formats are listed per screen, then per depth, then per visual. The walk flattens them into
  // one map keyed by visual, which formatOf reads without asking the server again.
  for (auto screens = xcb_render_query_pict_formats_screens_iterator(formats.get()); screens.rem > 0;
       xcb_render_pictscreen_next(&screens)) {
    for (auto depths = xcb_render_pictscreen_depths_iterator(screens.data); depths.rem > 0;
         xcb_render_pictdepth_next(&depths)) {
      for (auto visuals = xcb_render_pictdepth_visuals_iterator(depths.data); visuals.rem > 0;
           xcb_render_pictvisual_next(&visuals)) {
        visualFormats_[visuals.data->visual] = visuals.data->format;
      }
    }
  }
  if (argb32_ == 0) throw dd::DirectDrawError(dd::DDERR_UNSUPPORTED, "DrawText/RENDER: no ARGB32 picture format");
}

// The connection is held by reference and must still be open here. The GC exists only if some text
// got as far as needing it.
TextPainter::~TextPainter() {
  clear();
  if (gc32_ != 0) xcb_free_gc(connection_.xcb, gc32_);
}

// Drawn holds plain ids and frees nothing itself, so copies of it are harmless and this is where a
// kept text's picture and pixmap are released.
void TextPainter::clear() {
  if (!kept_) return;
  xcb_render_free_picture(connection_.xcb, kept_->picture);
  xcb_free_pixmap(connection_.xcb, kept_->pixmap);
  kept_.reset();
}

xcb_render_pictformat_t TextPainter::formatOf(xcb_visualid_t visual) const {
  auto it = visualFormats_.find(visual);
  if (it == visualFormats_.end()) {
    throw dd::DirectDrawError(dd::DDERR_INVALIDPIXELFORMAT,
                              "DrawText/RENDER: no picture format for visual " + std::to_string(visual));
  }
  return it->second;
}

const TextPainter::Drawn& TextPainter::drawn(const QString& text, uint32_t colour, bool transparent) {
  if (kept_ && kept_->colour == colour && kept_->transparent == transparent && kept_->text == text) return *kept_;
  // The new text is uploaded before the old one is freed: if the upload throws, kept_ still
  // describes live server objects.
  Drawn d = upload(text, colour, transparent);
  clear();
  kept_ = d;
  return *kept_;
}

TextPainter::Drawn TextPainter::upload(const QString& text, uint32_t colour, bool transparent) {
  const QFont font = QGuiApplication::font();
  const QFontMetrics metrics(font);
  // X rejects a pixmap with a zero side, so a text whose advance is 0 still gets a width of 1.
  const int width = std::max(1, metrics.horizontalAdvance(text));
  const int height = std::max(1, metrics.height());
  // Premultiplied ARGB32 has the bytes of RENDER's a8r8g8b8 on a little-endian server.
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it is filled either way. With alpha 0 the target shows
  // between the glyphs; with opaque white, OVER replaces the whole box.
  image.fill(transparent ? Qt::transparent : Qt::white);
  {
    // The scope ends the painter before the image's bytes are read for the upload.
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(colourOf(colour));
    // drawText takes the baseline, not the top: with an ascent of 12, the line starts at row 0 and
    // its baseline lies at 12.
    painter.drawText(0, metrics.ascent(), text);
  }

  xcb_connection_t* c = connection_.xcb;
  Drawn d{text, colour, transparent, xcb_generate_id(c), xcb_generate_id(c), width, height};
  // Outside the try, because a failed CreatePixmap leaves nothing to free.
  throwIfError(c,
               xcb_request_check(c, xcb_create_pixmap_checked(c, 32, d.pixmap, connection_.root(),
                                                              static_cast<uint16_t>(width),
                                                              static_cast<uint16_t>(height))),
               dd::DDERR_OUTOFMEMORY, "DrawText/X11: CreatePixmap for the text");
  try {
    // A GC fits any drawable of its root and depth, so one made on the first pixmap serves later
    // ones. It is stored only once the server accepts it, so a failure is retried at the next
    // upload.
    if (gc32_ == 0) {
      const xcb_gcontext_t gc = xcb_generate_id(c);
      const uint32_t noExposures = 0;
      throwIfError(c, xcb_request_check(c, xcb_create_gc_checked(c, gc, d.pixmap, XCB_GC_GRAPHICS_EXPOSURES, &noExposures)),
                   dd::DDERR_GENERIC, "DrawText/X11: CreateGC");
      gc32_ = gc;
    }
    putImage(c, d.pixmap, gc32_, 32, image, "DrawText/X11");
    throwIfError(c, xcb_request_check(c, xcb_render_create_picture_checked(c, d.picture, d.pixmap, argb32_, 0, nullptr)),
                 dd::DDERR_GENERIC, "DrawText/RENDER: CreatePicture for the text");
  } catch (...) {
    // Creating the picture is the last step that can throw, so only the pixmap exists here.
    xcb_free_pixmap(c, d.pixmap);
    throw;
  }
  return d;
}

int TextPainter::draw(xcb_render_picture_t target, int x, int y, const QString& text, uint32_t colour,
                      bool transparent) {
  // Returning early keeps the cached text, so an empty draw between two equal ones costs no new
  // upload.
  if (text.isEmpty()) return 0;
  const Drawn& d = drawn(text, colour, transparent);
  xcb_render_composite(connection_.xcb, XCB_RENDER_PICT_OP_OVER, d.picture, XCB_NONE, target, 0, 0, 0, 0,
                       static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<uint16_t>(d.width),
                       static_cast<uint16_t>(d.height));
  // Surface::DrawText adds this to x for its pen: a text 80 wide drawn at 100 leaves the pen at
  // 180.
  return d.width;
}

}  // namespace x11
