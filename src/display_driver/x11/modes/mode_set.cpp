// Setting a mode on the primary CRTC through RandR, with the screen resized around it inside one server
// grab, and undoing it (with a mode of the same size, else the preferred one, when the desktop's is gone),
// fitted into the layout other programs may have made meanwhile. Each change reads what it needs in one
// batch of requests and makes itself in another, so it waits for the server twice.
// Only RRGetScreenResourcesCurrent and RRGetCrtcInfo are read here: RRGetScreenInfo and RRGetScreenResources
// make the server probe every output, which takes long on real hardware.
#include "display_driver/x11/modes/mode_set.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "display_driver/dd_error.h"
#include "display_driver/x11/base/x_error.h"

namespace x11 {

namespace {

struct ScreenSize {
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t mmWidth = 0;
  uint32_t mmHeight = 0;
  bool samePixels(const ScreenSize& o) const { return width == o.width && height == o.height; }
};

std::string sizeText(uint32_t width, uint32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

// The same dots per millimetre as `like`, as xrandr keeps them.
ScreenSize withMillimetresOf(ScreenSize size, const ScreenSize& like) {
  if (size.samePixels(like)) {
    size.mmWidth = like.mmWidth;
    size.mmHeight = like.mmHeight;
  } else {
    size.mmWidth = like.width ? like.mmWidth * size.width / like.width : 0;
    size.mmHeight = like.height ? like.mmHeight * size.height / like.height : 0;
  }
  return size;
}

Reply<xcb_randr_get_crtc_info_reply_t> crtcInfo(const Connection& c, xcb_randr_crtc_t crtc, xcb_timestamp_t timestamp) {
  return checkedReply(c.xcb, xcb_randr_get_crtc_info_reply, xcb_randr_get_crtc_info(c.xcb, crtc, timestamp),
                      dd::DDERR_GENERIC, "RandR: GetCrtcInfo of CRTC " + std::to_string(crtc));
}

// The root window's geometry is the screen's size in pixels now.
ScreenSize rootSize(const Connection& c) {
  auto geometry = checkedReply(c.xcb, xcb_get_geometry_reply, xcb_get_geometry(c.xcb, c.root()), dd::DDERR_GENERIC,
                               "X11: GetGeometry of the root window");
  return ScreenSize{geometry->width, geometry->height, 0, 0};
}

// The screen's size with its millimetres. The server rewrites the setup it sends to new connections on every
// size change, while the toolkit's setup is as old as its connection; so a short-lived connection reads them.
ScreenSize currentScreenSize(const Connection& c) {
  ScreenSize size = rootSize(c);
  int unused = 0;
  xcb_connection_t* fresh = xcb_connect(nullptr, &unused);
  if (xcb_connection_has_error(fresh) == 0) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(fresh));
    for (int i = 0; it.rem > 0 && i < c.screenNumber; ++i) xcb_screen_next(&it);
    if (it.rem > 0) {
      const ScreenSize now{it.data->width_in_pixels, it.data->height_in_pixels, it.data->width_in_millimeters,
                           it.data->height_in_millimeters};
      size = withMillimetresOf(size, now);
    }
  } else {
    size = withMillimetresOf(size, ScreenSize{c.screen->width_in_pixels, c.screen->height_in_pixels,
                                              c.screen->width_in_millimeters, c.screen->height_in_millimeters});
  }
  xcb_disconnect(fresh);
  return size;
}

void setScreenSize(const Connection& c, const ScreenSize& size) {
  throwIfError(c.xcb,
               xcb_request_check(c.xcb, xcb_randr_set_screen_size_checked(c.xcb, c.root(), size.width, size.height,
                                                                          size.mmWidth, size.mmHeight)),
               dd::DDERR_UNSUPPORTEDMODE, "RandR: SetScreenSize " + sizeText(size.width, size.height));
}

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

// Sets the CRTC with the server's config timestamp (`known`, when the caller has just read it), reading it
// again once if it moved meanwhile. `what` names the mode and output in words: "1024x768 at 60.0 Hz on VGA-0".
void setCrtc(const Connection& c, const CrtcConfig& target, const std::string& what,
             std::optional<xcb_timestamp_t> known = std::nullopt) {
  const std::string request = "RandR: SetCrtcConfig of " + what;
  for (int attempt = 0;; ++attempt) {
    const xcb_timestamp_t configTimestamp =
        attempt == 0 && known ? *known : screenResources(c).configTimestamp;
    auto reply = checkedReply(
        c.xcb, xcb_randr_set_crtc_config_reply,
        xcb_randr_set_crtc_config(c.xcb, target.crtc, XCB_CURRENT_TIME, configTimestamp, target.x, target.y,
                                  target.mode, target.rotation, static_cast<uint32_t>(target.outputs.size()),
                                  target.outputs.data()),
        dd::DDERR_UNSUPPORTEDMODE, request);
    if (reply->status == XCB_RANDR_SET_CONFIG_SUCCESS) return;
    if (reply->status == XCB_RANDR_SET_CONFIG_INVALID_CONFIG_TIME && attempt == 0) continue;
    throw dd::DirectDrawError(dd::DDERR_UNSUPPORTEDMODE, request + " failed: " + statusText(reply->status));
  }
}

// Holds the server for this connection alone while it lives; other clients never see a half-made change.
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

// What the output offers now: its name, its modes, and which of them is preferred.
struct OutputOffer {
  std::string name;
  std::vector<xcb_randr_mode_t> modes;
  int preferred = 0;  // the first `preferred` modes are the preferred ones
};

}  // namespace

// The screen as one batch of requests finds it: its resources, its lit CRTCs, its size and size range, and
// what one output offers.
struct Layout {
  ScreenResources resources;
  xcb_timestamp_t setTimestamp = 0;  // the last CRTC change's: SetCrtcConfig refuses with it once a newer came
  std::vector<CrtcPlace> lit;        // in no particular order
  std::vector<std::pair<xcb_randr_crtc_t, xcb_randr_mode_t>> shown;  // the mode of each of `lit`
  ScreenSize screen;                 // pixels only
  uint16_t minWidth = 0;
  uint16_t minHeight = 0;
  uint16_t maxWidth = 0;
  uint16_t maxHeight = 0;
  std::optional<OutputOffer> offer;

  const CrtcPlace* find(xcb_randr_crtc_t crtc) const {
    const auto it = std::find_if(lit.begin(), lit.end(), [crtc](const CrtcPlace& p) { return p.crtc == crtc; });
    return it == lit.end() ? nullptr : &*it;
  }
};

namespace {

OutputOffer offerOf(const xcb_randr_get_output_info_reply_t& info) {
  OutputOffer offer;
  const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(&info));
  offer.name.assign(name, static_cast<size_t>(info.name_len));
  const xcb_randr_mode_t* modes = xcb_randr_get_output_info_modes(&info);
  offer.modes.assign(modes, modes + xcb_randr_get_output_info_modes_length(&info));
  offer.preferred = info.num_preferred;
  return offer;
}

std::vector<xcb_randr_get_crtc_info_cookie_t> askCrtcs(const Connection& c,
                                                       const std::vector<xcb_randr_crtc_t>& crtcs) {
  std::vector<xcb_randr_get_crtc_info_cookie_t> cookies;
  cookies.reserve(crtcs.size());
  for (xcb_randr_crtc_t crtc : crtcs) cookies.push_back(xcb_randr_get_crtc_info(c.xcb, crtc, XCB_CURRENT_TIME));
  return cookies;
}

// The answers to askCrtcs into `layout`; a CRTC gone meanwhile counts as dark.
void takeCrtcs(const Connection& c, const std::vector<xcb_randr_crtc_t>& crtcs,
               const std::vector<xcb_randr_get_crtc_info_cookie_t>& cookies, Layout& layout) {
  for (size_t i = 0; i < crtcs.size(); ++i) {
    auto info = optionalReply(c.xcb, xcb_randr_get_crtc_info_reply, cookies[i]);
    if (!info) continue;
    layout.setTimestamp = info->timestamp;
    if (info->mode == XCB_NONE) continue;
    layout.lit.push_back(CrtcPlace{crtcs[i], {info->x, info->y, info->width, info->height}});
    layout.shown.emplace_back(crtcs[i], info->mode);
  }
}

// One wait for all of it: the replies come in the order of the requests, and the screen's resources come last.
// `crtcs` are the CRTCs the caller knows of; others the server has now are read after.
Layout readLayout(const Connection& c, const std::vector<xcb_randr_crtc_t>& crtcs, xcb_randr_output_t output) {
  const std::vector<xcb_randr_get_crtc_info_cookie_t> infos = askCrtcs(c, crtcs);
  const xcb_get_geometry_cookie_t geometry = xcb_get_geometry(c.xcb, c.root());
  const xcb_randr_get_screen_size_range_cookie_t range = xcb_randr_get_screen_size_range(c.xcb, c.root());
  xcb_randr_get_output_info_cookie_t offer{};
  if (output != XCB_NONE) offer = xcb_randr_get_output_info(c.xcb, output, XCB_CURRENT_TIME);
  Layout layout;
  try {
    layout.resources = screenResources(c);
  } catch (const dd::DirectDrawError&) {
    for (const auto& info : infos) xcb_discard_reply(c.xcb, info.sequence);
    xcb_discard_reply(c.xcb, geometry.sequence);
    xcb_discard_reply(c.xcb, range.sequence);
    if (output != XCB_NONE) xcb_discard_reply(c.xcb, offer.sequence);
    throw;
  }
  takeCrtcs(c, crtcs, infos, layout);
  auto root = checkedReply(c.xcb, xcb_get_geometry_reply, geometry, dd::DDERR_GENERIC,
                           "X11: GetGeometry of the root window");
  layout.screen = ScreenSize{root->width, root->height, 0, 0};
  auto sizes = checkedReply(c.xcb, xcb_randr_get_screen_size_range_reply, range, dd::DDERR_GENERIC,
                            "RandR: GetScreenSizeRange");
  layout.minWidth = sizes->min_width;
  layout.minHeight = sizes->min_height;
  layout.maxWidth = sizes->max_width;
  layout.maxHeight = sizes->max_height;
  if (output != XCB_NONE) {
    auto info = checkedReply(c.xcb, xcb_randr_get_output_info_reply, offer, dd::DDERR_GENERIC,
                             "RandR: GetOutputInfo of output " + std::to_string(output));
    layout.offer = offerOf(*info);
  }
  // A CRTC the caller did not know of (a GPU added meanwhile) costs a second wait.
  std::vector<xcb_randr_crtc_t> unknown;
  for (xcb_randr_crtc_t crtc : layout.resources.crtcs) {
    if (std::find(crtcs.begin(), crtcs.end(), crtc) == crtcs.end()) unknown.push_back(crtc);
  }
  if (!unknown.empty()) takeCrtcs(c, unknown, askCrtcs(c, unknown), layout);
  return layout;
}

std::vector<xcb_randr_crtc_t> crtcsOf(const CrtcConfig& config) {
  std::vector<xcb_randr_crtc_t> crtcs{config.crtc};
  for (const CrtcPlace& other : config.others) crtcs.push_back(other.crtc);
  return crtcs;
}

// The rectangle `mode` covers at (x, y) with `rotation`.
ScreenRect shownRect(int16_t x, int16_t y, uint16_t rotation, const xcb_randr_mode_info_t& mode) {
  const bool sideways = isSideways(rotation);
  return ScreenRect{x, y, sideways ? mode.height : mode.width, sideways ? mode.width : mode.height};
}

bool overlaps(const ScreenRect& a, const ScreenRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The lit CRTCs other than `crtc`, by CRTC id.
std::vector<CrtcPlace> litOthers(const std::vector<CrtcPlace>& places, xcb_randr_crtc_t crtc) {
  std::vector<CrtcPlace> lit;
  for (const CrtcPlace& place : places) {
    if (place.crtc != crtc && place.rect.width != 0) lit.push_back(place);
  }
  std::sort(lit.begin(), lit.end(), [](const CrtcPlace& a, const CrtcPlace& b) { return a.crtc < b.crtc; });
  return lit;
}

// The screen that is exactly the union of `shown` and the `others` (from the origin, and no smaller than the
// server allows), so that with one output the window covers all of it; with the dots per millimetre of `like`.
// Throws when the server cannot make a screen that large.
ScreenSize screenAround(const Layout& layout, const ScreenRect& shown, const std::vector<CrtcPlace>& others,
                        const ScreenSize& like) {
  int width = std::max<int>(layout.minWidth, shown.x + shown.width);
  int height = std::max<int>(layout.minHeight, shown.y + shown.height);
  for (const CrtcPlace& other : others) {
    width = std::max(width, other.rect.x + other.rect.width);
    height = std::max(height, other.rect.y + other.rect.height);
  }
  if (width > layout.maxWidth || height > layout.maxHeight) {
    throw dd::DirectDrawError(dd::DDERR_UNSUPPORTEDMODE, "RandR: the screen cannot be " + sizeText(width, height) +
                                                             ", at most " +
                                                             sizeText(layout.maxWidth, layout.maxHeight));
  }
  return withMillimetresOf(ScreenSize{static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0}, like);
}

// Changes to `crtc` on a screen of `screen`, from a screen of `now`, with one wait. When the size changes, all
// of it happens inside one server grab: the screen grows before the CRTC changes and shrinks after, so that
// the CRTC always fits inside it, and goes back to `now` when the CRTC cannot change. SetCrtcConfig carries
// the times `layout` was read at: a server that checks them refuses it once another program changed a CRTC
// or the outputs since (Xorg 21 does not check the set time); then false (the caller reads again), or on
// the `last` try an error.
bool change(const Connection& c, const CrtcConfig& crtc, const ScreenSize& screen, const ScreenSize& now,
            const std::string& what, const Layout& layout, bool last) {
  const std::string request = "RandR: SetCrtcConfig of " + what;
  const bool resize = !screen.samePixels(now);
  std::optional<ServerGrab> grab;
  if (resize) grab.emplace(c);
  const ScreenSize grown = withMillimetresOf(
      ScreenSize{std::max(now.width, screen.width), std::max(now.height, screen.height), 0, 0}, screen);
  const bool grow = resize && !grown.samePixels(now);
  const bool shrink = resize && !grown.samePixels(screen);
  xcb_void_cookie_t growCookie{};
  xcb_void_cookie_t shrinkCookie{};
  if (grow) {
    growCookie = xcb_randr_set_screen_size_checked(c.xcb, c.root(), grown.width, grown.height, grown.mmWidth,
                                                   grown.mmHeight);
  }
  const xcb_randr_set_crtc_config_cookie_t set = xcb_randr_set_crtc_config(
      c.xcb, crtc.crtc, layout.setTimestamp, layout.resources.configTimestamp, crtc.x, crtc.y, crtc.mode,
      crtc.rotation, static_cast<uint32_t>(crtc.outputs.size()), crtc.outputs.data());
  if (shrink) {
    shrinkCookie = xcb_randr_set_screen_size_checked(c.xcb, c.root(), screen.width, screen.height, screen.mmWidth,
                                                     screen.mmHeight);
  }
  // The last request's answer comes after all the others', so asking for it first is the only wait.
  xcb_generic_error_t* shrinkError = shrink ? xcb_request_check(c.xcb, shrinkCookie) : nullptr;
  xcb_generic_error_t* setError = nullptr;
  const Reply<xcb_randr_set_crtc_config_reply_t> done(xcb_randr_set_crtc_config_reply(c.xcb, set, &setError));
  xcb_generic_error_t* growError = grow ? xcb_request_check(c.xcb, growCookie) : nullptr;
  if (done && done->status == XCB_RANDR_SET_CONFIG_SUCCESS) {
    // The CRTC fitted without the larger screen; only the size it ends at matters.
    std::free(growError);
    throwIfError(c.xcb, shrinkError, dd::DDERR_UNSUPPORTEDMODE,
                 "RandR: SetScreenSize " + sizeText(screen.width, screen.height));
    return true;
  }
  const bool resized = (grow && growError == nullptr) || (shrink && shrinkError == nullptr);
  std::free(shrinkError);
  std::string failure;
  bool raced = false;
  if (growError != nullptr) {
    failure = "RandR: SetScreenSize " + sizeText(grown.width, grown.height) +
              " failed: " + describeError(c.xcb, *growError);
  } else if (setError != nullptr) {
    failure = request + " failed: " + describeError(c.xcb, *setError);
  } else if (done) {
    raced = done->status == XCB_RANDR_SET_CONFIG_INVALID_TIME ||
            done->status == XCB_RANDR_SET_CONFIG_INVALID_CONFIG_TIME;
    failure = request + " failed: " + statusText(done->status);
  }
  std::free(growError);
  std::free(setError);
  if (failure.empty()) throwBroken(dd::DDERR_UNSUPPORTEDMODE, request);
  if (resized) {
    try {
      setScreenSize(c, now);
    } catch (const dd::DirectDrawError& back) {
      throw dd::DirectDrawError(dd::DDERR_UNSUPPORTEDMODE, failure + "; putting the screen back to " +
                                                               sizeText(now.width, now.height) +
                                                               " failed too: " + back.what());
    }
  }
  if (raced && !last) return false;
  throw dd::DirectDrawError(dd::DDERR_UNSUPPORTEDMODE, failure);
}

ScreenSize screenOf(const CrtcConfig& config) {
  return ScreenSize{config.screenWidth, config.screenHeight, config.screenMmWidth, config.screenMmHeight};
}

// The desktop's mode if the output still has it; else one of the same size; else the preferred one (the
// first, for an output that prefers none).
const xcb_randr_mode_info_t* desktopOrFallback(const ScreenResources& resources, const OutputOffer& offer,
                                               const CrtcConfig& config) {
  const auto offered = [&](xcb_randr_mode_t id) {
    return std::find(offer.modes.begin(), offer.modes.end(), id) != offer.modes.end() ? resources.mode(id) : nullptr;
  };
  if (const xcb_randr_mode_info_t* same = offered(config.mode)) return same;
  for (xcb_randr_mode_t id : offer.modes) {
    const xcb_randr_mode_info_t* mode = offered(id);
    if (mode != nullptr && mode->width == config.modeWidth && mode->height == config.modeHeight) return mode;
  }
  return offer.modes.empty() ? nullptr : offered(offer.modes.front());
}

// Where the desktop's CRTC goes back to once another program changed the layout: where that change left it
// (it moved it there on purpose), else where it was, else right of everything lit, as xrandr's --right-of
// would put it; the first of these that overlaps none of the lit CRTCs.
std::pair<int16_t, int16_t> freePlace(const CrtcConfig& config, const xcb_randr_mode_info_t& mode,
                                      const CrtcPlace* shownNow, const std::vector<CrtcPlace>& lit) {
  const auto freeAt = [&](int16_t x, int16_t y) {
    const ScreenRect rect = shownRect(x, y, config.rotation, mode);
    return std::none_of(lit.begin(), lit.end(), [&](const CrtcPlace& other) { return overlaps(rect, other.rect); });
  };
  if (shownNow != nullptr && freeAt(shownNow->rect.x, shownNow->rect.y)) return {shownNow->rect.x, shownNow->rect.y};
  if (freeAt(config.x, config.y)) return {config.x, config.y};
  int right = 0;
  for (const CrtcPlace& other : lit) right = std::max(right, other.rect.x + other.rect.width);
  return {static_cast<int16_t>(std::min<int>(right, INT16_MAX)), 0};
}

bool hasMode(const CrtcConfig& config) { return config.mode != XCB_NONE && !config.outputs.empty(); }

Layout readLayoutOf(const Connection& c, const CrtcConfig& config) {
  return readLayout(c, crtcsOf(config), hasMode(config) ? config.outputs.front() : XCB_NONE);
}

// One try at applyCrtcConfig, with the screen as `asRead` found it when given, else as it is read now; false
// when another program changed a CRTC between reading and setting.
bool restoreOnce(const Connection& c, const CrtcConfig& config, const Layout* asRead, bool last) {
  const ScreenSize saved = screenOf(config);
  std::optional<Layout> fresh;
  if (asRead == nullptr) fresh = readLayoutOf(c, config);
  const Layout& layout = asRead != nullptr ? *asRead : *fresh;
  if (!hasMode(config)) {
    return change(c, config, saved, withMillimetresOf(layout.screen, saved),
                  "no mode on CRTC " + std::to_string(config.crtc), layout, last);
  }
  const xcb_randr_mode_info_t* mode = desktopOrFallback(layout.resources, *layout.offer, config);
  if (mode == nullptr) {
    throw dd::DirectDrawError(dd::DDERR_UNSUPPORTEDMODE, "RandR: the desktop's mode " + config.modeText + " of " +
                                                             layout.offer->name +
                                                             " is gone, and the output has no other");
  }
  CrtcConfig target = config;
  target.mode = mode->id;
  const std::string what = describeMode(*mode) + " on " + layout.offer->name;
  if (config.xwayland) {
    // Setting the real mode again from this connection ends Xwayland's emulation for it.
    setCrtc(c, target, what, layout.resources.configTimestamp);
    return true;
  }
  const std::vector<CrtcPlace> lit = litOthers(layout.lit, config.crtc);
  const CrtcPlace* shownNow = layout.find(config.crtc);
  const bool untouched = lit == litOthers(config.others, config.crtc) &&
                         (shownNow == nullptr || (shownNow->rect.x == config.x && shownNow->rect.y == config.y));
  if (!untouched) std::tie(target.x, target.y) = freePlace(config, *mode, shownNow, lit);
  const bool sameSize = mode->width == config.modeWidth && mode->height == config.modeHeight;
  const ScreenSize screen =
      untouched && sameSize
          ? saved
          : screenAround(layout, shownRect(target.x, target.y, target.rotation, *mode), lit, saved);
  // Unknown, the screen now gets the target's dots per millimetre (as the screen the program set has them)
  // rather than a new connection's reading on every restore: they matter only for a failed change.
  return change(c, target, screen, withMillimetresOf(layout.screen, screen), what, layout, last);
}

}  // namespace

std::string describeMode(const xcb_randr_mode_info_t& mode) {
  const double hertz = refreshRate(mode);
  // Tenths by hand: the toolkit sets the user's locale, and a message should not say "60,0 Hz" in one place only.
  const long tenths = std::lround(hertz * 10);
  return sizeText(mode.width, mode.height) + " at " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
         " Hz";
}

CrtcConfig readCrtcConfig(const Connection& c, const PrimaryOutput& output) {
  const xcb_randr_crtc_t crtc = output.crtc;
  const ScreenResources resources = screenResources(c);
  const std::vector<xcb_randr_get_crtc_info_cookie_t> cookies = askCrtcs(c, resources.crtcs);
  CrtcConfig config;
  config.crtc = crtc;
  Reply<xcb_randr_get_crtc_info_reply_t> info;
  for (size_t i = 0; i < resources.crtcs.size(); ++i) {
    const std::string request = "RandR: GetCrtcInfo of CRTC " + std::to_string(resources.crtcs[i]);
    auto other = checkedReply(c.xcb, xcb_randr_get_crtc_info_reply, cookies[i], dd::DDERR_GENERIC, request);
    if (resources.crtcs[i] == crtc) {
      info = std::move(other);
    } else {
      // Dark ones too, with no size: the restore reads them all at once.
      const bool lit = other->mode != XCB_NONE;
      config.others.push_back(CrtcPlace{resources.crtcs[i], {other->x, other->y, lit ? other->width : uint16_t{0},
                                                             lit ? other->height : uint16_t{0}}});
    }
  }
  if (!info) info = crtcInfo(c, crtc, resources.configTimestamp);
  config.mode = info->mode;
  config.x = info->x;
  config.y = info->y;
  config.rotation = info->rotation;
  const xcb_randr_output_t* outputs = xcb_randr_get_crtc_info_outputs(info.get());
  config.outputs.assign(outputs, outputs + xcb_randr_get_crtc_info_outputs_length(info.get()));
  if (const xcb_randr_mode_info_t* mode = resources.mode(info->mode)) {
    config.modeWidth = mode->width;
    config.modeHeight = mode->height;
    config.modeText = describeMode(*mode);
  }
  config.xwayland = output.xwayland;
  // Xwayland's screen is never resized, so its millimetres are never needed.
  const ScreenSize screen = config.xwayland ? rootSize(c) : currentScreenSize(c);
  config.screenWidth = screen.width;
  config.screenHeight = screen.height;
  config.screenMmWidth = screen.mmWidth;
  config.screenMmHeight = screen.mmHeight;
  return config;
}

ScreenRect crtcRect(const Connection& c, xcb_randr_crtc_t crtc, xcb_randr_mode_t* mode, bool xwayland) {
  auto info = crtcInfo(c, crtc, XCB_CURRENT_TIME);
  if (mode != nullptr) *mode = info->mode;
  ScreenRect rect{info->x, info->y, info->width, info->height};
  // Xwayland answers with the mode this connection set but with the monitor's own size; elsewhere a mode
  // of another size than the CRTC's means a scaling transform, and the CRTC's size is right.
  if (!xwayland || info->mode == XCB_NONE) return rect;
  const ScreenResources resources = screenResources(c);
  const xcb_randr_mode_info_t* shown = resources.mode(info->mode);
  if (shown == nullptr) return rect;
  const bool sideways = isSideways(info->rotation);
  const uint16_t width = sideways ? shown->height : shown->width;
  const uint16_t height = sideways ? shown->width : shown->height;
  rect.width = width;
  rect.height = height;
  return rect;
}

void setCrtcMode(const Connection& c, const PrimaryOutput& output, xcb_randr_mode_t mode) {
  if (output.crtc == XCB_NONE) {
    throw dd::DirectDrawError(dd::DDERR_NOEXCLUSIVEMODE, "RandR: the output " + output.name + " has no CRTC");
  }
  setCrtcMode(c, output, mode, readCrtcConfig(c, output));
}

void setCrtcMode(const Connection& c, const PrimaryOutput& output, xcb_randr_mode_t mode, const CrtcConfig& now) {
  if (output.crtc == XCB_NONE) {
    throw dd::DirectDrawError(dd::DDERR_NOEXCLUSIVEMODE, "RandR: the output " + output.name + " has no CRTC");
  }
  CrtcConfig target = now;
  target.mode = mode;
  if (target.outputs.empty()) target.outputs.push_back(output.output);
  for (int attempt = 0;; ++attempt) {
    const Layout layout = readLayout(c, crtcsOf(now), XCB_NONE);
    const xcb_randr_mode_info_t* info = layout.resources.mode(mode);
    if (info == nullptr) {
      throw dd::DirectDrawError(dd::DDERR_INVALIDMODE,
                                "RandR: the chosen mode of " + output.name + " has been deleted");
    }
    const std::string what = describeMode(*info) + " on " + output.name;
    if (target.xwayland) {
      // Xwayland records the mode for this connection and scales its full-screen windows; the screen stays.
      setCrtc(c, target, what, layout.resources.configTimestamp);
      return;
    }
    const ScreenSize before = withMillimetresOf(layout.screen, screenOf(now));
    const ScreenSize screen = screenAround(layout, shownRect(target.x, target.y, target.rotation, *info),
                                           litOthers(layout.lit, target.crtc), before);
    if (change(c, target, screen, before, what, layout, attempt > 0)) return;
  }
}

std::shared_ptr<const Layout> readLayoutFor(const Connection& c, const CrtcConfig& config) {
  return std::make_shared<const Layout>(readLayoutOf(c, config));
}

xcb_randr_mode_t shownMode(const Layout& layout, xcb_randr_crtc_t crtc) {
  const auto it = std::find_if(layout.shown.begin(), layout.shown.end(),
                               [crtc](const auto& shown) { return shown.first == crtc; });
  return it == layout.shown.end() ? XCB_NONE : it->second;
}

void applyCrtcConfig(const Connection& c, const CrtcConfig& config, const Layout* asRead) {
  // A reading taken earlier is trusted once: should the server refuse it as out of date, the next try reads.
  for (int attempt = 0;; ++attempt) {
    if (restoreOnce(c, config, attempt == 0 ? asRead : nullptr, attempt > 0)) return;
  }
}

}  // namespace x11
