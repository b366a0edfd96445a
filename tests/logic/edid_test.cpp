// The EDID decoder on bytes a device may really send: hostile and broken EDIDs (never a crash or a read
// out of bounds, always the valid part and its problems), the truncated real one, and what a monitor
// says of a mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "display_driver/monitor/edid.h"
#include "display_driver/monitor/mode_fit.h"
#include "display_driver/monitor/pnp_ids.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sets the last byte of a 128-byte block so that the whole block sums to 0 modulo 256. It must
// follow the last change to that block. A sum of 4660 leaves 52, so the byte becomes 204; the
// outer remainder turns 256 into 0 when the sum is already a multiple.
void fixChecksum(Bytes& bytes, size_t block) {
  unsigned sum = 0;
  for (size_t i = block * 128; i < block * 128 + 127; ++i) sum += bytes[i];
  bytes[block * 128 + 127] = static_cast<uint8_t>((256 - sum % 256) % 256);
}

// Fills an 18-byte descriptor at `at`: the tag in byte 3, the text in the 13 bytes from byte 5. A
// shorter text ends in a line feed and is padded with spaces, a longer one is cut. Bytes 0 to 2
// are not written, so they must already be 0, which marks a descriptor that is not a timing.
void putText(Bytes& bytes, size_t at, uint8_t tag, const std::string& text) {
  bytes[at + 3] = tag;
  for (size_t i = 0; i < 13; ++i) bytes[at + 5 + i] = i < text.size() ? text[i] : (i == text.size() ? 0x0a : 0x20);
}

// A small valid EDID 1.4: "DEL", 1920x1080 60 Hz first, a name, range limits 56-76 Hz, 30-83 kHz, 170 MHz.
Bytes baseBlock() {
  // What is not set below stays 0, among it the numeric serial number and the count of extension
  // blocks in byte 126.
  Bytes b(128, 0);
  const uint8_t header[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
  std::copy(std::begin(header), std::end(header), b.begin());
  // Three letters of five bits each, A being 1, high byte first: 4, 5 and 12 make 0x10ac.
  b[8] = 0x10, b[9] = 0xac;  // DEL
  // The product code is stored low byte first, so this reads as 0x1234.
  b[10] = 0x34, b[11] = 0x12;
  // The year byte counts from 1990.
  b[16] = 10, b[17] = 30;  // week 10 of 2020
  b[18] = 1, b[19] = 4;
  b[20] = 0xa5, b[21] = 53, b[22] = 30, b[23] = 120;
  // A pair of 0x01 bytes marks a standard timing as unused.
  for (size_t i = 38; i < 54; ++i) b[i] = 0x01;
  const uint8_t dtd[18] = {0x02, 0x3a, 0x80, 0x18, 0x71, 0x38, 0x2d, 0x40, 0x58,
                           0x2c, 0x45, 0x00, 0x0f, 0x28, 0x21, 0x00, 0x00, 0x1e};
  std::copy(std::begin(dtd), std::end(dtd), b.begin() + 54);
  putText(b, 72, 0xfc, "TEST MONITOR");
  b[90 + 3] = 0xfd;
  // In order: lowest and highest refresh, lowest and highest line rate, then the pixel clock in
  // steps of 10 MHz, so 17 is 170 MHz.
  b[90 + 5] = 56, b[90 + 6] = 76, b[90 + 7] = 30, b[90 + 8] = 83, b[90 + 9] = 17;
  b[108 + 3] = 0x10;  // a dummy descriptor
  fixChecksum(b, 0);
  return b;
}

// baseBlock with one CTA-861 block: VIC 16 native and VIC 4, a serial string in its timing area.
Bytes withCta() {
  Bytes b = baseBlock();
  // Byte 126 counts the extension blocks that follow. It belongs to block 0, whose checksum is
  // therefore made again.
  b[126] = 1;
  fixChecksum(b, 0);
  Bytes cta(128, 0);
  // The third byte says where the timing area starts: 4 header bytes, a video block of 3 and a
  // vendor block of 6 make 13, the offset at which putText writes the serial string below.
  // Changing a data block's length means changing this sum too.
  cta[0] = 0x02, cta[1] = 3, cta[2] = 4 + 3 + 6;
  // A data block's first byte holds its kind in the top three bits and its length in the lower
  // five: here kind 2, video, with two codes. 0x90 is code 16 with the native bit 0x80 set.
  cta[4] = (2 << 5) | 2, cta[5] = 0x90, cta[6] = 0x04;
  // Kind 3 is a vendor block. Its first three bytes are the HDMI identifier 00-0C-03, low byte
  // first, on which the `hdmi` expectation rests.
  cta[7] = (3 << 5) | 5, cta[8] = 0x03, cta[9] = 0x0c, cta[10] = 0x00, cta[11] = 0x10, cta[12] = 0x00;
  b.insert(b.end(), cta.begin(), cta.end());
  putText(b, 128 + 13, 0xff, "SN-IN-CTA");
  fixChecksum(b, 1);
  return b;
}

// Looks for a part of a message, so a table row need only quote the words that tell its problem
// from others.
bool hasProblem(const monitor::Edid& e, const std::string& part) {
  for (const std::string& p : e.problems) {
    if (p.find(part) != std::string::npos) return true;
  }
  return false;
}

std::string problemsOf(const monitor::Edid& e) {
  std::string all;
  for (const std::string& p : e.problems) all += "[" + p + "] ";
  return all;
}

// The broken inputs below are made from these fixtures, so a failure here can make those tests
// fail as well.
TEST(Edid, TheSmallFixtureDecodesWithoutProblems) {
  const monitor::Edid e = monitor::decodeEdid(withCta());
  EXPECT_TRUE(e.problems.empty()) << problemsOf(e);
  EXPECT_EQ(e.manufacturerId, "DEL");
  EXPECT_EQ(e.productCode, 0x1234);
  // The four bytes of the numeric serial number are 0, which counts as not given.
  EXPECT_FALSE(e.serialNumber);
  EXPECT_EQ(e.name, "TEST MONITOR");
  EXPECT_EQ(e.serial, "SN-IN-CTA");  // found in the extension's timing area
  EXPECT_EQ(e.week, 10);
  EXPECT_EQ(e.year, 2020);
  // An ASSERT, since the next lines dereference the optional; the later ones guard a dereference
  // or an index likewise.
  ASSERT_TRUE(e.preferred);
  EXPECT_EQ(e.preferred->width, 1920);
  EXPECT_NEAR(e.preferred->refreshHz, 60.0, 1e-9);
  ASSERT_TRUE(e.rangeLimits);
  EXPECT_EQ(e.rangeLimits->maxPixelClockMHz, 170);
  ASSERT_EQ(e.extensions.size(), 1u);
  EXPECT_EQ(e.extensions[0].name, "CTA-861");
  EXPECT_TRUE(e.extensions[0].hdmi);
  ASSERT_EQ(e.extensions[0].videoFormats.size(), 2u);
  EXPECT_EQ(e.extensions[0].videoFormats[0].vic, 16);
  EXPECT_TRUE(e.extensions[0].videoFormats[0].native);
  EXPECT_EQ(e.extensions[0].videoFormats[1].vic, 4);
  EXPECT_FALSE(e.extensions[0].videoFormats[1].native);
}

struct Hostile {
  const char* what;
  // A lambda without captures converts to this plain function pointer, so each case builds its own
  // bytes when the loop reaches it.
  Bytes (*make)();
  const char* problem;  // a part of the problem it must list
  // The name descriptor fills bytes 72 to 89: a cut to 100 bytes keeps it, a cut to 5 loses it.
  bool nameStillThere;  // the base block's name descriptor is still decoded
};

// Where a row changes a byte inside a block, it mends the checksum unless the checksum is the case
// itself, so that the fault under test stands alone. Some numbers: b[95] is the lowest refresh,
// and 200 lies above the highest, 76. A CTA data block of 31 bytes starting at offset 5 would end
// at 36, past the timings' start at 13. A file of 384 bytes that declares no extension has 384 -
// 128 = 256 bytes too many.
const Hostile kHostile[] = {
    {"empty", [] { return Bytes(); }, "empty", false},
    {"cut inside the base block", [] { Bytes b = baseBlock(); b.resize(100); return b; }, "100 bytes, less than", true},
    {"cut inside the header", [] { Bytes b = baseBlock(); b.resize(5); return b; }, "header", false},
    {"bad base checksum", [] { Bytes b = baseBlock(); b[127] ^= 1; return b; }, "block 0: bad checksum", true},
    {"bad extension checksum", [] { Bytes b = withCta(); b[255] ^= 1; return b; }, "block 1: bad checksum", true},
    {"more extensions declared than there",
     [] { Bytes b = baseBlock(); b[126] = 255; fixChecksum(b, 0); return b; }, "declares 255 extension blocks, 0 are there", true},
    {"longer than its blocks", [] { Bytes b = baseBlock(); b.resize(128 + 77, 0xee); return b; }, "77 bytes beyond", true},
    {"two spare blocks", [] { Bytes b = baseBlock(); b.resize(384, 0); return b; }, "256 bytes beyond", true},
    {"reserved manufacturer bit", [] { Bytes b = baseBlock(); b[8] |= 0x80; fixChecksum(b, 0); return b; }, "reserved bit", true},
    {"manufacturer not letters", [] { Bytes b = baseBlock(); b[8] = 0x7f; b[9] = 0xff; fixChecksum(b, 0); return b; },
     "is not three letters", true},
    {"size of 0", [] { Bytes b = baseBlock(); b[21] = 0; fixChecksum(b, 0); return b; }, "screen size is not given", true},
    {"interlaced preferred timing", [] { Bytes b = baseBlock(); b[54 + 17] |= 0x80; fixChecksum(b, 0); return b; },
     "preferred timing is interlaced", true},
    {"range limits upside down", [] { Bytes b = baseBlock(); b[95] = 200; fixChecksum(b, 0); return b; }, "not a range", true},
    {"week 99", [] { Bytes b = baseBlock(); b[16] = 99; fixChecksum(b, 0); return b; }, "week of manufacture is 99", true},
    {"CTA timings past the block", [] { Bytes b = withCta(); b[128 + 2] = 200; fixChecksum(b, 1); return b; },
     "outside the block", true},
    {"CTA data block past its timings", [] { Bytes b = withCta(); b[128 + 4] = (2 << 5) | 31; fixChecksum(b, 1); return b; },
     "runs past the timings", true},
    {"reserved video format code", [] { Bytes b = withCta(); b[128 + 6] = 0; fixChecksum(b, 1); return b; },
     "reserved video format code 0", true},
    {"noise", [] {
       Bytes b(32 * 1024);
       std::mt19937 random(7);
       for (uint8_t& x : b) x = static_cast<uint8_t>(random());
       return b;
     }, "do not begin with an EDID header", false},
};

TEST(Edid, HostileBytesGiveTheValidPartAndTheirProblem) {
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.what);
    const monitor::Edid e = monitor::decodeEdid(h.make());
    EXPECT_TRUE(hasProblem(e, h.problem)) << problemsOf(e);
    // Compared both ways: a name lost with a readable descriptor fails, and so does a name found
    // where none could be read.
    EXPECT_EQ(e.name == "TEST MONITOR", h.nameStillThere);
  }
}

TEST(Edid, UnknownDescriptorsAndExtensionsAreNamedNotDecoded) {
  Bytes b = baseBlock();
  b[108 + 3] = 0x42;  // a kind no standard defines
  b[126] = 1;
  fixChecksum(b, 0);
  Bytes ext(128, 0);
  // The extension is empty but for its tag and checksum, and that must not be listed as a problem.
  ext[0] = 0x70;
  b.insert(b.end(), ext.begin(), ext.end());
  fixChecksum(b, 1);
  const monitor::Edid e = monitor::decodeEdid(b);
  EXPECT_TRUE(e.problems.empty()) << problemsOf(e);
  ASSERT_EQ(e.extensions.size(), 1u);
  EXPECT_EQ(e.extensions[0].name, "DisplayID");
  EXPECT_EQ(e.name, "TEST MONITOR");
}

// Random bytes behind a real header, at every length up to 32 KiB: no crash, no read out of bounds (the
// sanitizer build checks), and a result whatever the bytes.
TEST(Edid, RandomBytesBehindAHeaderNeverCrash) {
  // A fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 random(11);
  const Bytes base = withCta();
  for (int round = 0; round < 3000; ++round) {
    // The first 600 rounds take the lengths 0 to 599 in turn, which covers each cut around the
    // block ends at 128, 256, 384 and 512. The + 1 lets the random lengths reach 32 KiB itself.
    const size_t length = round < 600 ? static_cast<size_t>(round) : random() % (32 * 1024 + 1);
    Bytes b(length);
    for (uint8_t& x : b) x = static_cast<uint8_t>(random());
    // The minimum keeps the header from being written past the end of inputs shorter than 8 bytes.
    for (size_t i = 0; i < std::min<size_t>(8, length); ++i) b[i] = base[i];
    // Every other round keeps the real CTA block's layout and spoils a few bytes of it.
    if (round % 2 == 0 && length >= 256) {
      // Overwrites the first 256 bytes, hence the length check above. The four positions may
      // coincide, so up to four bytes are spoiled.
      std::copy(base.begin(), base.end(), b.begin());
      for (int k = 0; k < 4; ++k) b[random() % 256] = static_cast<uint8_t>(random());
    }
    const monitor::Edid e = monitor::decodeEdid(b);
    // Only an input shorter than one block is sure to have a problem; from a longer one the test
    // asks no more than that the decoder returns.
    if (length < 128) {
      EXPECT_FALSE(e.problems.empty()) << length;
    }
  }
}

TEST(Edid, TheTruncatedRealEdidSaysItsExtensionIsMissing) {
  std::ifstream in(VALDORO_EDID_FIXTURES "/08-dell-up2715k-truncated.bin", std::ios::binary);
  // A machine without the fixtures skips this test instead of failing it. The macro is joined to
  // string literals, so the build must define it as a quoted string.
  if (!in) GTEST_SKIP() << "no EDID fixtures at " VALDORO_EDID_FIXTURES;
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const monitor::Edid e = monitor::decodeEdid(bytes);
  // Compares the whole list, so a second problem would fail too.
  EXPECT_EQ(e.problems, (std::vector<std::string>{"the EDID declares 1 extension block, 0 are there"}));
  EXPECT_EQ(e.name, "DELL UP2715K");
  EXPECT_TRUE(e.extensions.empty());
}

struct ModeCase {
  // Width, height, refresh in Hz, line rate in kHz and pixel clock in MHz, in that order.
  monitor::ModeTiming mode;
  const char* word;
};

TEST(ModeFit, EachModeGetsTheMonitorsWord) {
  const monitor::Edid e = monitor::decodeEdid(withCta());  // limits 56-76 Hz, 30-83 kHz, 170 MHz
  // The 85 Hz row has its line rate and its clock inside the limits, so its refresh alone puts it
  // out of range. The 2560x1440 row is the reverse: 60 Hz would do, but 88.8 kHz and 241.5 MHz do
  // not.
  const ModeCase cases[] = {
      {{1920, 1080, 60.0, 67.5, 148.5}, "declared"},      // its preferred timing
      {{1920, 1080, 59.75, 67.2, 148.0}, "declared"},     // within 0.5%
      {{1280, 720, 60.0, 45.0, 74.25}, "declared"},       // VIC 4 of the CTA block
      {{1920, 1080, 59.5, 66.6, 147.0}, "in range"},      // 0.83% off: not that timing, but inside the limits
      {{1024, 768, 75.03, 60.02, 78.75}, "in range"},
      {{1024, 768, 76.3, 61.0, 80.0}, "in range"},        // 0.4% above 76 Hz: allowed
      {{1024, 768, 85.0, 68.7, 94.5}, "out of range"},    // too fast
      {{640, 480, 50.0, 26.0, 21.0}, "out of range"},     // too slow, and too few lines a second
      {{2560, 1440, 60.0, 88.8, 241.5}, "out of range"},  // clock and line rate above the limits
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode.width) + "x" + std::to_string(c.mode.height) + " " + std::to_string(c.mode.refreshHz));
    EXPECT_EQ(monitor::monitorWord(e, c.mode), c.word);
  }
}

TEST(ModeFit, WithoutLimitsAModeNotDeclaredGetsNoWord) {
  Bytes b = baseBlock();
  // Changes the tag alone: the limit values stay in the bytes, and the decoder must not take them
  // for limits.
  b[90 + 3] = 0x10;  // the range limits replaced by a dummy descriptor
  fixChecksum(b, 0);
  const monitor::Edid e = monitor::decodeEdid(b);
  EXPECT_EQ(monitor::monitorWord(e, {1920, 1080, 60.0, 67.5, 148.5}), "declared");
  // Neither declared nor comparable with limits, the mode gets an empty word rather than a guess.
  EXPECT_EQ(monitor::monitorWord(e, {1024, 768, 60.0, 48.4, 65.0}), "");
}

TEST(ModeFit, TheWarningNamesTheModeAndTheLimits) {
  const monitor::RangeLimits limits{56, 76, 30, 83, 170};
  EXPECT_EQ(monitor::outOfRangeWarning(limits, 1024, 768, 85.0),
            "1024x768 85.00 Hz: the monitor's limits are 56\u201376 Hz, 30\u201383 kHz, 170 MHz; "
            "it may show nothing: any key ends the test");
  // A pixel clock of 0 means that the monitor gives none, and the text leaves it out.
  EXPECT_EQ(monitor::outOfRangeWarning({50, 75, 30, 83, 0}, 640, 480, 85.0),
            "640x480 85.00 Hz: the monitor's limits are 50\u201375 Hz, 30\u201383 kHz; "
            "it may show nothing: any key ends the test");
}

TEST(PnpIds, TheNameComesFromTheFileOrNotAtAll) {
  const std::string file = testing::TempDir() + "pnp.ids";
  {
    // The stream lives in its own scope so that the file is closed, and its text written out,
    // before the first lookup.
    std::ofstream out(file);
    // The lines test the parsing: one ends in a carriage return that must not reach the name, and
    // one has an ID that merely begins with DEL.
    out << "AAA\tAvolites Ltd\nDEL\tDell Inc.\r\nDELL\tnot an ID\n";
  }
  EXPECT_EQ(monitor::manufacturerName("DEL", file), "Dell Inc.");
  EXPECT_EQ(monitor::manufacturerName("AAA", file), "Avolites Ltd");
  EXPECT_EQ(monitor::manufacturerName("AOC", file), "");
  EXPECT_EQ(monitor::manufacturerName("", file), "");
  // A missing file gives an empty name, the same as an ID that is not listed.
  EXPECT_EQ(monitor::manufacturerName("DEL", file + ".missing"), "");
  std::remove(file.c_str());
}

}  // namespace
