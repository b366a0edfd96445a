// Reads hwdata's pnp.ids: one "ID<tab>Name" a line.
#include "display_driver/monitor/pnp_ids.h"

#include <fstream>

namespace monitor {

// Returns the name from the first line whose ID matches exactly, without trailing spaces or
// carriage returns. An unreadable file simply yields no lines, so it ends like an unknown ID, with
// an empty string.
std::string manufacturerName(const std::string& id, const std::string& file) {
  if (id.size() != 3) return {};
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 4 && line.compare(0, 3, id) == 0 && line[3] == '\t') {
      std::string name = line.substr(4);
      while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
      return name;
    }
  }
  return {};
}

}  // namespace monitor
