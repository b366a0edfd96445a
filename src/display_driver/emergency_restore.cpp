// The process-wide list of display modes to put back on the way out.
#include "display_driver/emergency_restore.h"

#include <map>
#include <mutex>

#include "display_driver/display_hold.h"

namespace dd {

namespace {

struct Registry {
  std::mutex lock;
  RestoreId next = 1;
  std::map<RestoreId, std::function<void()>> restores;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

RestoreId registerDisplayRestore(std::function<void()> restore) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  const RestoreId id = r.next++;
  r.restores.emplace(id, std::move(restore));
  // A mode to put back is a test mode shown: the display is held until it is.
  takeDisplayHold();
  return id;
}

void unregisterDisplayRestore(RestoreId id) {
  size_t removed = 0;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    removed = r.restores.erase(id);
  }
  if (removed != 0) releaseDisplayHold();
}

void restoreAllDisplayModes() noexcept {
  std::map<RestoreId, std::function<void()>> pending;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    pending.swap(r.restores);
  }
  for (auto& [id, restore] : pending) {
    try {
      restore();
    } catch (...) {
      // One display that cannot be restored must not keep the others in the wrong mode.
    }
  }
  for (size_t i = 0; i < pending.size(); ++i) releaseDisplayHold();
}

}  // namespace dd
