// Changing the primary CRTC through RandR. Each change holds the server while it reads the layout and makes
// itself, so that no other program changes the layout in between and none sees a half-made change; its
// requests go one at a time, each checked before the next, and the first refused one undoes those before it.
#include "display_driver/x11/modes/mode_set.h"

#include <algorithm>
#include <string>

#include "display_driver/dd_error.h"
#include "display_driver/x11/base/x_error.h"

namespace x11 {

namespace {

std::string sizeText(const ScreenSize& size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

std::string statusText(uint8_t status) {
  switch (status) {
    case XCB_RANDR_SET_CONFIG_INVALID_CONFIG_TIME:
      return "the configuration changed meanwhile (InvalidConfigTime)";
    case XCB_RANDR_SET_CONFIG_INVALID_TIME:
      return "a newer change came first (InvalidTime)";
    case XCB_RANDR_SET_CONFIG_FAILED:
      return "the server refused it (Failed)";
    default:
      return "status " + std::to_string(status);
  }
}

// The server held for this connection alone while it lives.
class ServerGrab {
 public:
  explicit ServerGrab(const Connection& c) : c_(c) { xcb_grab_server(c_.xcb); }
  ~ServerGrab() {
    xcb_ungrab_server(c_.xcb);
    xcb_flush(c_.xcb);
  }
  ServerGrab(const ServerGrab&) = delete;
  ServerGrab& operator=(const ServerGrab&) = delete;

 private:
  const Connection& c_;
};

void setScreenSize(const Connection& c, const ScreenSize& size) {
  throwIfError(c.xcb,
               xcb_request_check(c.xcb, xcb_randr_set_screen_size_checked(c.xcb, c.root(), size.width, size.height,
                                                                          size.mmWidth, size.mmHeight)),
               dd::DDERR_UNSUPPORTEDMODE, "RandR: SetScreenSize " + sizeText(size));
}

// `what` names the mode and output in words: "1024x768 at 60.0 Hz on VGA-0".
void setCrtc(const Connection& c, const CrtcSetting& setting, xcb_timestamp_t configTimestamp,
             const std::string& what) {
  const std::string request = "RandR: SetCrtcConfig of " + what;
  const auto reply = checkedReply(
      c.xcb, xcb_randr_set_crtc_config_reply,
      xcb_randr_set_crtc_config(c.xcb, setting.crtc, XCB_CURRENT_TIME, configTimestamp, setting.x, setting.y,
                                setting.mode, setting.rotation, static_cast<uint32_t>(setting.outputs.size()),
                                setting.outputs.data()),
      dd::DDERR_UNSUPPORTEDMODE, request);
  if (reply->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
    throw dd::DirectDrawError(dd::DDERR_UNSUPPORTEDMODE, request + " failed: " + statusText(reply->status));
  }
}

// Makes `change` on the layout `now` read: the screen grows before the CRTC changes and shrinks after, so
// that the CRTC always fits inside it. Only a change of the screen's pixels resizes it.
void makeChange(const Connection& c, const Layout& now, const CrtcChange& change) {
  const ScreenSize& before = change.screenBefore;
  const ScreenSize grown = withMillimetresOf(ScreenSize{std::max(before.width, change.screen.width),
                                                        std::max(before.height, change.screen.height), 0, 0},
                                             change.screen);
  const bool grow = !grown.samePixels(before);
  bool crtcSet = false;
  try {
    if (grow) setScreenSize(c, grown);
    setCrtc(c, change.crtc, now.configTimestamp, change.what);
    crtcSet = true;
    if (!change.screen.samePixels(grown)) setScreenSize(c, change.screen);
  } catch (const dd::DirectDrawError& failure) {
    std::string undoing;
    try {
      if (crtcSet) {
        undoing = "putting CRTC " + std::to_string(now.crtc.crtc) + " back";
        setCrtc(c, now.crtc, now.configTimestamp, "CRTC " + std::to_string(now.crtc.crtc) + " as it was");
      }
      if (grow) {
        undoing = "putting the screen back to " + sizeText(before);
        setScreenSize(c, before);
      }
    } catch (const dd::DirectDrawError& back) {
      throw dd::DirectDrawError(failure.code(),
                                std::string(failure.what()) + "; " + undoing + " failed too: " + back.what());
    }
    throw;
  }
}

}  // namespace

void setCrtcMode(const Connection& c, const PrimaryOutput& output, xcb_randr_mode_t mode, const CrtcConfig& desktop) {
  if (output.crtc == XCB_NONE) {
    throw dd::DirectDrawError(dd::DDERR_NOEXCLUSIVEMODE, "RandR: the output " + output.name + " has no CRTC");
  }
  const ServerGrab grab(c);
  const Layout now = readLayout(c, output.crtc, XCB_NONE);
  makeChange(c, now, modeSetChange(now, mode, output, desktop.screen));
}

std::string applyCrtcConfig(const Connection& c, const CrtcConfig& desktop, xcb_randr_mode_t shown) {
  const ServerGrab grab(c);
  const bool lit = desktop.mode != XCB_NONE && !desktop.outputs.empty();
  const Layout now = readLayout(c, desktop.crtc, lit ? desktop.outputs.front() : XCB_NONE);
  const std::optional<CrtcChange> change = restoreChange(desktop, shown, now);
  if (!change) return {};
  makeChange(c, now, *change);
  return change->standIn;
}

}  // namespace x11
