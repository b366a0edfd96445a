// What a monitor says of itself in its EDID (base block 1.3 and 1.4, CTA-861 extensions), decoded from
// the bytes alone: a pure function, no X and no files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace monitor {

// One timing the monitor declares. Interlaced timings carry their full frame height and their field rate.
struct Timing {
  int32_t width = 0;
  int32_t height = 0;
  double refreshHz = 0;
  double pixelClockMHz = 0;  // 0 where the EDID gives no clock (standard timings)
  bool interlaced = false;
  int32_t widthMm = 0;  // the image size a detailed timing gives; 0 elsewhere
  int32_t heightMm = 0;
  bool operator==(const Timing&) const = default;
};

// The range limits descriptor (0xFD).
struct RangeLimits {
  int32_t minVerticalHz = 0;
  int32_t maxVerticalHz = 0;
  int32_t minHorizontalKHz = 0;
  int32_t maxHorizontalKHz = 0;
  int32_t maxPixelClockMHz = 0;  // 0 when not given
};

// A short video descriptor of a CTA-861 block: the format's number, whether the monitor calls it native,
// and the format itself (width 0 for a number the table does not know).
struct VideoFormat {
  int32_t vic = 0;
  bool native = false;
  Timing timing;
};

// One extension block; only CTA-861 ones are decoded.
struct Extension {
  int32_t tag = 0;
  std::string name;  // "CTA-861", "DisplayID", ...
  int32_t revision = 0;
  std::vector<Timing> detailedTimings;
  std::vector<VideoFormat> videoFormats;
  bool hdmi = false;  // an HDMI vendor-specific data block (IEEE OUI 00-0C-03)
};

struct Edid {
  std::string manufacturerId;  // three letters; empty when the bytes are no letters
  uint16_t productCode = 0;
  std::optional<uint32_t> serialNumber;  // none when 0 or 0x01010101
  std::string serial;                    // the serial string descriptor (0xFF)
  std::string name;                      // the name descriptor (0xFC)
  std::vector<std::string> dataStrings;  // the data string descriptors (0xFE)
  int32_t week = 0;                      // 0 when not given
  int32_t year = 0;                      // of manufacture, or the model year; 0 when unknown
  bool modelYear = false;
  std::string edidVersion;  // "1.4"
  bool digital = false;
  int32_t widthCm = 0;  // 0 when not given
  int32_t heightCm = 0;
  std::optional<double> gamma;
  std::optional<Timing> preferred;  // the first detailed timing
  std::vector<Timing> establishedTimings;
  std::vector<Timing> standardTimings;
  std::vector<Timing> detailedTimings;  // those of the base block
  std::optional<RangeLimits> rangeLimits;
  std::vector<Extension> extensions;
  std::vector<std::string> problems;  // what is wrong with the bytes, in the order found
};

// Decodes what the bytes hold. Anything broken (too short, too long, a bad checksum, fields out of range)
// becomes a line of `problems`, and whatever is still valid is decoded.
Edid decodeEdid(std::span<const uint8_t> bytes);

// The format a CTA-861 video identification code stands for; width 0 when the table does not know it.
Timing videoFormatTiming(int32_t vic);

}  // namespace monitor
