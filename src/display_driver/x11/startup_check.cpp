// The check made once the toolkit runs: whether its display shows anything at all.
#include "display_driver/x11/driver.h"

#include <optional>
#include <string>

#include <xcb/randr.h>

#include "display_driver/dd_error.h"
#include "display_driver/x11/base/answer.h"
#include "display_driver/x11/base/connection.h"
#include "display_driver/x11/base/pending_reply.h"
#include "display_driver/x11/base/x_error.h"
#include "display_driver/x11/modes/modes.h"

namespace x11 {

namespace {

// Whether a monitor with an output is active (RandR 1.5's monitors follow the lit outputs).
bool anyActiveMonitor(const xcb_randr_get_monitors_reply_t& monitors) {
  for (auto it = xcb_randr_get_monitors_monitors_iterator(&monitors); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
    if (it.data->nOutput > 0) return true;
  }
  return false;
}

}  // namespace

Answer<std::string> askWhyNothingShows() {
  std::optional<DescriptionAsked> description;
  try {
    description = askToolkitDescription();
  } catch (const dd::DirectDrawError& error) {
    return [why = std::string(error.what())] { return why; };
  }
  if (!description) return [] { return std::string(); };  // the driver says what is missing
  // Asked with the version, before it is known: a server below RandR 1.5 refuses GetMonitors, and its
  // answer is then dropped.
  std::optional<PendingReply<xcb_randr_get_monitors_cookie_t>> monitors;
  xcb_connection_t* xcb = description->connection.xcb;
  if (description->version) monitors.emplace(xcb, xcb_randr_get_monitors(xcb, description->connection.root(), 1));
  xcb_flush(xcb);  // sent now, not with the first wait
  return answerOf([description = std::move(*description), monitors = std::move(monitors)]() mutable -> std::string {
    try {
      const Connection& c = keepToolkitDescription(description);
      bool active = false;
      // Below RandR 1.5 the request was refused: the reply left untaken is dropped with the answer.
      if (monitors && c.randrAtLeast(1, 5)) {
        const auto reply = checkedReply(c.xcb, xcb_randr_get_monitors_reply, monitors->take(), dd::DDERR_GENERIC,
                                        "RandR: GetMonitors");
        active = anyActiveMonitor(*reply);
      }
      if (!c.randrAtLeast(1, 2)) return {};  // the driver says what is missing
      // Without an active monitor (or without monitors at all), the outputs themselves have the last word,
      // in the driver's words: a server whose monitors say less than its outputs still starts the program.
      if (!active) findOutput(c);
    } catch (const dd::DirectDrawError& error) {
      return error.what();
    }
    return {};
  });
}

}  // namespace x11
