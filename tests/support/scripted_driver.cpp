// The scripted display driver: every call is logged in the script and may be made to fail.
#include "scripted_driver.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QEvent>

namespace scripted {

// Plays the display driver from one shared Script: makeDirectX7 gives a Root, which makes Drivers,
// which make Surfaces and mode lists, all holding the same script. Their overrides, apart from
// IsModeEmulated, go through Script::call before they answer or change anything. That logs the
// call, counts it, runs the test's hook and only then may throw, so a call made to fail is on
// record but leaves the display's state as it was. Answers are read from the script at the time of
// the call, so a test can change them during a run.
void Script::call(const std::string& name, const std::string& args) {
  // Without arguments the entry is the bare name, with no space after it, which matters because
  // called() compares whole entries.
  calls.push_back(args.empty() ? name : name + " " + args);
  const int n = ++counts[name];
  // Runs before the lookup in failOn, so the hook can still make the very call it is told of fail.
  if (onCall) onCall(calls.back());
  auto it = failOn.find(name);
  // With failOn["Flip"] = 3 the first two flips pass, the third throws and the fourth passes
  // again, since failed calls are counted too.
  if (it != failOn.end() && (it->second == 0 || it->second == n)) {
    throw dd::DirectDrawError(failCode, "scripted: " + name + " fails");
  }
}

// Looks the name up without inserting it, so a call never made counts as 0.
int Script::count(const std::string& name) const {
  auto it = counts.find(name);
  return it == counts.end() ? 0 : it->second;
}

bool Script::called(const std::string& nameAndArgs) const {
  return std::find(calls.begin(), calls.end(), nameAndArgs) != calls.end();
}

namespace {

class Surface : public dd::DirectDrawSurface7 {
 public:
  Surface(std::shared_ptr<Script> script, dd::DDSURFACEDESC2 desc, std::string name)
      : script_(std::move(script)), desc_(desc), name_(std::move(name)) {}

  // The primary holds its back buffer, but the back buffer holds no reference to the primary.
  // There is no cycle, and both go once the program lets go of them.
  void attach(dd::SurfaceRef back) { back_ = std::move(back); }

  dd::SurfaceRef GetAttachedSurface(const dd::DDSCAPS2& caps) override {
    script_->call("GetAttachedSurface", std::to_string(caps.lCaps));
    // This error does not depend on failOn: a surface without a back buffer, or caps without the
    // back buffer bit, gives it after the call has been logged.
    if (!back_ || (caps.lCaps & dd::DDSCAPS_BACKBUFFER) == 0) {
      throw dd::DirectDrawError(dd::DDERR_NOTFOUND, "scripted: no such attached surface");
    }
    return back_;
  }
  void GetSurfaceDesc(dd::DDSURFACEDESC2& desc) override {
    script_->call("GetSurfaceDesc", name_);
    desc = desc_;
  }
  void SetFontTransparency(bool transparent) override {
    script_->call("SetFontTransparency", transparent ? "true" : "false");
  }
  void SetForeColor(int32_t colour) override { script_->call("SetForeColor", std::to_string(colour)); }
  int32_t BltFast(int32_t x, int32_t y, const dd::SurfaceRef& source, const dd::RECT& r, int32_t flags) override {
    // The log tells whether there was a source, not which one, and of the rectangle only Right and
    // Bottom. It is written before the null check, so a refused blit is found in it too.
    script_->call("BltFast", std::to_string(x) + "," + std::to_string(y) + " " + (source ? "source" : "null") + " " +
                                 std::to_string(r.Right) + "x" + std::to_string(r.Bottom) + " " +
                                 std::to_string(flags));
    if (!source) throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS, "scripted: BltFast without a source");
    return dd::DD_OK;
  }
  void DrawText(int32_t x, int32_t y, const QString& text, bool atCurrentPosition) override {
    script_->call("DrawText", std::to_string(x) + "," + std::to_string(y) + " " + text.toStdString() + " " +
                                  (atCurrentPosition ? "true" : "false"));
  }
  // Moves the stamp on at once, with no waiting. With the default step, three flips add 50001 to
  // ust and 3 to msc; the serial goes up by one per flip whatever the step. The stamp lives in the
  // script, so GetFlipStamp gives the same one on every surface.
  void Flip(const dd::SurfaceRef& target, int32_t flags) override {
    script_->call("Flip", std::string(target ? "target" : "none") + " " + std::to_string(flags));
    script_->lastFlip.ust += script_->flipStep.ust;
    script_->lastFlip.msc += script_->flipStep.msc;
    ++script_->lastFlip.serial;
    script_->lastFlip.mode = script_->flipMode;
  }
  dd::FlipStamp GetFlipStamp() override {
    script_->call("GetFlipStamp");
    return script_->lastFlip;
  }

 private:
  std::shared_ptr<Script> script_;
  dd::DDSURFACEDESC2 desc_;
  std::string name_;
  dd::SurfaceRef back_;
};

// Items are numbered from 1, and the list is the script's own, not a copy, so a change to the
// modes shows in the next call.
class EnumModes : public dd::DirectDrawEnumModes {
 public:
  explicit EnumModes(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  int32_t GetCount() override {
    script_->call("GetCount");
    return static_cast<int32_t>(script_->modes.size());
  }
  void GetItem(int32_t i, dd::DDSURFACEDESC2& desc) override {
    script_->call("GetItem", std::to_string(i));
    // With three modes, 1 to 3 are valid, while 0 and 4 throw.
    if (i < 1 || i > static_cast<int32_t>(script_->modes.size())) {
      throw dd::DirectDrawError(dd::DDERR_INVALIDPARAMS, "scripted: GetItem out of range");
    }
    const Mode& m = script_->modes[static_cast<size_t>(i - 1)];
    desc.lFlags = dd::DDSD_WIDTH | dd::DDSD_HEIGHT | dd::DDSD_PIXELFORMAT;
    desc.lWidth = m.width;
    desc.lHeight = m.height;
    desc.ddpfPixelFormat.lRGBBitCount = m.bitsPerPixel;
  }
  std::vector<double> GetRefreshRates(int32_t i) override {
    script_->call("GetRefreshRates", std::to_string(i));
    // Unlike in GetItem, an index out of range ends in std::out_of_range from at(); 0 does as
    // well, because -1 becomes a huge size_t.
    const Mode& item = script_->modes.at(static_cast<size_t>(i - 1));
    std::vector<double> rates;
    for (const Mode& m : script_->modes) {
      // The colour depth is not compared, so a size listed at two depths gives its rate twice.
      if (m.width == item.width && m.height == item.height) rates.push_back(m.refreshHz);
    }
    return rates;
  }
  // The shown mode is `current` (size and refresh); the usual one of a size is its first.
  std::vector<dd::ModeRate> GetRates(int32_t i) override {
    script_->call("GetRates", std::to_string(i));
    const Mode& item = script_->modes.at(static_cast<size_t>(i - 1));
    std::vector<dd::ModeRate> rates;
    for (const Mode& m : script_->modes) {
      if (m.width != item.width || m.height != item.height) continue;
      // Comparing the rates exactly works after SetDisplayMode because it copies the whole mode,
      // refresh included, from this same list.
      const bool current = m.width == script_->current.width && m.height == script_->current.height &&
                           m.refreshHz == script_->current.refreshHz;
      rates.push_back({m.refreshHz, current, m.preferred, rates.empty(), m.monitor});
    }
    return rates;
  }

 private:
  std::shared_ptr<Script> script_;
};

class Driver : public dd::DirectDraw7 {
 public:
  explicit Driver(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  void SetCooperativeLevel(dd::WindowHandle window, int32_t flags) override {
    script_->call("SetCooperativeLevel", std::to_string(flags));
    script_->boundWindow = window;
  }
  // The description is ignored and the flags are only logged: the caller gets all of the script's
  // modes.
  std::shared_ptr<dd::DirectDrawEnumModes> GetDisplayModesEnum(int32_t flags, dd::DDSURFACEDESC2&) override {
    script_->call("GetDisplayModesEnum", std::to_string(flags));
    return std::make_shared<EnumModes>(script_);
  }
  void GetCaps(dd::DDCAPS& hardware, dd::DDCAPS& software) override {
    script_->call("GetCaps");
    hardware = script_->hardware;
    software = script_->software;
  }
  void SetDisplayMode(int32_t w, int32_t h, int32_t bpp, double refresh, int32_t flags) override {
    script_->call("SetDisplayMode", std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(bpp) + " " +
                                        QString::number(refresh).toStdString() + " " + std::to_string(flags));
    const Mode* chosen = nullptr;
    for (const Mode& m : script_->modes) {
      if (m.width != w || m.height != h || m.bitsPerPixel != bpp) continue;
      // Size and depth must match exactly, but the rate only has to be the nearest. Asked for 70
      // with 60 and 75 listed, the distances are 10 and 5, so 75 is taken. A refresh of 0 keeps
      // the first match, and so does a tie, as the comparison is strict.
      if (chosen == nullptr || (refresh > 0 && std::abs(m.refreshHz - refresh) < std::abs(chosen->refreshHz - refresh))) {
        chosen = &m;
      }
    }
    // Thrown before current is assigned, so the screen keeps its old mode.
    if (chosen == nullptr) throw dd::DirectDrawError(dd::DDERR_INVALIDMODE, "scripted: no such mode");
    script_->current = *chosen;
  }
  dd::SurfaceRef CreateSurface(dd::DDSURFACEDESC2& desc) override {
    script_->call("CreateSurface", std::to_string(desc.lFlags) + " " + std::to_string(desc.ddsCaps.lCaps) + " " +
                                       std::to_string(desc.lBackBufferCount));
    // A back buffer is made whatever the description asks for; its count is only logged. The
    // buffer takes its size from the current mode, so the mode has to be set before the chain is
    // created. The primary keeps the description as it was given.
    dd::DDSURFACEDESC2 back = desc;
    back.lWidth = script_->current.width;
    back.lHeight = script_->current.height;
    back.ddsCaps.lCaps = dd::DDSCAPS_BACKBUFFER;
    auto backBuffer = keep(std::make_shared<Surface>(script_, back, "back"));
    auto primary = keep(std::make_shared<Surface>(script_, desc, "primary"));
    primary->attach(backBuffer);
    return primary;
  }
  // Named by the picture's size and its first pixel's colour: what the run would show.
  dd::SurfaceRef CreateSurfaceFromFile(const dd::PictureFile& picture, dd::DDSURFACEDESC2& desc) override {
    const QImage& image = picture.image;
    // A red picture of 32 by 24 is logged as "32x24 #ff0000". A null image has no first pixel to
    // ask for, hence "none".
    const std::string shown = image.isNull() ? "none"
                                             : std::to_string(image.width()) + "x" + std::to_string(image.height()) + " " +
                                                   image.pixelColor(0, 0).name().toStdString();
    script_->call("CreateSurfaceFromFile", shown + " " + std::to_string(desc.lFlags) + " " +
                                               std::to_string(desc.ddsCaps.lCaps) + " " + std::to_string(desc.lWidth) +
                                               "x" + std::to_string(desc.lHeight));
    return keep(std::make_shared<Surface>(script_, desc, "backdrop"));
  }
  int32_t TestCooperativeLevel() override {
    script_->call("TestCooperativeLevel");
    // Answers are used up from the front. For A, A, B the first call posts nothing, as the next
    // answer is the same; the second posts an event because B follows; the third posts one too
    // unless B is DD_OK, which is what an empty list answers.
    auto& answers = script_->cooperativeAnswers;
    if (answers.empty()) return dd::DD_OK;
    const int32_t answer = answers.front();
    answers.erase(answers.begin());
    // A real driver's change of answer comes with an event (focus, map, mode), which wakes a caller
    // waiting for events; the script's next answer being another is announced the same way.
    if ((answers.empty() ? dd::DD_OK : answers.front()) != answer) {
      // The event is only queued, so this call returns its answer before anyone handles it. Qt
      // owns the event from here and deletes it.
      QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User));
    }
    return answer;
  }
  void RestoreAllSurfaces() override { script_->call("RestoreAllSurfaces"); }
  void RestoreDisplayMode() override {
    script_->call("RestoreDisplayMode");
    // Reached only when the call did not fail; a scripted failure leaves the run's mode showing.
    script_->current = script_->desktop;
  }
  dd::ShownMode GetDisplayMode() override {
    script_->call("GetDisplayMode");
    return dd::ShownMode{script_->current.width, script_->current.height, script_->current.refreshHz};
  }
  QString GetOutputName() override {
    script_->call("GetOutputName");
    return QString::fromStdString(script_->outputName);
  }
  dd::MonitorInfo GetMonitor() override {
    script_->call("GetMonitor");
    return script_->monitor;
  }
  // A question without effect, asked wherever the program needs to know: not one of the recorded calls,
  // whose order the tests compare with the run's.
  bool IsModeEmulated() override { return script_->modeEmulated; }
  dd::PresentClock GetPresentClock() override {
    script_->call("GetPresentClock");
    return script_->clock;
  }

 private:
  template <class T>
  std::shared_ptr<T> keep(std::shared_ptr<T> surface) {
    // Stored as a weak pointer, so the list does not keep a surface alive; the entry of one that
    // is gone stays, expired. CreateSurface adds the back buffer before the primary.
    script_->surfaces.push_back(surface);
    return surface;
  }
  std::shared_ptr<Script> script_;
};

class Root : public dd::DirectX7 {
 public:
  explicit Root(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  // The log, the counts and the current mode carry on from one driver to the next, since they
  // belong to the script. An empty guid is logged as the bare name.
  std::shared_ptr<dd::DirectDraw7> DirectDrawCreate(const QString& guid) override {
    script_->call("DirectDrawCreate", guid.toStdString());
    auto driver = std::make_shared<Driver>(script_);
    script_->drivers.push_back(driver);
    return driver;
  }

 private:
  std::shared_ptr<Script> script_;
};

}  // namespace

// The script must not be null, as the objects use it unchecked. A test that keeps its own pointer
// can read the log after the program has dropped every driver object.
std::shared_ptr<dd::DirectX7> makeDirectX7(std::shared_ptr<Script> script) {
  return std::make_shared<Root>(std::move(script));
}

}  // namespace scripted
