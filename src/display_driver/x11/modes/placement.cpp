// Where a CRTC goes and how large the screen around it is, from plain readings.
#include "display_driver/x11/modes/placement.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

#include "display_driver/dd_error.h"

namespace x11 {

namespace {

std::string sizeText(uint32_t width, uint32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

bool overlaps(const ScreenRect& a, const ScreenRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The rectangle the desktop's own mode covered.
ScreenRect desktopRect(const CrtcConfig& desktop) {
  const bool sideways = isSideways(desktop.rotation);
  return ScreenRect{desktop.x, desktop.y, sideways ? desktop.modeHeight : desktop.modeWidth,
                    sideways ? desktop.modeWidth : desktop.modeHeight};
}

// Those of `places` that do not overlap `rect`.
std::vector<CrtcPlace> notOverlapping(const std::vector<CrtcPlace>& places, const ScreenRect& rect) {
  std::vector<CrtcPlace> apart;
  std::copy_if(places.begin(), places.end(), std::back_inserter(apart),
               [&rect](const CrtcPlace& place) { return !overlaps(place.rect, rect); });
  return apart;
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

// The desktop's mode if the output still has it; else one of the same size; else the preferred one (the
// first, for an output that prefers none).
const xcb_randr_mode_info_t* desktopOrFallback(const Layout& now, const CrtcConfig& desktop) {
  const std::vector<xcb_randr_mode_t>& offered = now.offer.modes;
  const auto offeredMode = [&](xcb_randr_mode_t id) {
    return std::find(offered.begin(), offered.end(), id) != offered.end() ? now.mode(id) : nullptr;
  };
  if (const xcb_randr_mode_info_t* same = offeredMode(desktop.mode)) return same;
  for (xcb_randr_mode_t id : offered) {
    const xcb_randr_mode_info_t* mode = offeredMode(id);
    if (mode != nullptr && mode->width == desktop.modeWidth && mode->height == desktop.modeHeight) return mode;
  }
  return offered.empty() ? nullptr : offeredMode(offered.front());
}

// Where the desktop's CRTC goes back to once another program changed the layout, or once a larger mode stands
// in for its own: where that change left it (it moved it there on purpose), else where it was, else right of
// everything lit, as xrandr's --right-of would put it; the first of these that overlaps none of `avoid`.
std::pair<int16_t, int16_t> freePlace(const CrtcConfig& desktop, const xcb_randr_mode_info_t& mode,
                                      const CrtcPlace* shownNow, const std::vector<CrtcPlace>& lit,
                                      const std::vector<CrtcPlace>& avoid) {
  const auto freeAt = [&](int16_t x, int16_t y) {
    const ScreenRect rect = shownRect(x, y, desktop.rotation, mode);
    return std::none_of(avoid.begin(), avoid.end(), [&](const CrtcPlace& other) { return overlaps(rect, other.rect); });
  };
  if (shownNow != nullptr && freeAt(shownNow->rect.x, shownNow->rect.y)) return {shownNow->rect.x, shownNow->rect.y};
  if (freeAt(desktop.x, desktop.y)) return {desktop.x, desktop.y};
  int right = 0;
  for (const CrtcPlace& other : lit) right = std::max(right, other.rect.x + other.rect.width);
  return {static_cast<int16_t>(std::min<int>(right, INT16_MAX)), 0};
}

}  // namespace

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

ScreenRect shownRect(int16_t x, int16_t y, uint16_t rotation, const xcb_randr_mode_info_t& mode) {
  const bool sideways = isSideways(rotation);
  return ScreenRect{x, y, sideways ? mode.height : mode.width, sideways ? mode.width : mode.height};
}

CrtcChange modeSetChange(const Layout& now, xcb_randr_mode_t mode, const PrimaryOutput& output,
                         const ScreenSize& like) {
  const xcb_randr_mode_info_t* info = now.mode(mode);
  if (info == nullptr) {
    throw dd::DirectDrawError(dd::DDERR_INVALIDMODE, "RandR: the chosen mode of " + output.name + " has been deleted");
  }
  const ScreenSize before = withMillimetresOf(now.screen, like);
  CrtcChange change{now.crtc, before, before, describeMode(*info) + " on " + output.name, {}};
  change.crtc.mode = mode;
  if (change.crtc.outputs.empty()) change.crtc.outputs.push_back(output.output);
  if (output.xwayland) return change;
  const ScreenRect shown = shownRect(change.crtc.x, change.crtc.y, change.crtc.rotation, *info);
  change.screen = screenAround(now, shown, litOthers(now.lit, change.crtc.crtc), like);
  return change;
}

std::optional<CrtcChange> restoreChange(const CrtcConfig& desktop, xcb_randr_mode_t shown, const Layout& now) {
  if (now.crtc.mode != XCB_NONE && now.crtc.mode != shown && now.crtc.mode != desktop.mode) return std::nullopt;
  const ScreenSize& saved = desktop.screen;
  CrtcChange change{static_cast<const CrtcSetting&>(desktop),
                    saved, withMillimetresOf(now.screen, saved), "no mode on CRTC " + std::to_string(desktop.crtc), {}};
  if (desktop.mode == XCB_NONE || desktop.outputs.empty()) return change;
  const xcb_randr_mode_info_t* mode = desktopOrFallback(now, desktop);
  if (mode == nullptr) {
    throw dd::DirectDrawError(dd::DDERR_UNSUPPORTEDMODE, "RandR: the desktop's mode " + desktop.modeText + " of " +
                                                             now.offer.name + " is gone, and the output has no other");
  }
  change.crtc.mode = mode->id;
  change.what = describeMode(*mode) + " on " + now.offer.name;
  if (mode->id != desktop.mode) change.standIn = describeMode(*mode);
  if (desktop.xwayland) {
    // Setting the real mode again from this connection ends Xwayland's emulation for it; the screen stays.
    change.screen = change.screenBefore;
    return change;
  }
  const std::vector<CrtcPlace> lit = litOthers(now.lit, desktop.crtc);
  const CrtcPlace* shownNow = now.find(desktop.crtc);
  const bool untouched = lit == litOthers(desktop.others, desktop.crtc) &&
                         (shownNow == nullptr || (shownNow->rect.x == desktop.x && shownNow->rect.y == desktop.y));
  const bool sameSize = mode->width == desktop.modeWidth && mode->height == desktop.modeHeight;
  if (!untouched) {
    std::tie(change.crtc.x, change.crtc.y) = freePlace(desktop, *mode, shownNow, lit, lit);
  } else if (!sameSize) {
    // A stand-in larger than the desktop's mode would reach over the monitor beside it; one the desktop's
    // mode already overlapped (a mirror) it may still overlap.
    const std::vector<CrtcPlace> beside = notOverlapping(lit, desktopRect(desktop));
    std::tie(change.crtc.x, change.crtc.y) = freePlace(desktop, *mode, nullptr, lit, beside);
  }
  if (!untouched || !sameSize) {
    change.screen = screenAround(now, shownRect(change.crtc.x, change.crtc.y, change.crtc.rotation, *mode), lit, saved);
  }
  return change;
}

}  // namespace x11
