// Text on surfaces: a (text, colour, background) is drawn by Qt in the platform's default font, kept in the
// server as an ARGB picture, and composited with RENDER on every later draw of it: a run draws one prompt
// on every frame. Another text replaces the one kept.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include <QString>
#include <xcb/render.h>

#include "display_driver/x11/base/connection.h"

namespace x11 {

class TextPainter {
 public:
  explicit TextPainter(const Connection& connection);
  ~TextPainter();
  TextPainter(const TextPainter&) = delete;
  TextPainter& operator=(const TextPainter&) = delete;

  // The RENDER format of a visual, for a picture on a drawable of that visual.
  xcb_render_pictformat_t formatOf(xcb_visualid_t visual) const;

  // Draws `text` with its top-left corner at (x, y) in `target`, in `colour` (0x00BBGGRR), on an opaque
  // white box unless `transparent`; returns the width it took.
  int draw(xcb_render_picture_t target, int x, int y, const QString& text, uint32_t colour, bool transparent);

 private:
  struct Drawn {
    QString text;
    uint32_t colour;
    bool transparent;
    xcb_pixmap_t pixmap;
    xcb_render_picture_t picture;
    int width;
    int height;
  };

  const Drawn& drawn(const QString& text, uint32_t colour, bool transparent);
  Drawn upload(const QString& text, uint32_t colour, bool transparent);
  void clear();

  const Connection& connection_;
  xcb_render_pictformat_t argb32_ = 0;
  std::map<xcb_visualid_t, xcb_render_pictformat_t> visualFormats_;
  xcb_gcontext_t gc32_ = 0;
  std::optional<Drawn> kept_;
};

}  // namespace x11
