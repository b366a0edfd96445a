// A query in two halves: its requests go out when it is asked, and its replies are waited for only when
// its answer is taken, so that queries asked together share their waits.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace x11 {

// Called once, after the other queries meant to share its wait have been asked: the server answers in
// order, so by then the first wait has brought most of the replies. It may refer to the connection it was
// asked on, which must outlive it.
template <class T>
using Answer = std::function<T()>;

// An answer from a callable that holds its requests as PendingReply, which moves but does not copy: held
// once and shared by the answer's copies, whose last one discards the replies never taken.
template <class F>
auto answerOf(F taking) {
  auto held = std::make_shared<F>(std::move(taking));
  return [held] { return (*held)(); };
}

}  // namespace x11
