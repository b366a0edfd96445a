// The desktop's configuration as the mode watchdog's words, and back, checked field by field; the messages
// that carry them.
#include "display_driver/x11/run/watchdog_protocol.h"

#include <charconv>
#include <cstring>

namespace x11 {

namespace {

constexpr size_t kFixedWords = 12;
constexpr std::string_view kOthers = "/";  // between the outputs and the other CRTCs
constexpr size_t kWordsPerOther = 5;

template <class T>
bool parseNumber(std::string_view word, T& value) {
  const char* end = word.data() + word.size();
  const auto [stop, error] = std::from_chars(word.data(), end, value);
  return error == std::errc() && stop == end && !word.empty();
}

}  // namespace

std::vector<std::string> watchdogArguments(const CrtcConfig& desktop) {
  std::vector<std::string> words{std::to_string(desktop.crtc),         std::to_string(desktop.mode),
                                 std::to_string(desktop.x),            std::to_string(desktop.y),
                                 std::to_string(desktop.rotation),     std::to_string(desktop.screenWidth),
                                 std::to_string(desktop.screenHeight), std::to_string(desktop.screenMmWidth),
                                 std::to_string(desktop.screenMmHeight), std::to_string(desktop.modeWidth),
                                 std::to_string(desktop.modeHeight),   desktop.xwayland ? "1" : "0"};
  for (xcb_randr_output_t output : desktop.outputs) words.push_back(std::to_string(output));
  words.emplace_back(kOthers);
  for (const CrtcPlace& other : desktop.others) {
    for (const auto value : {int64_t{other.crtc}, int64_t{other.rect.x}, int64_t{other.rect.y},
                             int64_t{other.rect.width}, int64_t{other.rect.height}}) {
      words.push_back(std::to_string(value));
    }
  }
  return words;
}

std::optional<CrtcConfig> parseWatchdogArguments(const std::vector<std::string_view>& words) {
  if (words.size() < kFixedWords) return std::nullopt;
  CrtcConfig c;
  const bool ok = parseNumber(words[0], c.crtc) && parseNumber(words[1], c.mode) && parseNumber(words[2], c.x) &&
                  parseNumber(words[3], c.y) && parseNumber(words[4], c.rotation) &&
                  parseNumber(words[5], c.screenWidth) && parseNumber(words[6], c.screenHeight) &&
                  parseNumber(words[7], c.screenMmWidth) && parseNumber(words[8], c.screenMmHeight) &&
                  parseNumber(words[9], c.modeWidth) && parseNumber(words[10], c.modeHeight) &&
                  (words[11] == "0" || words[11] == "1");
  if (!ok) return std::nullopt;
  c.xwayland = words[11] == "1";
  size_t i = kFixedWords;
  for (; i < words.size() && words[i] != kOthers; ++i) {
    xcb_randr_output_t output = XCB_NONE;
    if (!parseNumber(words[i], output)) return std::nullopt;
    c.outputs.push_back(output);
  }
  if (i == words.size()) return c;
  ++i;
  if ((words.size() - i) % kWordsPerOther != 0) return std::nullopt;
  for (; i < words.size(); i += kWordsPerOther) {
    CrtcPlace other;
    if (!parseNumber(words[i], other.crtc) || !parseNumber(words[i + 1], other.rect.x) ||
        !parseNumber(words[i + 2], other.rect.y) || !parseNumber(words[i + 3], other.rect.width) ||
        !parseNumber(words[i + 4], other.rect.height)) {
      return std::nullopt;
    }
    c.others.push_back(other);
  }
  return c;
}

namespace {

void appendValue(std::string& bytes, uint32_t value) {
  char raw[sizeof value];
  std::memcpy(raw, &value, sizeof value);
  bytes.append(raw, sizeof raw);
}

}  // namespace

std::string watchdogWatchMessage(const CrtcConfig& desktop, uint32_t mode) {
  std::string text;
  for (const std::string& word : watchdogArguments(desktop)) text += (text.empty() ? "" : " ") + word;
  std::string bytes;
  appendValue(bytes, kWatchdogDesktop);
  appendValue(bytes, static_cast<uint32_t>(text.size()));
  bytes += text;
  appendValue(bytes, kWatchdogShows);
  appendValue(bytes, mode);
  return bytes;
}

std::optional<CrtcConfig> parseWatchdogDesktop(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const size_t space = text.find(' ');
    words.push_back(text.substr(0, space));
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return parseWatchdogArguments(words);
}

}  // namespace x11
