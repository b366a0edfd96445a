// Valdoro as it is, but with a display driver whose run's own restore of the desktop mode fails (as when
// the server refuses the desktop's configuration back), so that a test sees what the user gets when an
// error escapes the end of a run: everything given back first, then the message on top.
#include <memory>

#include <QApplication>

#include "display_driver/directdraw.h"
#include "display_driver/x11/driver.h"
#include "display_driver/x11/run/watchdog_process.h"
#include "main_window/fatal_error.h"
#include "main_window/frmMain.h"

namespace {

// The real driver in every call but RestoreDisplayMode after a mode was set.
class FailingRestore : public dd::DirectDraw7 {
 public:
  explicit FailingRestore(std::shared_ptr<dd::DirectDraw7> real) : real_(std::move(real)) {}
  void SetCooperativeLevel(dd::WindowHandle window, int32_t flags) override { real_->SetCooperativeLevel(window, flags); }
  std::shared_ptr<dd::DirectDrawEnumModes> GetDisplayModesEnum(int32_t flags, dd::DDSURFACEDESC2& desc) override {
    return real_->GetDisplayModesEnum(flags, desc);
  }
  void GetCaps(dd::DDCAPS& hardware, dd::DDCAPS& software) override { real_->GetCaps(hardware, software); }
  QString GetOutputName() override { return real_->GetOutputName(); }
  bool IsModeEmulated() override { return real_->IsModeEmulated(); }
  dd::PresentClock GetPresentClock() override { return real_->GetPresentClock(); }
  dd::MonitorInfo GetMonitor() override { return real_->GetMonitor(); }
  dd::ShownMode GetDisplayMode() override { return real_->GetDisplayMode(); }
  void SetDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel, double refreshRate, int32_t flags) override {
    real_->SetDisplayMode(width, height, bitsPerPixel, refreshRate, flags);
    modeSet_ = true;
  }
  dd::SurfaceRef CreateSurface(dd::DDSURFACEDESC2& desc) override { return real_->CreateSurface(desc); }
  dd::SurfaceRef CreateSurfaceFromFile(const dd::PictureFile& picture, dd::DDSURFACEDESC2& desc) override {
    return real_->CreateSurfaceFromFile(picture, desc);
  }
  int32_t TestCooperativeLevel() override { return real_->TestCooperativeLevel(); }
  void RestoreAllSurfaces() override { real_->RestoreAllSurfaces(); }
  void RestoreDisplayMode() override {
    if (modeSet_) throw dd::DirectDrawError(dd::DDERR_GENERIC, "RestoreDisplayMode: made to fail for this test");
    real_->RestoreDisplayMode();
  }

 private:
  std::shared_ptr<dd::DirectDraw7> real_;
  bool modeSet_ = false;
};

class FailingRestoreRoot : public dd::DirectX7 {
 public:
  std::shared_ptr<dd::DirectDraw7> DirectDrawCreate(const QString& guid) override {
    return std::make_shared<FailingRestore>(real_->DirectDrawCreate(guid));
  }

 private:
  std::shared_ptr<dd::DirectX7> real_ = x11::makeDirectX7();
};

}  // namespace

int main(int argc, char** argv) {
  if (x11::isWatchdogRole(argc, argv)) return x11::runModeWatchdog();
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  frmMain form([] { return std::make_shared<FailingRestoreRoot>(); });
  fatal::guard([&form] { form.Form_Load(); });
  return QApplication::exec();
}
