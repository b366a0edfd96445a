// Recognising Xwayland by its outputs' names.
#include "display_driver/x11/base/xwayland.h"

namespace x11 {

bool isXwaylandOutputName(std::string_view name) { return name.starts_with("XWAYLAND"); }

}  // namespace x11
