// Listing the XVideo adaptors' image formats and counting their distinct FourCC ids.
#include "display_driver/x11/caps/caps_xv.h"

#include <algorithm>

#include <xcb/xv.h>

#include "display_driver/x11/base/pending_reply.h"
#include "display_driver/x11/base/x_error.h"

namespace x11 {

// Collects image format ids in two rounds: the adaptor query goes out at once, the format queries
// only when the answer is taken, because they need the port ids in the adaptors' reply. A refused
// query adds no ids instead of failing the probe. The connection must outlive the answer, which
// refers to it.
Answer<std::vector<uint32_t>> askXvImageFormatIds(const Connection& c) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c.xcb, &xcb_xv_id);
  if (ext == nullptr || ext->present == 0) return [] { return std::vector<uint32_t>{}; };
  return answerOf([&c, adaptorsAsked = PendingReply(c.xcb, xcb_xv_query_adaptors(c.xcb, c.root()))]() mutable {
    std::vector<uint32_t> ids;
    const auto adaptors = optionalReply(c.xcb, xcb_xv_query_adaptors_reply, adaptorsAsked.take());
    if (!adaptors) return ids;
    // Every adaptor's formats are asked before the first is taken: one wait for all of them.
    std::vector<PendingReply<xcb_xv_list_image_formats_cookie_t>> asked;
    for (auto it = xcb_xv_query_adaptors_info_iterator(adaptors.get()); it.rem > 0; xcb_xv_adaptor_info_next(&it)) {
      // Formats are asked through an adaptor's first port, base_id, so an adaptor without ports is
      // passed over.
      if ((it.data->type & XCB_XV_TYPE_IMAGE_MASK) == 0 || it.data->num_ports == 0) continue;
      asked.emplace_back(c.xcb, xcb_xv_list_image_formats(c.xcb, it.data->base_id));
    }
    for (auto& cookie : asked) {
      const auto formats = optionalReply(c.xcb, xcb_xv_list_image_formats_reply, cookie.take());
      if (!formats) continue;
      const xcb_xv_image_format_info_t* info = xcb_xv_list_image_formats_format(formats.get());
      const int count = xcb_xv_list_image_formats_format_length(formats.get());
      for (int i = 0; i < count; ++i) ids.push_back(info[i].id);
    }
    return ids;
  });
}

int32_t countDistinctFourCC(std::vector<uint32_t> ids) {
  std::sort(ids.begin(), ids.end());
  // unique drops only adjacent repeats, hence the sort: {5, 3, 5} becomes {3, 5, 5} and counts 2;
  // an empty list counts 0.
  return static_cast<int32_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
}

}  // namespace x11
