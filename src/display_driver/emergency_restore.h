// A process-wide list of display modes to put back: the paths out of the program that skip the
// normal tear-down (a fatal error, a terminating signal) still bring the user's mode back.
#pragma once

#include <cstdint>
#include <functional>

namespace dd {

using RestoreId = uint64_t;

// A driver that changed the mode registers how to undo it, and unregisters once it has.
RestoreId registerDisplayRestore(std::function<void()> restore);
void unregisterDisplayRestore(RestoreId id);

// Runs every registered restore once; errors in one do not keep the others from running.
void restoreAllDisplayModes() noexcept;

}  // namespace dd
