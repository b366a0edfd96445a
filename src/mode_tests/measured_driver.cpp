// The recorder around the real driver: plain forwarding, with the notes of RunRecord taken on the way.
#include "mode_tests/measured_driver.h"

#include <exception>
#include <utility>

namespace measure {

namespace {

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs `call`; a failure before the first frame is noted as the start's, then goes on.
template <class Call>
auto noted(RunRecord& record, Call&& call) {
  try {
    return call();
  } catch (const std::exception& error) {
    if (!record.firstFrameMs && record.startFailure.isEmpty()) {
      record.startFailure = QString::fromUtf8(error.what());
      const auto* driverError = dynamic_cast<const dd::DirectDrawError*>(&error);
      record.startFailureCode = driverError != nullptr ? driverError->code() : dd::DDERR_GENERIC;
    }
    throw;
  }
}

// A reading for the record only: one that fails leaves the record without it, and the run goes on.
std::optional<dd::ShownMode> readBack(dd::DirectDraw7& real) {
  try {
    return real.GetDisplayMode();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The flipping chain's front: each flip that returns has its completion stamps noted.
class MeasuredPrimary : public dd::DirectDrawSurface7 {
 public:
  MeasuredPrimary(dd::SurfaceRef real, std::shared_ptr<RunRecord> record)
      : real_(std::move(real)), record_(std::move(record)) {}

  dd::SurfaceRef GetAttachedSurface(const dd::DDSCAPS2& caps) override { return real_->GetAttachedSurface(caps); }
  void GetSurfaceDesc(dd::DDSURFACEDESC2& desc) override { real_->GetSurfaceDesc(desc); }
  void SetFontTransparency(bool transparent) override { real_->SetFontTransparency(transparent); }
  void SetForeColor(int32_t colour) override { real_->SetForeColor(colour); }
  int32_t BltFast(int32_t x, int32_t y, const dd::SurfaceRef& source, const dd::RECT& rect, int32_t flags) override {
    return real_->BltFast(x, y, source, rect, flags);
  }
  void DrawText(int32_t x, int32_t y, const QString& text, bool atCurrentPosition) override {
    real_->DrawText(x, y, text, atCurrentPosition);
  }
  void Flip(const dd::SurfaceRef& target, int32_t flags) override {
    real_->Flip(target, flags);
    const dd::FlipStamp stamp = real_->GetFlipStamp();
    // A completion is noted once: a flip whose wait gave up leaves the stamps of the one before.
    if (stamp == dd::FlipStamp{} || (!record_->stamps.empty() && record_->stamps.back().serial == stamp.serial)) return;
    if (record_->stamps.empty()) record_->firstFrameMs = msSince(record_->requested);
    record_->stamps.push_back(stamp);
  }
  dd::FlipStamp GetFlipStamp() override { return real_->GetFlipStamp(); }

 private:
  dd::SurfaceRef real_;
  std::shared_ptr<RunRecord> record_;
};

class MeasuredDriver : public dd::DirectDraw7 {
 public:
  MeasuredDriver(std::shared_ptr<dd::DirectDraw7> real, std::shared_ptr<RunRecord> record)
      : real_(std::move(real)), record_(std::move(record)) {}

  void SetCooperativeLevel(dd::WindowHandle window, int32_t flags) override {
    noted(*record_, [&] { real_->SetCooperativeLevel(window, flags); });
  }
  std::shared_ptr<dd::DirectDrawEnumModes> GetDisplayModesEnum(int32_t flags, dd::DDSURFACEDESC2& desc) override {
    return real_->GetDisplayModesEnum(flags, desc);
  }
  void GetCaps(dd::DDCAPS& hardware, dd::DDCAPS& software) override { real_->GetCaps(hardware, software); }
  void SetDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel, double refreshRate, int32_t flags) override {
    if (!modeSet_) record_->desktop = readBack(*real_);
    noted(*record_, [&] { real_->SetDisplayMode(width, height, bitsPerPixel, refreshRate, flags); });
    record_->modeSetMs = msSince(record_->requested);
    record_->testMode = readBack(*real_);
    modeSet_ = true;
  }
  dd::SurfaceRef CreateSurface(dd::DDSURFACEDESC2& desc) override {
    dd::SurfaceRef surface = noted(*record_, [&] { return real_->CreateSurface(desc); });
    const int32_t caps = (desc.lFlags & dd::DDSD_CAPS) != 0 ? desc.ddsCaps.lCaps : 0;
    if ((caps & dd::DDSCAPS_PRIMARYSURFACE) == 0 || (caps & dd::DDSCAPS_FLIP) == 0) return surface;
    return std::make_shared<MeasuredPrimary>(std::move(surface), record_);
  }
  dd::SurfaceRef CreateSurfaceFromFile(const dd::PictureFile& picture, dd::DDSURFACEDESC2& desc) override {
    return noted(*record_, [&] { return real_->CreateSurfaceFromFile(picture, desc); });
  }
  int32_t TestCooperativeLevel() override {
    const int32_t level = real_->TestCooperativeLevel();
    // Another program has the screen; the mode given back for a stop of our own (DDERR_WRONGMODE) is no park.
    if (level == dd::DDERR_NOEXCLUSIVEMODE && record_->firstFrameMs) record_->parked = true;
    return level;
  }
  void RestoreAllSurfaces() override { real_->RestoreAllSurfaces(); }
  // Timed from the call to the desktop's mode set: the run's end reaches it first thing.
  void RestoreDisplayMode() override {
    if (!modeSet_) return real_->RestoreDisplayMode();
    const auto start = std::chrono::steady_clock::now();
    real_->RestoreDisplayMode();
    modeSet_ = false;
    record_->restoreMs = msSince(start);
    record_->afterRestore = readBack(*real_);
  }
  dd::ShownMode GetDisplayMode() override { return real_->GetDisplayMode(); }
  QString GetOutputName() override { return real_->GetOutputName(); }
  bool IsModeEmulated() override { return real_->IsModeEmulated(); }
  dd::PresentClock GetPresentClock() override { return real_->GetPresentClock(); }
  dd::MonitorInfo GetMonitor() override { return real_->GetMonitor(); }

 private:
  std::shared_ptr<dd::DirectDraw7> real_;
  std::shared_ptr<RunRecord> record_;
  bool modeSet_ = false;
};

class MeasuredRoot : public dd::DirectX7 {
 public:
  MeasuredRoot(std::shared_ptr<dd::DirectX7> real, std::shared_ptr<RunRecord> record)
      : real_(std::move(real)), record_(std::move(record)) {}

  std::shared_ptr<dd::DirectDraw7> DirectDrawCreate(const QString& guid) override {
    return std::make_shared<MeasuredDriver>(noted(*record_, [&] { return real_->DirectDrawCreate(guid); }), record_);
  }

 private:
  std::shared_ptr<dd::DirectX7> real_;
  std::shared_ptr<RunRecord> record_;
};

}  // namespace

std::shared_ptr<dd::DirectX7> makeMeasuredRoot(std::shared_ptr<dd::DirectX7> real, std::shared_ptr<RunRecord> record) {
  return std::make_shared<MeasuredRoot>(std::move(real), std::move(record));
}

}  // namespace measure
