// The FourCC codes of the screen: the image formats its XVideo adaptors accept.
#pragma once

#include <cstdint>
#include <vector>

#include "display_driver/x11/base/answer.h"
#include "display_driver/x11/base/connection.h"

namespace x11 {

// The FourCC ids of every image format of every image adaptor of the screen, repeats included;
// empty without XVideo or without adaptors. The adaptors are asked at once; their formats, which only the
// adaptors' answer names, take a wait of their own when there are any.
Answer<std::vector<uint32_t>> askXvImageFormatIds(const Connection& connection);

// How many different ids the list holds (adaptors often share formats such as YV12).
int32_t countDistinctFourCC(std::vector<uint32_t> ids);

}  // namespace x11
