// Manufacturers' names by their three-letter PNP ID, from hwdata's list.
#pragma once

#include <string>

namespace monitor {

constexpr const char* kPnpIdsFile = "/usr/share/hwdata/pnp.ids";

// The name `file` gives the ID ("DEL" -> "Dell Inc."); empty when the file or the ID is missing.
std::string manufacturerName(const std::string& id, const std::string& file = kPnpIdsFile);

}  // namespace monitor
