// The driver's result and error codes and the exception that carries them, apart from the toolkit's
// headers (the mode watchdog is built without them).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace dd {

// Result and error codes, with the values DirectDraw gives them.
constexpr int32_t DD_OK = 0;
constexpr int32_t DDERR_GENERIC = static_cast<int32_t>(0x80004005);
constexpr int32_t DDERR_UNSUPPORTED = static_cast<int32_t>(0x80004001);
constexpr int32_t DDERR_INVALIDPARAMS = static_cast<int32_t>(0x80070057);
constexpr int32_t DDERR_OUTOFMEMORY = static_cast<int32_t>(0x8007000E);
constexpr int32_t DDERR_INVALIDMODE = static_cast<int32_t>(0x88760050);
constexpr int32_t DDERR_INVALIDOBJECT = static_cast<int32_t>(0x88760082);
constexpr int32_t DDERR_INVALIDPIXELFORMAT = static_cast<int32_t>(0x88760091);
constexpr int32_t DDERR_NOCOOPERATIVELEVELSET = static_cast<int32_t>(0x887600D4);
constexpr int32_t DDERR_NOEXCLUSIVEMODE = static_cast<int32_t>(0x887600E1);
constexpr int32_t DDERR_NOTFOUND = static_cast<int32_t>(0x887600FF);
constexpr int32_t DDERR_SURFACELOST = static_cast<int32_t>(0x887601C2);
constexpr int32_t DDERR_WASSTILLDRAWING = static_cast<int32_t>(0x8876021C);
constexpr int32_t DDERR_NODIRECTDRAWHW = static_cast<int32_t>(0x88760230);
constexpr int32_t DDERR_EXCLUSIVEMODEALREADYSET = static_cast<int32_t>(0x88760245);
constexpr int32_t DDERR_WRONGMODE = static_cast<int32_t>(0x8876024B);
constexpr int32_t DDERR_UNSUPPORTEDMODE = static_cast<int32_t>(0x8876024E);

// A failing driver call: the DirectDraw-style code and what went wrong, naming the call and the platform.
class DirectDrawError : public std::runtime_error {
 public:
  DirectDrawError(int32_t code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int32_t code() const noexcept { return code_; }

 private:
  int32_t code_;
};

}  // namespace dd
