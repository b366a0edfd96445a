// Listing the XVideo adaptors' image formats and counting their distinct FourCC ids.
#include "display_driver/x11/caps_xv.h"

#include <algorithm>

#include <xcb/xv.h>

#include "display_driver/x11/x_error.h"

namespace x11 {

// Asks the server adaptor by adaptor. Without XVideo, or when the adaptor query fails, the list is
// empty; a failed format listing drops just that adaptor. Ids that several adaptors offer appear
// repeatedly, which is why countDistinctFourCC exists.
std::vector<uint32_t> xvImageFormatIds(const Connection& c) {
  std::vector<uint32_t> ids;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c.xcb, &xcb_xv_id);
  if (ext == nullptr || ext->present == 0) return ids;
  const auto adaptors = optionalReply(c.xcb, xcb_xv_query_adaptors_reply, xcb_xv_query_adaptors(c.xcb, c.root()));
  if (!adaptors) return ids;
  for (auto it = xcb_xv_query_adaptors_info_iterator(adaptors.get()); it.rem > 0; xcb_xv_adaptor_info_next(&it)) {
    // The format query is addressed to a port, here the adaptor's first, so an adaptor without
    // ports cannot be asked.
    if ((it.data->type & XCB_XV_TYPE_IMAGE_MASK) == 0 || it.data->num_ports == 0) continue;
    const auto formats =
        optionalReply(c.xcb, xcb_xv_list_image_formats_reply, xcb_xv_list_image_formats(c.xcb, it.data->base_id));
    if (!formats) continue;
    const xcb_xv_image_format_info_t* info = xcb_xv_list_image_formats_format(formats.get());
    const int count = xcb_xv_list_image_formats_format_length(formats.get());
    for (int i = 0; i < count; ++i) ids.push_back(info[i].id);
  }
  return ids;
}

// std::unique drops adjacent repeats only, hence the sort: 5, 3, 5 becomes 3, 5, 5 and counts 2.
int32_t countDistinctFourCC(std::vector<uint32_t> ids) {
  std::sort(ids.begin(), ids.end());
  return static_cast<int32_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
}

}  // namespace x11
