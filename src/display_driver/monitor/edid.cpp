// The EDID decoder. Every read goes through Block, which knows how many bytes are really there: the bytes
// come from a device and may be cut short or be noise.
#include "display_driver/monitor/edid.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace monitor {

namespace {

// Turns a monitor's raw bytes into one Edid that the readers fill in turn. decodeEdid needs the
// fixed header to go on at all; after that each reader runs only when the bytes it reads are
// present, so a short base block still yields its leading fields. The version is read before the
// timings and descriptors because it changes what some of their bits mean. Extensions come last
// and only as whole blocks; CTA ones reuse readDescriptor, which puts timings in the Extension but
// texts and range limits in the shared Edid. Faults are added to `problems` and mostly do not stop
// the decoding.
constexpr size_t kBlock = 128;
constexpr std::array<uint8_t, 8> kHeader{0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};

// Formats the low byte only, as "0x" and two digits. readVendor joins two calls for a 16-bit
// value: 0x1234 gives "0x12" and then "34", once substr(2) has dropped the second prefix.
std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value & 0xffu);
  return text;
}

// One 128-byte block, or the part of it that is there.
struct Block {
  std::span<const uint8_t> bytes;
  // Compares the length with what is left after the offset instead of adding the two, so a large
  // offset or length cannot wrap around. The subtraction is reached only when the offset lies
  // within the bytes.
  bool has(size_t offset, size_t length) const { return offset <= bytes.size() && length <= bytes.size() - offset; }
  // Does no check of its own: the caller must have asked has() for the range first, as decodeEdid
  // does before it calls a reader.
  uint8_t at(size_t offset) const { return bytes[offset]; }
};

// The block's last byte is chosen so that all its bytes add up to a multiple of 256: if the others
// sum to 0x1234, the last must be 0xcc. Expects a whole block, since a cut one lacks that byte.
bool checksumOk(std::span<const uint8_t> block) {
  unsigned sum = 0;
  for (const uint8_t b : block) sum += b;
  return (sum & 0xffu) == 0;
}

// A descriptor's text: up to 13 bytes, ended by a line feed, trailing spaces dropped; bytes that are not
// printable ASCII show as '?'.
std::string descriptorText(std::span<const uint8_t> text) {
  std::string s;
  for (const uint8_t c : text) {
    if (c == 0x0a) break;
    s += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// An 18-byte detailed timing (its pixel clock is not 0).
Timing detailedTiming(std::span<const uint8_t> d) {
  Timing t;
  // The clock is stored low byte first in units of 10 kHz: 14850 means 148.5 MHz.
  const uint32_t clock10kHz = d[0] | (d[1] << 8);
  // Sizes are 12 bits wide: a low byte, plus four high bits in a byte shared by two fields, the
  // upper half for the active part and the lower half for the blanking. With d[2] = 0x80 and d[4]
  // = 0x71 the active width is 0x780 = 1920, and the blanking's high bits are 0x100.
  const int32_t hActive = d[2] | ((d[4] & 0xf0) << 4);
  const int32_t hBlank = d[3] | ((d[4] & 0x0f) << 8);
  const int32_t vActive = d[5] | ((d[7] & 0xf0) << 4);
  const int32_t vBlank = d[6] | ((d[7] & 0x0f) << 8);
  t.widthMm = d[12] | ((d[14] & 0xf0) << 4);
  t.heightMm = d[13] | ((d[14] & 0x0f) << 8);
  t.interlaced = (d[17] & 0x80) != 0;
  t.pixelClockMHz = clock10kHz / 100.0;
  t.width = hActive;
  const double hTotal = hActive + hBlank;
  // An interlaced timing gives one field's lines; a frame has two fields and half a line between them.
  const double vTotal = t.interlaced ? 2.0 * (vActive + vBlank) + 1 : vActive + vBlank;
  t.height = t.interlaced ? 2 * vActive : vActive;
  // Pixels per second divided by the pixels of a whole frame, blanking included: 148.5 MHz over
  // 2200 x 1125 is 60 Hz. Zero totals give 0 instead of a division by zero.
  const double frames = hTotal > 0 && vTotal > 0 ? clock10kHz * 10000.0 / (hTotal * vTotal) : 0;
  // Two fields make a frame, so the field rate is twice the frame rate. With 74.25 MHz, a total
  // width of 2200, 540 active and 22 blank lines, the frame has 2 x 562 + 1 = 1125 lines, which
  // gives 30 frames and 60 fields a second.
  t.refreshHz = t.interlaced ? 2 * frames : frames;
  return t;
}

// A row of kEstablished. The row's position is its bit's position in the bitmap, so rows must not
// be reordered or removed.
struct Established {
  int32_t width;
  int32_t height;
  double refreshHz;
  bool interlaced;
};

// Bytes 0x23 to 0x25, highest bit first; the rest of the third byte is the manufacturer's.
constexpr std::array<Established, 17> kEstablished{{
    {720, 400, 70.0817, false},  {720, 400, 87.8487, false},  {640, 480, 59.9405, false},  {640, 480, 66.6667, false},
    {640, 480, 72.8088, false},  {640, 480, 75.0, false},     {800, 600, 56.25, false},    {800, 600, 60.3165, false},
    {800, 600, 72.1881, false},  {800, 600, 75.0, false},     {832, 624, 74.5508, false},  {1024, 768, 86.9565, true},
    {1024, 768, 60.0038, false}, {1024, 768, 70.0694, false}, {1024, 768, 75.0286, false}, {1280, 1024, 75.0247, false},
    {1152, 870, 75.0616, false},
}};

// A row of kVics. videoFormatTiming uses the format's number as the index, so a new format can
// only be added at its own number.
struct Vic {
  int32_t width;
  int32_t height;
  double refreshHz;
  bool interlaced;
};

// CTA-861's video formats 1 to 107, by number (index 0 unused). Interlaced ones at their field rate.
constexpr std::array<Vic, 108> kVics{{
    {0, 0, 0, false},
    {640, 480, 59.94, false},     {720, 480, 59.94, false},     {720, 480, 59.94, false},     {1280, 720, 60, false},
    {1920, 1080, 60, true},       {1440, 480, 59.94, true},     {1440, 480, 59.94, true},     {1440, 240, 60.05, false},
    {1440, 240, 60.05, false},    {2880, 480, 59.94, true},     {2880, 480, 59.94, true},     {2880, 240, 60.05, false},
    {2880, 240, 60.05, false},    {1440, 480, 59.94, false},    {1440, 480, 59.94, false},    {1920, 1080, 60, false},
    {720, 576, 50, false},        {720, 576, 50, false},        {1280, 720, 50, false},       {1920, 1080, 50, true},
    {1440, 576, 50, true},        {1440, 576, 50, true},        {1440, 288, 49.92, false},    {1440, 288, 49.92, false},
    {2880, 576, 50, true},        {2880, 576, 50, true},        {2880, 288, 49.92, false},    {2880, 288, 49.92, false},
    {1440, 576, 50, false},       {1440, 576, 50, false},       {1920, 1080, 50, false},      {1920, 1080, 24, false},
    {1920, 1080, 25, false},      {1920, 1080, 30, false},      {2880, 480, 59.94, false},    {2880, 480, 59.94, false},
    {2880, 576, 50, false},       {2880, 576, 50, false},       {1920, 1080, 50, true},       {1920, 1080, 100, true},
    {1280, 720, 100, false},      {720, 576, 100, false},       {720, 576, 100, false},       {1440, 576, 100, true},
    {1440, 576, 100, true},       {1920, 1080, 120, true},      {1280, 720, 120, false},      {720, 480, 119.88, false},
    {720, 480, 119.88, false},    {1440, 480, 119.88, true},    {1440, 480, 119.88, true},    {720, 576, 200, false},
    {720, 576, 200, false},       {1440, 576, 200, true},       {1440, 576, 200, true},       {720, 480, 239.76, false},
    {720, 480, 239.76, false},    {1440, 480, 239.76, true},    {1440, 480, 239.76, true},    {1280, 720, 24, false},
    {1280, 720, 25, false},       {1280, 720, 30, false},       {1920, 1080, 120, false},     {1920, 1080, 100, false},
    {1280, 720, 24, false},       {1280, 720, 25, false},       {1280, 720, 30, false},       {1280, 720, 50, false},
    {1280, 720, 60, false},       {1280, 720, 100, false},      {1280, 720, 120, false},      {1920, 1080, 24, false},
    {1920, 1080, 25, false},      {1920, 1080, 30, false},      {1920, 1080, 50, false},      {1920, 1080, 60, false},
    {1920, 1080, 100, false},     {1920, 1080, 120, false},     {1680, 720, 24, false},       {1680, 720, 25, false},
    {1680, 720, 30, false},       {1680, 720, 50, false},       {1680, 720, 60, false},       {1680, 720, 100, false},
    {1680, 720, 120, false},      {2560, 1080, 24, false},      {2560, 1080, 25, false},      {2560, 1080, 30, false},
    {2560, 1080, 50, false},      {2560, 1080, 60, false},      {2560, 1080, 100, false},     {2560, 1080, 120, false},
    {3840, 2160, 24, false},      {3840, 2160, 25, false},      {3840, 2160, 30, false},      {3840, 2160, 50, false},
    {3840, 2160, 60, false},      {4096, 2160, 24, false},      {4096, 2160, 25, false},      {4096, 2160, 30, false},
    {4096, 2160, 50, false},      {4096, 2160, 60, false},      {3840, 2160, 24, false},      {3840, 2160, 25, false},
    {3840, 2160, 30, false},      {3840, 2160, 50, false},      {3840, 2160, 60, false},
}};

// Names a block by its tag byte. A tag not listed still gets a readable name, such as "unknown
// (tag 0x03)", so no extension is left without one.
std::string extensionName(uint8_t tag) {
  switch (tag) {
    case 0x02: return "CTA-861";
    case 0x10: return "Video Timing Block";
    case 0x20: return "EDID 2.0";
    case 0x30: return "Color Information";
    case 0x40: return "Display Information";
    case 0x50: return "Localized String";
    case 0x60: return "Microdisplay Interface";
    case 0x70: return "DisplayID";
    case 0xf0: return "Block Map";
    case 0xff: return "Manufacturer-specific";
    default: return "unknown (tag " + hex(tag) + ")";
  }
}

// Decodes one 18-byte descriptor of the kinds a base block holds (also found in an extension's timing
// area); a timing goes to `timings`.
void readDescriptor(std::span<const uint8_t> d, bool version14, Edid& edid, std::vector<Timing>& timings,
                    const std::string& where) {
  // The first two bytes are a detailed timing's pixel clock; both zero marks another kind of
  // descriptor, whose type is in byte 3.
  if (d[0] != 0 || d[1] != 0) {
    timings.push_back(detailedTiming(d));
    return;
  }
  const std::span<const uint8_t> text = d.subspan(5, 13);
  switch (d[3]) {
    // A later descriptor of the same kind replaces the serial or name found before, even when it
    // sits in an extension; data strings are all kept.
    case 0xff: edid.serial = descriptorText(text); break;
    case 0xfc: edid.name = descriptorText(text); break;
    case 0xfe: edid.dataStrings.push_back(descriptorText(text)); break;
    case 0xfd: {
      RangeLimits r;
      // From EDID 1.4 on, byte 4 holds flags that add 255 to single limits, for rates one byte
      // cannot hold: a maximum byte of 45 with flag 0x02 means 300 Hz. Under older versions the
      // byte is ignored.
      const uint8_t offsets = version14 ? d[4] : 0;
      r.minVerticalHz = d[5] + ((offsets & 0x01) != 0 ? 255 : 0);
      r.maxVerticalHz = d[6] + ((offsets & 0x02) != 0 ? 255 : 0);
      r.minHorizontalKHz = d[7] + ((offsets & 0x04) != 0 ? 255 : 0);
      r.maxHorizontalKHz = d[8] + ((offsets & 0x08) != 0 ? 255 : 0);
      // Stored in steps of 10 MHz: 17 means 170 MHz. A zero stays 0, which monitorWord takes as no
      // clock limit.
      r.maxPixelClockMHz = d[9] * 10;
      // Limits that are reversed or have a zero maximum are reported and not stored, so
      // rangeLimits keeps what it had before, and users of it can count on minimum <= maximum.
      if (r.minVerticalHz > r.maxVerticalHz || r.minHorizontalKHz > r.maxHorizontalKHz || r.maxVerticalHz == 0 ||
          r.maxHorizontalKHz == 0) {
        edid.problems.push_back(where + ": the range limits are not a range (" + std::to_string(r.minVerticalHz) +
                                "-" + std::to_string(r.maxVerticalHz) + " Hz, " + std::to_string(r.minHorizontalKHz) +
                                "-" + std::to_string(r.maxHorizontalKHz) + " kHz)");
      } else {
        edid.rangeLimits = r;
      }
      break;
    }
    default: break;  // colour points, standard timing ids, dummies, the manufacturer's own: not shown
  }
}

void readVendor(const Block& b, Edid& edid) {
  // Unlike the product code and serial number below, the manufacturer ID is stored high byte
  // first.
  const uint16_t id = static_cast<uint16_t>((b.at(8) << 8) | b.at(9));
  if ((id & 0x8000) != 0) edid.problems.push_back("the manufacturer ID has its reserved bit set");
  std::string letters;
  // Three letters of five bits each, with 1 for A: 0x10ac splits into 4, 5 and 12, which is "DEL".
  // One value outside 1 to 26 discards the letters already found, so the ID is either whole or
  // empty.
  for (const int shift : {10, 5, 0}) {
    const int letter = (id >> shift) & 0x1f;
    if (letter < 1 || letter > 26) {
      edid.problems.push_back("the manufacturer ID " + hex(id >> 8) + hex(id).substr(2) + " is not three letters");
      letters.clear();
      break;
    }
    letters += static_cast<char>('A' + letter - 1);
  }
  edid.manufacturerId = letters;
  edid.productCode = static_cast<uint16_t>(b.at(10) | (b.at(11) << 8));
  // The top byte is widened to unsigned before the shift, so a value of 0x80 or more does not land
  // in the sign bit of an int.
  const uint32_t serial = b.at(12) | (b.at(13) << 8) | (b.at(14) << 16) | (static_cast<uint32_t>(b.at(15)) << 24);
  if (serial != 0 && serial != 0x01010101) edid.serialNumber = serial;
  const int week = b.at(16);
  edid.year = 1990 + b.at(17);
  // 0xff is no week but a flag that the year is the model year. Week 0 passes as a valid value and
  // means that none is given.
  if (week == 0xff) {
    edid.modelYear = true;
  } else if (week <= 54) {
    edid.week = week;
  } else {
    edid.problems.push_back("the week of manufacture is " + std::to_string(week));
  }
}

void readBasics(const Block& b, Edid& edid) {
  edid.digital = (b.at(20) & 0x80) != 0;
  edid.widthCm = b.at(21);
  edid.heightCm = b.at(22);
  // One missing side makes both 0, so a caller does not get half a size. The message is built
  // first, while the original values are still there.
  if (edid.widthCm == 0 || edid.heightCm == 0) {
    edid.problems.push_back("the screen size is not given (" + std::to_string(edid.widthCm) + " cm x " +
                            std::to_string(edid.heightCm) + " cm)");
    edid.widthCm = edid.heightCm = 0;
  }
  // Stored as (gamma x 100) - 100: 120 means 2.20. 0xff means the gamma is not given here, and the
  // field stays empty.
  if (b.at(23) != 0xff) edid.gamma = (b.at(23) + 100) / 100.0;
}

void readTimings(const Block& b, bool version13, Edid& edid) {
  for (size_t i = 0; i < kEstablished.size(); ++i) {
    // Row i is bit i of the bitmap, counted from the top bit of byte 35: row 8 is the top bit of
    // byte 36, and row 16 that of byte 37.
    if ((b.at(35 + i / 8) & (0x80 >> (i % 8))) == 0) continue;
    const Established& e = kEstablished[i];
    edid.establishedTimings.push_back(Timing{e.width, e.height, e.refreshHz, 0, e.interlaced, 0, 0});
  }
  for (size_t offset = 38; offset < 54; offset += 2) {
    const uint8_t first = b.at(offset);
    const uint8_t second = b.at(offset + 1);
    // These pairs mark an unused slot and would otherwise decode as a real size: 01 01 would give
    // 256 pixels of width.
    if ((first == 0x01 && second == 0x01) || first == 0x00 || (first == 0x20 && second == 0x20)) continue;
    // Width is stored in steps of 8 from 248, and the second byte holds the aspect ratio in its
    // top two bits and the rate above 60 Hz in the rest. 0xd1 0xc0 gives (209 + 31) x 8 = 1920,
    // 16:9 and so 1080 lines, at 60 Hz.
    const int32_t width = (first + 31) * 8;
    int32_t height = 0;
    switch (second >> 6) {
      // Ratio code 0 means 16:10 from EDID 1.3 on, and a square picture before it.
      case 0: height = version13 ? width * 10 / 16 : width; break;
      case 1: height = width * 3 / 4; break;
      case 2: height = width * 4 / 5; break;
      default: height = width * 9 / 16; break;
    }
    edid.standardTimings.push_back(Timing{width, height, (second & 0x3f) + 60.0, 0, false, 0, 0});
  }
}

void readCta(std::span<const uint8_t> block, int index, bool version14, Edid& edid, Extension& ext) {
  const std::string where = "block " + std::to_string(index);
  const size_t dtdStart = block[2];
  // Byte 2 is where the timings start, and the data blocks fill the space from byte 4 up to there.
  // 0 means neither is present; 4 means timings without data blocks. With any other value below 4
  // or above 127 neither area can be found, so nothing of the block is decoded.
  if (dtdStart != 0 && (dtdStart < 4 || dtdStart > 127)) {
    edid.problems.push_back(where + ": its timings start at byte " + std::to_string(dtdStart) +
                            ", outside the block");
    return;
  }
  const size_t blocksEnd = dtdStart == 0 ? 4 : dtdStart;
  size_t at = 4;
  while (at < blocksEnd) {
    // A data block's first byte holds its kind in the top three bits and its payload's length in
    // the lower five: 0x43 is kind 2, video, with 3 bytes.
    const unsigned tag = block[at] >> 5;
    const size_t length = block[at] & 0x1f;
    // Cannot underflow, as `at` is below blocksEnd here. The break gives up on the data blocks
    // alone; the timings have their own start and are still read.
    if (length > blocksEnd - at - 1) {
      edid.problems.push_back(where + ": a data block runs past the timings (" + std::to_string(length) +
                              " bytes at byte " + std::to_string(at) + ")");
      break;
    }
    const std::span<const uint8_t> payload = block.subspan(at + 1, length);
    if (tag == 2) {
      for (const uint8_t svd : payload) {
        VideoFormat format;
        // Codes 1-64 carry a native bit in their top bit (129-192); 193 and above are plain numbers.
        const bool withNativeBit = (svd >= 129 && svd <= 192);
        // 144 gives format 16 marked native, 1920x1080 at 60 Hz; 16 gives the same format without
        // the mark.
        format.vic = withNativeBit ? svd & 0x7f : svd;
        format.native = withNativeBit;
        format.timing = videoFormatTiming(format.vic);
        if (svd == 0 || svd == 128 || svd >= 254) {
          edid.problems.push_back(where + ": a reserved video format code " + std::to_string(svd));
          continue;
        }
        ext.videoFormats.push_back(format);
      }
    } else if (tag == 3 && length >= 3 && payload[0] == 0x03 && payload[1] == 0x0c && payload[2] == 0x00) {
      ext.hdmi = true;
    }
    // Moves on by at least the header byte, so the loop ends even with empty data blocks.
    at += 1 + length;
  }
  if (dtdStart == 0) return;
  // The last descriptor may end at byte 126, because byte 127 is the block's checksum.
  for (size_t d = dtdStart; d <= kBlock - 1 - 18; d += 18) {
    const std::span<const uint8_t> descriptor = block.subspan(d, 18);
    // The timing area ends at the first zero padding.
    if (descriptor[0] == 0 && descriptor[1] == 0 && descriptor[2] == 0 && descriptor[3] == 0) break;
    readDescriptor(descriptor, version14, edid, ext.detailedTimings, where);
  }
}

}  // namespace

// A number outside the table gives an empty timing of width 0, not an error; readCta keeps such a
// format, so its number is still listed.
Timing videoFormatTiming(int32_t vic) {
  if (vic < 1 || static_cast<size_t>(vic) >= kVics.size()) return Timing{};
  const Vic& v = kVics[static_cast<size_t>(vic)];
  return Timing{v.width, v.height, v.refreshHz, 0, v.interlaced, 0, 0};
}

Edid decodeEdid(std::span<const uint8_t> bytes) {
  Edid edid;
  const Block base{bytes.first(std::min(bytes.size(), kBlock))};
  if (!base.has(0, kHeader.size()) || !std::equal(kHeader.begin(), kHeader.end(), base.bytes.begin())) {
    edid.problems.push_back(bytes.empty() ? "the EDID is empty" : "the bytes do not begin with an EDID header");
    return edid;
  }
  // A short or damaged base block is only reported. The checksum is tested on a whole block alone,
  // since a cut one would fail it for want of bytes.
  if (!base.has(0, kBlock)) {
    edid.problems.push_back("the EDID has " + std::to_string(bytes.size()) + " bytes, less than its base block's 128");
  } else if (!checksumOk(base.bytes)) {
    edid.problems.push_back("block 0: bad checksum");
  }
  if (base.has(8, 10)) readVendor(base, edid);
  if (base.has(18, 2)) {
    edid.edidVersion = std::to_string(base.at(18)) + "." + std::to_string(base.at(19));
    if (base.at(18) != 1) edid.problems.push_back("EDID version " + edid.edidVersion + " is not 1.x");
  }
  // Stays false when the version bytes are missing or the major version is not 1, so the older
  // meanings apply.
  const bool version13 = base.has(18, 2) && base.at(18) == 1 && base.at(19) >= 3;
  const bool version14 = base.has(18, 2) && base.at(18) == 1 && base.at(19) >= 4;
  if (base.has(20, 5)) readBasics(base, edid);
  if (base.has(35, 19)) readTimings(base, version13, edid);
  // Four descriptors, at bytes 54, 72, 90 and 108; a cut block gives those that are whole.
  for (size_t d = 54; base.has(d, 18) && d < 126; d += 18) {
    readDescriptor(base.bytes.subspan(d, 18), version14, edid, edid.detailedTimings, "block 0");
  }
  // The first descriptor is the preferred timing when it is a timing at all.
  if (base.has(54, 18) && (base.at(54) != 0 || base.at(55) != 0)) {
    // The loop above has pushed this descriptor's timing first, so the list is not empty and its
    // front is the one at byte 54.
    edid.preferred = edid.detailedTimings.front();
    if (edid.preferred->interlaced) edid.problems.push_back("the preferred timing is interlaced");
  }
  // The count of extensions is in byte 126, and `present` below would wrap around with less than
  // one whole block.
  if (!base.has(0, kBlock)) return edid;

  const size_t declared = base.at(126);
  const size_t present = bytes.size() / kBlock - 1;
  if (declared > present) {
    edid.problems.push_back("the EDID declares " + std::to_string(declared) + " extension block" +
                            (declared == 1 ? "" : "s") + ", " + std::to_string(present) + " " +
                            (present == 1 ? "is" : "are") + " there");
  }
  // Reads no more blocks than are both declared and there. With 300 bytes and one declared,
  // present is 300 / 128 - 1 = 1, and the 300 - 256 = 44 bytes left over are reported.
  const size_t blocks = std::min(declared, present);
  if (bytes.size() / kBlock > blocks + 1 || bytes.size() % kBlock != 0) {
    edid.problems.push_back("the EDID has " + std::to_string(bytes.size() - (blocks + 1) * kBlock) +
                            " bytes beyond its blocks");
  }
  for (size_t i = 1; i <= blocks; ++i) {
    const std::span<const uint8_t> block = bytes.subspan(i * kBlock, kBlock);
    Extension ext;
    ext.tag = block[0];
    ext.name = extensionName(block[0]);
    ext.revision = block[1];
    // A bad checksum does not keep the block from being decoded; the extension is listed either
    // way.
    if (!checksumOk(block)) edid.problems.push_back("block " + std::to_string(i) + ": bad checksum");
    if (ext.tag == 0x02) readCta(block, static_cast<int>(i), version14, edid, ext);
    edid.extensions.push_back(std::move(ext));
  }
  return edid;
}

}  // namespace monitor
