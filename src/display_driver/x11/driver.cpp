// The DirectDraw7 driver object on X11: each call is carried out by the file of its concern.
#include "display_driver/x11/driver.h"

#include <algorithm>

#include "display_driver/file_name.h"

#include "display_driver/x11/caps/caps.h"
#include "display_driver/x11/caps/present_clock.h"
#include "display_driver/x11/base/connection.h"
#include "display_driver/x11/run/cooperation.h"
#include "display_driver/x11/run/mode_switch.h"
#include "display_driver/monitor/pnp_ids.h"
#include "display_driver/x11/modes/modes.h"
#include "display_driver/x11/modes/monitor_property.h"
#include "display_driver/x11/draw/pixels.h"
#include "display_driver/x11/draw/surfaces.h"

namespace x11 {

namespace {

// The mode list of one GetDisplayModesEnum: sizes fixed when it was made, all at the root's bit depth.
class EnumModes : public dd::DirectDrawEnumModes {
 public:
  // The initialisers run in the order the members are declared: the list is moved in first, modes_
  // then refers to the modes inside it, and sizes_ is worked out through that reference. Declaring
  // list_ after either of them would make them read an object not yet built.
  EnumModes(OutputModeList list, int32_t bitsPerPixel, double desktopRefresh,
            std::shared_ptr<const dd::MonitorInfo> monitor)
      : list_(std::move(list)), modes_(list_.modes), sizes_(distinctSizes(modes_)), bpp_(bitsPerPixel),
        desktopRefresh_(desktopRefresh), monitor_(std::move(monitor)) {}

  int32_t GetCount() override { return static_cast<int32_t>(sizes_.size()); }

  // Indices count from 1. The index is checked before desc is cleared, so a bad one throws and
  // leaves the caller's description as it was. Only the fields named in lFlags carry an answer;
  // the refresh rate is left to GetRefreshRates and GetRates.
  void GetItem(int32_t i, dd::DDSURFACEDESC2& desc) override {
    const ModeSize& size = item("GetItem", i);
    desc = dd::DDSURFACEDESC2{};
    desc.lFlags = dd::DDSD_WIDTH | dd::DDSD_HEIGHT | dd::DDSD_PIXELFORMAT;
    desc.lWidth = size.width;
    desc.lHeight = size.height;
    desc.ddpfPixelFormat.lRGBBitCount = bpp_;
  }

  std::vector<double> GetRefreshRates(int32_t i) override { return refreshRatesOf(modes_, item("GetRefreshRates", i)); }

  std::vector<dd::ModeRate> GetRates(int32_t i) override {
    const ModeSize& size = item("GetRates", i);
    // Picked once for the whole size, against the desktop's refresh rate; the loop then marks the
    // entry whose id equals it.
    const xcb_randr_mode_t usual = pickMode(modes_, size, desktopRefresh_);
    std::vector<dd::ModeRate> rates;
    for (const OutputMode& mode : modes_) {
      // One size can have several modes, for instance 1024x768 at 60 and at 75 Hz; each gives its
      // own entry, in the order of the mode list.
      if (!(mode.size == size)) continue;
      dd::ModeRate rate;
      rate.refreshHz = mode.refresh;
      rate.current = mode.id == list_.current;
      // The output may prefer several modes, so the id is looked up in a list, and more than one
      // entry can be marked.
      rate.preferred = std::find(list_.preferred.begin(), list_.preferred.end(), mode.id) != list_.preferred.end();
      rate.usual = mode.id == usual;
      // Without an EDID there is nothing to compare the timing with, and the field keeps its
      // default. The pointer itself must not be null, which monitor() ensures by always making an
      // object.
      if (monitor_->edid) rate.monitor = monitor::monitorWord(*monitor_->edid, mode.timing);
      rates.push_back(rate);
    }
    return rates;
  }

 private:
  // The one range check behind every indexed call; `call` only names the caller in the message.
  // With 3 sizes, 1 to 3 are taken from places 0 to 2, while 0 and 4 throw.
  const ModeSize& item(const char* call, int32_t i) {
    if (i < 1 || i > GetCount()) {
      throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS, std::string(call) + ": mode " + std::to_string(i) + " of " +
                                                             std::to_string(GetCount()) + " does not exist");
    }
    return sizes_[static_cast<size_t>(i - 1)];
  }

  OutputModeList list_;
  // Refers into list_ of this same object, so a copied object would go on reading the list of the
  // one it was copied from.
  const std::vector<OutputMode>& modes_;
  std::vector<ModeSize> sizes_;
  int32_t bpp_;
  double desktopRefresh_;
  std::shared_ptr<const dd::MonitorInfo> monitor_;
};

// The output's monitor: its EDID decoded, with the problems of the property itself first.
dd::MonitorInfo readMonitor(const Connection& connection, const PrimaryOutput& output) {
  OutputProperties properties = readOutputProperties(connection, output.output);
  dd::MonitorInfo info;
  info.connector = properties.connector;
  // An output without an EDID still reports its connector; the EDID and the manufacturer stay
  // unset.
  if (!properties.edid) return info;
  info.edid = monitor::decodeEdid(*properties.edid);
  info.edid->problems.insert(info.edid->problems.begin(), properties.edidProblems.begin(),
                             properties.edidProblems.end());
  info.manufacturer = monitor::manufacturerName(info.edid->manufacturerId);
  return info;
}

// What the root object's drivers share from one test run to the next: the watchdog process. Nothing of
// the server's: a run's connections and pixmaps end with it.
struct SharedAcrossRuns {
  // Copies of this struct share the one keeper, since only the pointer is copied.
  std::shared_ptr<WatchdogKeeper> watchdogs = std::make_shared<WatchdogKeeper>();
};

// Each driver has its own connection, and the mode switch and the cooperation work on references
// to the members above them. The two callbacks tie them together: one asks the cooperation for the
// watched screen, the other marks the surfaces lost. Both read members that are built later than
// the object receiving them, so neither may be called before the constructor is done.
class Driver : public dd::DirectDraw7 {
 public:
  Driver(const SharedAcrossRuns& shared, const std::string& outputName)
      : connection_(openToolkitConnection()),
        output_(findOutput(connection_, outputName)),
        bitsPerPixel_(rootBitsPerPixel(connection_)),
        modes_(connection_, output_, shared.watchdogs, [this] { return cooperation_.watchedScreen(); }),
        cooperation_(connection_, output_, modes_, [this] {
          if (surfaces_) surfaces_->loseAll();
        }) {}

  // The callbacks hold this object's address, so a copy would act on the cooperation and surfaces
  // of the original.
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  void SetCooperativeLevel(dd::WindowHandle window, int32_t flags) override {
    // The watchdog starts while the window is taken, so that SetDisplayMode finds it ready.
    if (flags != dd::DDSCL_NORMAL) modes_.prepare();
    // Read before setLevel changes it: only the step from exclusive to not exclusive closes the
    // surfaces. A call that stays at the same level leaves them alone.
    const bool wasExclusive = cooperation_.exclusive();
    cooperation_.setLevel(window, flags);
    // The end of a test run: the surfaces, which the program keeps until its next run, are lost for good
    // and their server resources go now; surfaces made later have a drawing connection of their own.
    if (wasExclusive && !cooperation_.exclusive() && surfaces_) {
      // Dropping the pointer alone would not free anything while someone else still holds the
      // context, so it is closed explicitly first. After the reset, surfaces() makes a new one on
      // demand.
      surfaces_->close();
      surfaces_.reset();
    }
  }

  // The description passed in is ignored, so it filters nothing. The modes are read anew on each
  // call, while the monitor's data comes from the first reading.
  std::shared_ptr<dd::DirectDrawEnumModes> GetDisplayModesEnum(int32_t flags, dd::DDSURFACEDESC2&) override {
    if (flags != 0) {
      throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS, "GetDisplayModesEnum: flags " + std::to_string(flags) +
                                                             " are not supported");
    }
    return std::make_shared<EnumModes>(readOutputModes(connection_, output_), bitsPerPixel_, output_.desktopRefresh,
                                       monitor());
  }

  void GetCaps(dd::DDCAPS& hardware, dd::DDCAPS& software) override {
    probeCaps(connection_, output_, hardware, software);
  }

  void SetDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel, double refreshRate, int32_t flags) override {
    // Written as a negated comparison so that NaN is refused too: NaN >= 0 is false, whereas a
    // test for refreshRate < 0 would let it through. A rate of 0 is accepted and passed on.
    if (!(refreshRate >= 0) || flags != 0) {
      throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS, "SetDisplayMode: a refresh rate of " +
                                                             QString::number(refreshRate).toStdString() + " Hz and flags " +
                                                             std::to_string(flags) + " (none are supported)");
    }
    if (bitsPerPixel != bitsPerPixel_) {
      throw dd::DirectDrawError(dd::DDERR_INVALIDMODE, "SetDisplayMode/X11: " + std::to_string(bitsPerPixel) +
                                                           " bits per pixel, the X server has " +
                                                           std::to_string(bitsPerPixel_));
    }
    // The order matters: if the switch throws, the surfaces are not marked lost and the
    // cooperation is not told of a change that did not happen.
    modes_.set(ModeSize{width, height}, refreshRate);
    if (surfaces_) surfaces_->loseAll();
    cooperation_.modeChanged();
  }

  dd::SurfaceRef CreateSurface(dd::DDSURFACEDESC2& desc) override {
    // The caps count only when lFlags says they are filled in; otherwise they are taken as 0 and
    // the request is treated as off-screen.
    const int32_t caps = (desc.lFlags & dd::DDSD_CAPS) != 0 ? desc.ddsCaps.lCaps : 0;
    if ((caps & dd::DDSCAPS_PRIMARYSURFACE) != 0) return createPrimary(desc, caps);
    // Both bits must be present; comparing the masked value with 0 instead would accept a
    // description with only a width.
    if ((desc.lFlags & (dd::DDSD_WIDTH | dd::DDSD_HEIGHT)) != (dd::DDSD_WIDTH | dd::DDSD_HEIGHT)) {
      throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS, "CreateSurface: an off-screen surface needs a width and a height");
    }
    return createOffscreenSurface(surfaces(), desc.lWidth, desc.lHeight);
  }

  // The picture was read before the run (the form reads it before the mode switch), usually at the mode's
  // size already: only its pixels' layout is the server's.
  dd::SurfaceRef CreateSurfaceFromFile(const dd::PictureFile& picture, dd::DDSURFACEDESC2& desc) override {
    if (picture.image.isNull()) {
      throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS, "CreateSurfaceFromFile: " +
                                                             dd::fileNameBytes(picture.path).toStdString() +
                                                             ": no picture was read");
    }
    // With only one of the two dimensions given, the picture keeps its own size.
    const bool sized = (desc.lFlags & (dd::DDSD_WIDTH | dd::DDSD_HEIGHT)) == (dd::DDSD_WIDTH | dd::DDSD_HEIGHT);
    QImage image = picture.image;
    if (sized && image.size() != QSize(desc.lWidth, desc.lHeight)) {
      // The aspect ratio is given up to get exactly the requested size: an 800x600 picture asked
      // for at 1280x720 is stretched. The result is a new image, so the caller's picture is
      // untouched.
      image = image.scaled(desc.lWidth, desc.lHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Converted after scaling, because smooth scaling may return an image in another pixel format.
    image = image.convertToFormat(surfaces()->layout().format);
    return createOffscreenSurface(surfaces(), image);
  }

  int32_t TestCooperativeLevel() override { return cooperation_.test(); }

  void RestoreAllSurfaces() override {
    // Checked before any surface is touched, so a refused call restores none of them.
    if (cooperation_.away()) {
      throw dd::DirectDrawError(dd::DDERR_WRONGMODE, "RestoreAllSurfaces: another program has the screen");
    }
    if (surfaces_) surfaces_->restoreAll();
  }

  void RestoreDisplayMode() override {
    modes_.restore();
    // As after any mode change: a frame under way fails at once instead of waiting for the old mode's flip.
    if (surfaces_) surfaces_->loseAll();
    cooperation_.modeChanged();
  }

  QString GetOutputName() override { return QString::fromStdString(output_.name); }

  bool IsModeEmulated() override { return output_.xwayland; }
  dd::PresentClock GetPresentClock() override {
    if (!clock_) clock_ = presentClock(connection_, output_);
    return *clock_;
  }

  dd::MonitorInfo GetMonitor() override { return *monitor(); }

  // Asked of the server on every call and not kept, as the mode can change between calls.
  dd::ShownMode GetDisplayMode() override {
    const ScreenRect rect = crtcRect(connection_, output_.crtc, output_.xwayland);
    const xcb_randr_mode_t shown = shownMode(connection_, output_.crtc);
    const ScreenResources resources = screenResources(connection_);
    const xcb_randr_mode_info_t* mode = resources.mode(shown);
    // A mode missing from the resource list gives a refresh rate of 0, with the size still taken
    // from the CRTC.
    return dd::ShownMode{rect.width, rect.height, mode != nullptr ? refreshRate(*mode) : 0};
  }

 private:
  // A plain primary surface needs only a window; a flipping one also needs exclusive mode and
  // exactly one back buffer. All checks come before surfaces(), so a refused request does not
  // create a context.
  dd::SurfaceRef createPrimary(const dd::DDSURFACEDESC2& desc, int32_t caps) {
    if (cooperation_.window() == 0) {
      throw dd::DirectDrawError(dd::DDERR_NOCOOPERATIVELEVELSET, "CreateSurface: no window (SetCooperativeLevel first)");
    }
    const bool flipping = (caps & dd::DDSCAPS_FLIP) != 0;
    if (flipping && !cooperation_.exclusive()) {
      throw dd::DirectDrawError(dd::DDERR_NOEXCLUSIVEMODE, "CreateSurface: a flipping chain needs exclusive mode");
    }
    // The count is trusted only with its flag set; a missing flag, 0 or 2 are all refused.
    if (flipping && ((desc.lFlags & dd::DDSD_BACKBUFFERCOUNT) == 0 || desc.lBackBufferCount != 1)) {
      throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS, "CreateSurface: the flipping chain has one back buffer");
    }
    // The size is that of the CRTC now, so any width and height in the description are ignored,
    // and a mode must be set before the surface is made to count here.
    const ScreenRect rect = crtcRect(connection_, output_.crtc, output_.xwayland);
    return createPrimarySurface(surfaces(), static_cast<xcb_window_t>(cooperation_.window()), rect.width,
                                rect.height, flipping, output_.xwayland);
  }

  // Read once per driver object: the monitor does not change while a report or a run asks about it.
  const std::shared_ptr<const dd::MonitorInfo>& monitor() {
    // If the reading throws, nothing is stored and the next call tries again.
    if (!monitor_) monitor_ = std::make_shared<const dd::MonitorInfo>(readMonitor(connection_, output_));
    return monitor_;
  }

  // For creating surfaces only. Code that merely loses, restores or closes them tests surfaces_
  // directly, so that it does not make a context just to find it empty.
  const std::shared_ptr<SurfaceContext>& surfaces() {
    if (!surfaces_) surfaces_ = std::make_shared<SurfaceContext>();
    return surfaces_;
  }

  // The order of these members is the order of construction: the output and the bit depth are read
  // through the connection, and the mode switch and the cooperation are given both connection and
  // output.
  Connection connection_;
  PrimaryOutput output_;
  int32_t bitsPerPixel_;
  ModeSwitch modes_;
  Cooperation cooperation_;
  // Null until the first surface is made, and again once exclusive mode has been left.
  std::shared_ptr<SurfaceContext> surfaces_;
  std::optional<dd::PresentClock> clock_;  // asked once
  std::shared_ptr<const dd::MonitorInfo> monitor_;
};

class Root : public dd::DirectX7 {
 public:
  explicit Root(std::string outputName) : outputName_(std::move(outputName)) {}

  // Each call makes a separate driver with its own connection; what they have in common is the
  // watchdog keeper in shared_. The output's name is looked up when the driver is built, not when
  // the root is.
  std::shared_ptr<dd::DirectDraw7> DirectDrawCreate(const QString& guid) override {
    if (!guid.isEmpty()) {
      throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS,
                                "DirectDrawCreate: only the primary display (\"\") is available, not \"" +
                                    guid.toStdString() + "\"");
    }
    return std::make_shared<Driver>(shared_, outputName_);
  }

 private:
  std::string outputName_;
  SharedAcrossRuns shared_;
};

}  // namespace

std::shared_ptr<dd::DirectX7> makeDirectX7(const std::string& outputName) {
  return std::make_shared<Root>(outputName);
}

}  // namespace x11
