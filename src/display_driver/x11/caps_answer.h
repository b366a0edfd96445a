// A capability probe in two halves: it sends its requests when asked, and waits for their replies only
// when its answer is taken, so that probes asked together share their waits.
#pragma once

#include <functional>

namespace x11 {

// Called once, after every probe of the report has been asked: the server answers in order, so by then
// the first wait has brought most of the replies.
template <class T>
using Answer = std::function<T()>;

}  // namespace x11
