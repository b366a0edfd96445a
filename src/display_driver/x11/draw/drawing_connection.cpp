// The drawing connection: its graphics context, texts and uploaded picture, its one event reader, and the
// pixmaps asked for on it.
#include "display_driver/x11/draw/drawing_connection.h"

#include <poll.h>

#include <algorithm>
#include <string>

#include "display_driver/directdraw.h"
#include "display_driver/x11/base/x_error.h"
#include "display_driver/x11/draw/present.h"

namespace x11 {

DrawingConnection::DrawingConnection() : own_(toolkitDisplay().c_str()), layout_(rootPixelLayout(own_.connection())) {
  xcb_prefetch_extension_data(xcb(), &xcb_present_id);  // answered by the graphics context's wait
  gc_ = xcb_generate_id(xcb());
  // No GraphicsExpose or NoExpose event for every copy.
  const uint32_t noExposures = 0;
  throwIfError(xcb(),
               xcb_request_check(xcb(), xcb_create_gc_checked(xcb(), gc_, connection().root(),
                                                              XCB_GC_GRAPHICS_EXPOSURES, &noExposures)),
               dd::DDERR_GENERIC, "CreateSurface/X11: CreateGC");
  const xcb_query_extension_reply_t* present = xcb_get_extension_data(xcb(), &xcb_present_id);
  if (present != nullptr && present->present != 0) presentOpcode_ = present->major_opcode;
}

// Closing the connection frees whatever it still has in the server.
DrawingConnection::~DrawingConnection() = default;

TextPainter& DrawingConnection::text() {
  if (!text_) text_ = std::make_unique<TextPainter>(connection());
  return *text_;
}

xcb_pixmap_t DrawingConnection::uploaded(const QImage& picture) {
  if (picture_ != XCB_NONE && picture.cacheKey() == pictureKey_) return picture_;
  if (picture_ != XCB_NONE) xcb_free_pixmap(xcb(), std::exchange(picture_, XCB_NONE));
  NewPixmap pixmap(*this, picture.width(), picture.height());
  pixmap.check();
  putImage(xcb(), pixmap.id(), gc_, layout_.depth, picture, "CreateSurfaceFromFile/X11");
  picture_ = pixmap.handOver();
  pictureKey_ = picture.cacheKey();
  return picture_;
}

void DrawingConnection::leave(uint32_t eventId) {
  std::erase_if(presenters_, [eventId](const auto& joined) { return joined.first == eventId; });
}

// One read of the socket at most (xcb reads when nothing is queued; asked again, it would read once more
// to find the socket empty).
void DrawingConnection::waitForEvents(int ms) {
  pollfd fd{xcb_get_file_descriptor(xcb()), POLLIN, 0};
  if (::poll(&fd, 1, ms) > 0) take(xcb_poll_for_event(xcb()));
}

std::unique_ptr<xcb_generic_error_t, FreeDeleter> DrawingConnection::takeError() {
  if (errors_.empty()) return nullptr;
  auto first = std::move(errors_.front());
  errors_.pop_front();
  return first;
}

void DrawingConnection::take(xcb_generic_event_t* event) {
  for (; event != nullptr; event = xcb_poll_for_queued_event(xcb())) {
    Reply<xcb_generic_event_t> held(event);
    if (event->response_type == 0) {
      errors_.emplace_back(reinterpret_cast<xcb_generic_error_t*>(held.release()));
      continue;
    }
    // No core events are selected on this connection (copies make no exposures).
    const auto& present = reinterpret_cast<const xcb_present_generic_event_t&>(*event);
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC || presentOpcode_ == 0 || present.extension != presentOpcode_) {
      continue;
    }
    for (const auto& [eventId, presenter] : presenters_) {
      if (eventId == present.event) presenter->take(present);
    }
  }
}

namespace {

void checkSize(int32_t width, int32_t height) {
  constexpr int32_t kMaxSide = 16384;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS, "CreateSurface: a surface cannot be " + std::to_string(width) +
                                                           "x" + std::to_string(height));
  }
}

}  // namespace

NewPixmap::NewPixmap(const DrawingConnection& drawing, int32_t width, int32_t height)
    : xcb_(drawing.xcb()), pixmap_(xcb_generate_id(xcb_)), width_(width), height_(height) {
  checkSize(width, height);
  answer_ = PendingReply(xcb_, xcb_create_pixmap_checked(xcb_, drawing.layout().depth, pixmap_,
                                                         drawing.connection().root(), static_cast<uint16_t>(width),
                                                         static_cast<uint16_t>(height)));
}

// Checked, and its answer dropped: a pixmap the server never made is no error to report later.
NewPixmap::~NewPixmap() {
  if (pixmap_ != XCB_NONE) xcb_discard_reply(xcb_, xcb_free_pixmap_checked(xcb_, pixmap_).sequence);
}

void NewPixmap::check() {
  throwIfError(xcb_, xcb_request_check(xcb_, answer_.take()), dd::DDERR_OUTOFMEMORY,
               "CreateSurface/X11: CreatePixmap " + std::to_string(width_) + "x" + std::to_string(height_));
}

}  // namespace x11
