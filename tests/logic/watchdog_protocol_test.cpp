// The desktop's configuration as the mode watchdog's command-line words: every field comes back as it
// went, at the ends of its range too, and words that are not exactly a field's number are refused.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "display_driver/x11/run/watchdog_protocol.h"

namespace {

std::vector<std::string_view> views(const std::vector<std::string>& words) {
  return std::vector<std::string_view>(words.begin(), words.end());
}

bool sameConfig(const x11::CrtcConfig& a, const x11::CrtcConfig& b) {
  return a.crtc == b.crtc && a.mode == b.mode && a.x == b.x && a.y == b.y && a.rotation == b.rotation &&
         a.outputs == b.outputs && a.screenWidth == b.screenWidth && a.screenHeight == b.screenHeight &&
         a.screenMmWidth == b.screenMmWidth && a.screenMmHeight == b.screenMmHeight &&
         a.modeWidth == b.modeWidth && a.modeHeight == b.modeHeight && a.others == b.others &&
         a.xwayland == b.xwayland;
}

TEST(WatchdogArguments, EveryFieldComesBackAsItWentAtTheEndsOfItsRange) {
  x11::CrtcConfig typical;
  typical.crtc = 63;
  typical.mode = 1045;
  typical.x = 1920;
  typical.y = 0;
  typical.rotation = XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_REFLECT_X;
  typical.outputs = {65, 66};
  typical.screenWidth = 3000;
  typical.screenHeight = 1920;
  typical.screenMmWidth = 793;
  typical.screenMmHeight = 508;
  typical.modeWidth = 1500;
  typical.modeHeight = 800;
  typical.xwayland = true;
  typical.others = {{64, {0, 0, 1920, 1080}}, {67, {0, 0, 0, 0}}};
  x11::CrtcConfig extreme;
  extreme.crtc = 0xFFFFFFFF;
  extreme.mode = 0xFFFFFFFE;
  extreme.x = -32768;
  extreme.y = 32767;
  extreme.rotation = 0xFFFF;
  extreme.screenWidth = 65535;
  extreme.screenHeight = 1;
  extreme.screenMmWidth = 0xFFFFFFFF;
  extreme.screenMmHeight = 0;
  extreme.modeWidth = 65535;
  extreme.modeHeight = 0;
  extreme.others = {{0xFFFFFFFF, {-32768, 32767, 65535, 0}}};
  for (const x11::CrtcConfig& config : {typical, extreme}) {
    const auto back = x11::parseWatchdogArguments(views(x11::watchdogArguments(config)));
    ASSERT_TRUE(back);
    EXPECT_TRUE(sameConfig(*back, config)) << x11::watchdogArguments(config)[2];
  }
}

TEST(WatchdogArguments, WordsThatAreNotExactlyAFieldsNumberAreRefused) {
  const std::vector<std::string> good{"63", "1045", "-10", "0", "1", "1024", "768", "270", "203",
                                      "1024", "768", "0", "65", "/", "64", "0", "-1080", "1920", "1080"};
  ASSERT_TRUE(x11::parseWatchdogArguments(views(good)));
  struct Case {
    size_t word;
    const char* value;
  };
  const std::vector<Case> cases{
      {0, ""},        {0, "-1"},     {1, "4294967296"}, {2, "32768"}, {3, "-32769"}, {4, "65536"},
      {5, "1024px"},  {6, " 768"},   {7, "0x10"},       {8, "+203"},  {9, "6.5"},    {10, "-768"},
      {11, "2"},      {11, "yes"},   {12, "-65"},       {13, "|"},    {14, "-1"},    {15, "32768"},
      {16, "-32769"}, {17, "65536"}, {18, "-1"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = good;
    words[c.word] = c.value;
    EXPECT_FALSE(x11::parseWatchdogArguments(views(words))) << "word " << c.word << " \"" << c.value << "\"";
  }
  EXPECT_FALSE(x11::parseWatchdogArguments(views({good.begin(), good.begin() + 11}))) << "a field missing";
  EXPECT_FALSE(x11::parseWatchdogArguments(views({good.begin(), good.end() - 1}))) << "another CRTC's field missing";
  const auto noOthers = x11::parseWatchdogArguments(views({good.begin(), good.begin() + 14}));
  ASSERT_TRUE(noOthers) << "no other CRTC";
  EXPECT_TRUE(noOthers->others.empty());
}

}  // namespace
