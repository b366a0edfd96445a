// A query in two halves: its requests go out when it is asked, and its replies are waited for only when
// its answer is taken, so that queries asked together share their waits.
#pragma once

#include <functional>

namespace x11 {

// Called once, after the other queries meant to share its wait have been asked: the server answers in
// order, so by then the first wait has brought most of the replies. It may refer to the connection it was
// asked on, which must outlive it.
template <class T>
using Answer = std::function<T()>;

}  // namespace x11
