// The X11 driver's frame loop alone, as the test run draws it (picture copy, prompt, flip, and the
// exclusive-mode test), at 1024x768 and 1920x1080: frames per second next to the refresh rate of the
// RandR mode, and this process's CPU milliseconds per frame. Prints figures, asserts nothing.
//   flip_bench [FRAMES] [PICTURE.bmp]   (DISPLAY: an X server whose mode may change, e.g. with-xorg.sh)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "display_driver/directdraw.h"
#include "display_driver/pictures/bitmap_file.h"
#include "display_driver/x11/driver.h"
#include "display_driver/x11/run/watchdog_process.h"

namespace {

// Adds user and system time over all threads of this process; 1 s and 250000 us become 1250 ms.
// The X server's own work is not in it. The figure is a running total, so bench() takes the
// difference of two readings.
double cpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The primary CRTC's mode refresh rate: dot clock over the whole frame's pixels.
double refreshHz() {
  // A connection of its own, opened and closed here, so the query leaves the driver's connection
  // alone. The result stays 0 when a reply is missing or no mode matches.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  double hz = 0;
  auto* primary = xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, root), nullptr);
  auto* res = xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr);
  if (primary != nullptr && res != nullptr) {
    auto* output = xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, primary->output, 0), nullptr);
    auto* crtc = output != nullptr
                     ? xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, output->crtc, 0), nullptr)
                     : nullptr;
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(res);
    // A null `crtc` ends the loop before its first round, so the mode comparison can rely on it.
    for (int i = 0; crtc != nullptr && i < xcb_randr_get_screen_resources_current_modes_length(res); ++i) {
      if (modes[i].id == crtc->mode && modes[i].htotal != 0 && modes[i].vtotal != 0) {
        // Worked in double, as the product of the totals could be large: 65000000 / (1344 * 806)
        // gives about 60.00 Hz.
        hz = double(modes[i].dot_clock) / (double(modes[i].htotal) * modes[i].vtotal);
      }
    }
    std::free(crtc);
    std::free(output);
  }
  std::free(res);
  std::free(primary);
  xcb_disconnect(c);
  return hz;
}

void bench(dd::DirectDraw7& display, QWidget& window, int width, int height, int frames, const QString& picture) {
  display.SetCooperativeLevel(window.winId(), dd::DDSCL_FULLSCREEN | dd::DDSCL_EXCLUSIVE | dd::DDSCL_ALLOWMODEX);
  dd::DDSURFACEDESC2 modeDesc;
  display.GetDisplayModesEnum(0, modeDesc)->GetItem(1, modeDesc);
  display.SetDisplayMode(width, height, modeDesc.ddpfPixelFormat.lRGBBitCount, 0, 0);
  dd::DDSURFACEDESC2 desc;
  desc.lFlags = dd::DDSD_CAPS | dd::DDSD_BACKBUFFERCOUNT;
  desc.ddsCaps.lCaps = dd::DDSCAPS_PRIMARYSURFACE | dd::DDSCAPS_FLIP | dd::DDSCAPS_COMPLEX;
  desc.lBackBufferCount = 1;
  const dd::SurfaceRef primary = display.CreateSurface(desc);
  dd::DDSCAPS2 caps;
  caps.lCaps = dd::DDSCAPS_BACKBUFFER;
  const dd::SurfaceRef back = primary->GetAttachedSurface(caps);
  back->SetFontTransparency(true);
  back->SetForeColor(0);
  dd::DDSURFACEDESC2 pictureDesc;
  pictureDesc.lFlags = dd::DDSD_CAPS | dd::DDSD_WIDTH | dd::DDSD_HEIGHT;
  pictureDesc.ddsCaps.lCaps = dd::DDSCAPS_OFFSCREENPLAIN;
  pictureDesc.lWidth = width;
  pictureDesc.lHeight = height;
  // Read before the mode switch would be, as a test run reads it.
  const dd::PictureFile read{picture, dd::readBitmapFile(picture, QSize(width, height), int64_t{width} * height)};
  const dd::SurfaceRef backdrop = display.CreateSurfaceFromFile(read, pictureDesc);
  const dd::RECT all{0, 0, width, height};

  const QString prompt = QStringLiteral("Press Any Key To Continue");  // made once, as the test run does
  auto frame = [&] {
    if (display.TestCooperativeLevel() != dd::DD_OK) return;
    back->BltFast(0, 0, backdrop, all, dd::DDBLTFAST_WAIT);
    back->DrawText(10, 10, prompt, false);
    primary->Flip(nullptr, dd::DDFLIP_WAIT);
    QCoreApplication::processEvents();
  };
  for (int i = 0; i < 10; ++i) frame();  // the text's first drawing and the first presents are not counted
  const double cpu0 = cpuMs();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) frame();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpuMs() - cpu0;
  std::printf("%4dx%-4d  %6.2f fps  refresh %6.2f Hz (RandR mode)  %6.3f ms CPU per frame  (%d frames, %.2f s)\n",
              width, height, frames / seconds, refreshHz(), cpu / frames, frames, seconds);
  display.RestoreDisplayMode();
  display.SetCooperativeLevel(window.winId(), dd::DDSCL_NORMAL);
}

}  // namespace

int main(int argc, char** argv) {
  if (x11::isWatchdogRole(argc, argv)) return x11::runModeWatchdog();
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  QTemporaryDir dir;
  QString picture = argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath("picture.bmp");
  if (argc <= 2) {
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor(90, 150, 210));
    image.save(picture, "BMP");
  }
  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                              Qt::WindowStaysOnTopHint);
  window.show();
  try {
    auto display = x11::makeDirectX7()->DirectDrawCreate("");
    for (auto [w, h] : {std::pair{1024, 768}, {1920, 1080}}) bench(*display, window, w, h, frames, picture);
  } catch (const dd::DirectDrawError& e) {
    std::fprintf(stderr, "flip_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
