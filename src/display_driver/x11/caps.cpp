// The capability probes (to be filled in: for now every bit is clear and every figure 0).
#include "display_driver/x11/caps.h"

namespace x11 {

void probeCaps(const Connection&, const PrimaryOutput&, dd::DDCAPS& hardware, dd::DDCAPS& software) {
  hardware = dd::DDCAPS{};
  software = dd::DDCAPS{};
}

}  // namespace x11
