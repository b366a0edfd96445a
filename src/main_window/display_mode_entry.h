// One entry of the display mode table: what the catalogue keeps of a mode and the test run sets.
#pragma once

#include <cstdint>

struct DisplayModeEntry {
  int32_t Width = 0;
  int32_t Height = 0;
  uint8_t Depth = 0;
  bool operator==(const DisplayModeEntry&) const = default;
};
