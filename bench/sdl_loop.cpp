// The test run's frame loop as a developer would write it with SDL2: a full-screen window in the asked mode,
// the picture scaled once to the screen, and per frame the picture and the prompt (an alpha picture made
// beforehand, SDL2 has no text of its own) copied with SDL's renderer and presented with its vsync. SDL
// renders into the window surface (the software renderer) unless SDL_RENDER_DRIVER asks for another one.
// After a warm-up of 30 frames it measures SECONDS: frames per second from its own count, its CPU per
// frame, and the X server's (XORG_PID) over the same span.
//   sdl_loop WIDTHxHEIGHT PICTURE.bmp CAPTION.rgba CAPTION_WIDTHxCAPTION_HEIGHT SECONDS
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <SDL.h>

namespace {

double ownCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// CPU time of another process in milliseconds, summed over its threads from their schedstat (nanoseconds,
// finer than /proc/PID/stat's clock ticks); -1 when unknown.
double processCpuMs(const char* pid) {
  if (pid == nullptr) return -1;
  std::error_code error;
  double ns = 0;
  for (const auto& task : std::filesystem::directory_iterator(std::string("/proc/") + pid + "/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    double onCpu = 0;
    if (in >> onCpu) ns += onCpu;
  }
  return error ? -1 : ns / 1e6;
}

// The caption's straight RGBA bytes, made by the script with ImageMagick; empty unless width × height × 4.
std::vector<uint8_t> readRgba(const char* path, int width, int height) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) bytes.clear();
  return bytes;
}

int fail(const char* what) {
  std::fprintf(stderr, "sdl_loop: %s: %s\n", what, SDL_GetError());
  SDL_Quit();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 0, height = 0, capWidth = 0, capHeight = 0;
  if (argc != 6 || std::sscanf(argv[1], "%dx%d", &width, &height) != 2 ||
      std::sscanf(argv[4], "%dx%d", &capWidth, &capHeight) != 2) {
    std::fprintf(stderr, "usage: sdl_loop WIDTHxHEIGHT PICTURE.bmp CAPTION.rgba CAPTION_WIDTHxHEIGHT SECONDS\n");
    return 2;
  }
  const double seconds = std::atof(argv[5]);
  std::vector<uint8_t> caption = readRgba(argv[3], capWidth, capHeight);
  if (caption.empty()) {
    std::fprintf(stderr, "sdl_loop: %s: not a %s picture of 4 bytes per pixel\n", argv[3], argv[4]);
    return 1;
  }
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail("SDL_Init");
  SDL_Window* window = SDL_CreateWindow("sdl_loop", 0, 0, width, height, SDL_WINDOW_FULLSCREEN);
  if (window == nullptr) return fail("SDL_CreateWindow");
  SDL_DisplayMode wanted{SDL_PIXELFORMAT_UNKNOWN, width, height, 0, nullptr};
  SDL_DisplayMode mode{};
  if (SDL_GetClosestDisplayMode(0, &wanted, &mode) == nullptr) return fail("SDL_GetClosestDisplayMode");
  SDL_SetWindowDisplayMode(window, &mode);
  SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN);
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (renderer == nullptr) return fail("SDL_CreateRenderer");
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);

  SDL_Surface* loaded = SDL_LoadBMP(argv[2]);
  if (loaded == nullptr) return fail("SDL_LoadBMP");
  SDL_Surface* scaled = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
  SDL_BlitScaled(loaded, nullptr, scaled, nullptr);
  SDL_Texture* picture = SDL_CreateTextureFromSurface(renderer, scaled);
  SDL_FreeSurface(scaled);
  SDL_FreeSurface(loaded);
  SDL_Surface* captionSurface = SDL_CreateRGBSurfaceWithFormatFrom(caption.data(), capWidth, capHeight, 32,
                                                                   capWidth * 4, SDL_PIXELFORMAT_ABGR8888);
  SDL_Texture* prompt = SDL_CreateTextureFromSurface(renderer, captionSurface);
  SDL_FreeSurface(captionSurface);
  if (picture == nullptr || prompt == nullptr) return fail("SDL_CreateTextureFromSurface");
  SDL_SetTextureBlendMode(prompt, SDL_BLENDMODE_BLEND);
  const SDL_Rect promptAt{10, 10, capWidth, capHeight};

  const char* xorg = std::getenv("XORG_PID");
  long frames = 0;
  long counted = 0;
  double cpu0 = 0, xorg0 = 0;
  std::chrono::steady_clock::time_point t0;
  bool quit = false;
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) quit = quit || event.type == SDL_QUIT || event.type == SDL_KEYDOWN;
    if (quit) break;
    SDL_RenderCopy(renderer, picture, nullptr, nullptr);
    SDL_RenderCopy(renderer, prompt, nullptr, &promptAt);
    SDL_RenderPresent(renderer);
    if (++frames == 30) {
      t0 = std::chrono::steady_clock::now();
      cpu0 = ownCpuMs();
      xorg0 = processCpuMs(xorg);
    } else if (frames > 30) {
      ++counted;
      if (std::chrono::steady_clock::now() - t0 >= std::chrono::duration<double>(seconds)) break;
    }
  }
  const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = ownCpuMs() - cpu0;
  const double xorgCpu = processCpuMs(xorg) - xorg0;
  int shown = 0, shownHeight = 0;
  SDL_GetWindowSize(window, &shown, &shownHeight);
  SDL_DisplayMode current{};
  SDL_GetCurrentDisplayMode(0, &current);
  SDL_DestroyTexture(prompt);
  SDL_DestroyTexture(picture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);  // SDL puts the desktop's mode back here
  SDL_Quit();
  if (counted < 1) {
    std::fprintf(stderr, "sdl_loop: no frames\n");
    return 1;
  }
  std::printf("renderer=%s window=%dx%d mode=%dx%d@%d frames=%ld seconds=%.3f fps=%.2f cpu_ms_per_frame=%.3f "
              "xorg_ms_per_frame=%.3f\n",
              info.name, shown, shownHeight, current.w, current.h, current.refresh_rate, counted, span,
              counted / span, cpu / counted, xorg != nullptr ? xorgCpu / counted : -1.0);
  return 0;
}
