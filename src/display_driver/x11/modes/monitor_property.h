// What the output says of the monitor behind it: its EDID and its connector, from RandR's output properties.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <xcb/randr.h>

#include "display_driver/x11/base/connection.h"

namespace x11 {

// RandR hands a client at most this much of a property here; an EDID is 128 bytes a block, 256 blocks at most.
constexpr uint32_t kEdidPropertyBytes = 32 * 1024;

struct OutputProperties {
  std::optional<std::vector<uint8_t>> edid;  // none when the output has no EDID property
  std::vector<std::string> edidProblems;     // what is wrong with the property itself (type, format, length)
  std::string connector;                     // ConnectorType's value ("DisplayPort"); empty when not set
};

// Reads the output's EDID and ConnectorType properties (their atoms asked together; an atom the server
// has never made means the property is not there).
OutputProperties readOutputProperties(const Connection& connection, xcb_randr_output_t output);

}  // namespace x11
