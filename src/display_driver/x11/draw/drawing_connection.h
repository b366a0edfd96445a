// The connection a driver's surfaces draw and present on, and the one reader of what the server sends on
// it: each Present event goes to the Presenter whose event id it carries, errors wait for the next wait.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include <QImage>

#include <xcb/present.h>
#include <xcb/xcb.h>

#include "display_driver/x11/base/pending_reply.h"
#include "display_driver/x11/base/private_connection.h"
#include "display_driver/x11/draw/pixels.h"
#include "display_driver/x11/draw/text.h"

namespace x11 {

class Presenter;

// Everything on it is the server's copy of this connection's surfaces: closing it frees them all.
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

  // A pixmap of the server holding `picture` (in the layout, not null); the same image (the same
  // QImage::cacheKey) as last time finds the one uploaded then. It stays ours: callers copy from it.
  xcb_pixmap_t uploaded(const QImage& picture);

  // The Present events of `eventId` go to `presenter` until it leaves.
  void join(uint32_t eventId, Presenter* presenter) { presenters_.emplace_back(eventId, presenter); }
  void leave(uint32_t eventId);

  // Hands out the events the connection has read already, and keeps its errors.
  void takeEvents() { take(xcb_poll_for_queued_event(xcb())); }
  // Waits up to `ms` for the socket to be readable, then reads it once and hands out what came.
  void waitForEvents(int ms);
  // The first X error read (of a request sent unchecked) and not taken yet, or null.
  std::unique_ptr<xcb_generic_error_t, FreeDeleter> takeError();

 private:
  void take(xcb_generic_event_t* first);

  PrivateConnection own_;
  PixelLayout layout_;
  xcb_gcontext_t gc_ = 0;
  std::unique_ptr<TextPainter> text_;
  qint64 pictureKey_ = 0;
  xcb_pixmap_t picture_ = XCB_NONE;
  uint8_t presentOpcode_ = 0;  // 0 without Present
  std::vector<std::pair<uint32_t, Presenter*>> presenters_;
  std::deque<std::unique_ptr<xcb_generic_error_t, FreeDeleter>> errors_;
};

// A pixmap of the connection's depth asked for, freed again when this goes unless `handOver` was called.
class NewPixmap {
 public:
  // DDERR_INVALIDPARAMS for a size no surface can have.
  NewPixmap(const DrawingConnection& drawing, int32_t width, int32_t height);
  ~NewPixmap();
  NewPixmap(const NewPixmap&) = delete;
  NewPixmap& operator=(const NewPixmap&) = delete;

  xcb_pixmap_t id() const { return pixmap_; }
  // Waits for the server's answer: DDERR_OUTOFMEMORY when it made no pixmap.
  void check();
  // The pixmap, the caller's to free from now on.
  xcb_pixmap_t handOver() { return std::exchange(pixmap_, XCB_NONE); }

 private:
  xcb_connection_t* xcb_;
  xcb_pixmap_t pixmap_;
  PendingReply<xcb_void_cookie_t> answer_;
  int32_t width_;
  int32_t height_;
};

}  // namespace x11
