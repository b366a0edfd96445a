// The mode watchdog's records: every field of the desktop comes back as it went, at the ends of its range
// and with the record full; a desktop larger than a record is not sent, and bytes that are not exactly a
// record of ours are refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "display_driver/x11/run/watchdog_protocol.h"

namespace {

// Each test builds a desktop as a CrtcConfig, packs it with watchdogRecord, takes the record's raw
// bytes with bytesOf and hands them to readWatchdogRecord. Both directions give a result that
// tests false when they refuse, so the tests check it before looking inside. sameConfig then
// compares the desktop read with the one sent. It names the fields by hand, so a field added to
// CrtcConfig goes unchecked until it is added here too.
bool sameConfig(const x11::CrtcConfig& a, const x11::CrtcConfig& b) {
  return a.crtc == b.crtc && a.mode == b.mode && a.x == b.x && a.y == b.y && a.rotation == b.rotation &&
         a.outputs == b.outputs && a.screen == b.screen &&
         a.modeWidth == b.modeWidth && a.modeHeight == b.modeHeight && a.others == b.others &&
         a.xwayland == b.xwayland;
}

// Copies the record's memory with an explicit length, so zero bytes inside it do not end the
// string, and every record gives sizeof record bytes however few outputs it holds.
std::string bytesOf(const x11::WatchdogRecord& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// Width and height differ in the screen, its millimetres and the mode, so a swap of the two would
// show in sameConfig.
x11::CrtcConfig typicalDesktop() {
  x11::CrtcConfig d;
  d.crtc = 63;
  d.mode = 1045;
  d.x = 1920;
  d.y = 0;
  d.rotation = XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_REFLECT_X;
  d.outputs = {65, 66};
  d.screen.width = 3000;
  d.screen.height = 1920;
  d.screen.mmWidth = 793;
  d.screen.mmHeight = 508;
  d.modeWidth = 1500;
  d.modeHeight = 800;
  d.xwayland = true;
  d.others = {{64, {0, 0, 1920, 1080}}, {67, {0, 0, 0, 0}}};
  return d;
}

TEST(WatchdogRecord, EveryFieldComesBackAsItWentAtTheEndsOfItsRangeAndWithTheRecordFull) {
  x11::CrtcConfig extreme;
  extreme.crtc = 0xFFFFFFFF;
  extreme.mode = 0xFFFFFFFE;
  extreme.x = -32768;
  extreme.y = 32767;
  extreme.rotation = 0xFFFF;
  extreme.screen.width = 65535;
  extreme.screen.height = 1;
  extreme.screen.mmWidth = 0xFFFFFFFF;
  extreme.screen.mmHeight = 0;
  extreme.modeWidth = 65535;
  extreme.modeHeight = 0;
  extreme.others = {{0xFFFFFFFF, {-32768, 32767, 65535, 0}}};
  x11::CrtcConfig full = typicalDesktop();
  full.outputs.clear();
  full.others.clear();
  for (uint32_t i = 0; i < x11::kWatchdogMaxOutputs; ++i) full.outputs.push_back(100 + i);
  for (uint32_t i = 0; i < x11::kWatchdogMaxOthers; ++i) {
    // i is unsigned, so -i wraps and the cast brings it back as a negative: for i = 3, 4294967293
    // becomes -3. Each entry thus differs from the others, and a lost or reordered one is noticed.
    full.others.push_back({200 + i, {static_cast<int16_t>(i), static_cast<int16_t>(-i), 640, 480}});
  }
  for (const x11::CrtcConfig& desktop : {typicalDesktop(), extreme, full}) {
    // The shown mode's id differs from the extreme desktop's crtc and mode ids, so a mix-up of the
    // three would fail.
    const auto record = x11::watchdogRecord({desktop, 0xFFFFFFFD});
    ASSERT_TRUE(record);
    const auto back = x11::readWatchdogRecord(bytesOf(*record));
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->desktop);
    EXPECT_TRUE(sameConfig(*back->desktop, desktop)) << "CRTC " << desktop.crtc;
    EXPECT_EQ(back->shown, 0xFFFFFFFDu);
  }
  // A record without a desktop is still a valid one: reading it succeeds, and only its desktop is
  // empty.
  const auto allWell = x11::readWatchdogRecord(bytesOf(*x11::watchdogRecord({})));
  ASSERT_TRUE(allWell);
  EXPECT_FALSE(allWell->desktop);
}

// Each desktop exceeds one limit by a single entry and keeps the typical other list, so each limit
// is tested alone.
TEST(WatchdogRecord, ADesktopLargerThanARecordIsNotSent) {
  x11::CrtcConfig outputs = typicalDesktop();
  outputs.outputs.resize(x11::kWatchdogMaxOutputs + 1, 70);
  x11::CrtcConfig others = typicalDesktop();
  others.others.resize(x11::kWatchdogMaxOthers + 1);
  EXPECT_FALSE(x11::watchdogRecord({outputs, 1}));
  EXPECT_FALSE(x11::watchdogRecord({others, 1}));
}

TEST(WatchdogRecord, BytesThatAreNotExactlyARecordOfOursAreRefused) {
  const std::string good = bytesOf(*x11::watchdogRecord({typicalDesktop(), 1046}));
  // The unchanged bytes must be accepted first, or the refusals below would prove nothing.
  ASSERT_TRUE(x11::readWatchdogRecord(good));
  struct Case {
    const char* what;
    std::function<void(x11::WatchdogRecord&)> change;
  };
  const std::vector<Case> fields{
      {"an unknown kind", [](x11::WatchdogRecord& r) { r.kind = 2; }},
      {"an Xwayland flag neither 0 nor 1", [](x11::WatchdogRecord& r) { r.xwayland = 2; }},
      {"more outputs than it holds", [](x11::WatchdogRecord& r) { r.outputCount = x11::kWatchdogMaxOutputs + 1; }},
      {"more other CRTCs than it holds", [](x11::WatchdogRecord& r) { r.otherCount = x11::kWatchdogMaxOthers + 1; }},
  };
  // Every case starts from a fresh valid record and changes one field, leaving the length right,
  // so the value alone causes the refusal.
  for (const Case& c : fields) {
    x11::WatchdogRecord record = *x11::watchdogRecord({typicalDesktop(), 1046});
    c.change(record);
    EXPECT_FALSE(x11::readWatchdogRecord(bytesOf(record))) << c.what;
  }
  // Empty, one byte short, one byte over and two records long: a valid record at the front does
  // not excuse extra bytes after it.
  for (const std::string& bytes : {std::string(), good.substr(0, good.size() - 1), good + '\0', good + good}) {
    EXPECT_FALSE(x11::readWatchdogRecord(bytes)) << bytes.size() << " bytes";
  }
}

}  // namespace
