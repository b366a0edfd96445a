// The arithmetic of --test's measurement and the texts of its results, on tables of completion stamps and
// of results: the fit of the refresh, the interval spread, missed vblanks, the half-percent mismatch, the
// line and the JSON object.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "test_run/measurement.h"
#include "test_run/mode_request.h"

namespace {

using dd::FlipStamp;
using measure::ModeTestResult;

// `count` completions `periodUs` apart from one refresh to the next, from MSC 1000 and UST 5 s on.
std::vector<FlipStamp> steady(int count, double periodUs) {
  std::vector<FlipStamp> stamps;
  for (int i = 0; i < count; ++i) {
    stamps.push_back({5000000 + static_cast<uint64_t>(i * periodUs + 0.5), 1000 + static_cast<uint64_t>(i)});
  }
  return stamps;
}

TEST(Pacing, FitsTheRefreshOverUstAndMscAndCountsTheSpreadAndTheMissedVblanks) {
  std::vector<FlipStamp> stopped = steady(300, 16666.67);
  // A stop of 300 ms after the 100th frame: the next completes 18 refreshes after the one before.
  for (size_t i = 100; i < stopped.size(); ++i) {
    stopped[i].msc += 17;
    stopped[i].ust += static_cast<uint64_t>(17 * 16666.67);
  }
  std::vector<FlipStamp> jittered = steady(5, 20000);
  jittered[1].ust += 1000;
  jittered[3].ust += 1000;
  struct Case {
    const char* what;
    std::vector<FlipStamp> stamps;
    std::optional<double> hz;
    double stdDevMs;
    int64_t missed;
  };
  const std::vector<Case> cases{
      {"60 Hz", steady(300, 16666.67), 60.0, 0.0, 0},
      {"75 Hz", steady(375, 13328.0), 75.03, 0.0, 0},
      // One interval of 300 ms among 299: σ = 283.3 ms × √(1/299 × 298/299).
      {"stopped for 300 ms", stopped, 60.0, 16.36, 17},
      // Intervals 21, 19, 21, 19 ms: a refresh of exactly 50 Hz, each interval 1 ms off.
      {"jitter around 50 Hz", jittered, 50.0, 1.0, 0},
      {"one frame", steady(1, 16666.67), std::nullopt, 0.0, 0},
      {"no frame", {}, std::nullopt, 0.0, 0},
      {"two completions at one refresh", {{100, 7}, {200, 7}}, std::nullopt, 0.0, 0},
  };
  for (const Case& c : cases) {
    const measure::Pacing p = measure::pacingOf(c.stamps);
    EXPECT_EQ(p.frames, static_cast<int>(c.stamps.size())) << c.what;
    ASSERT_EQ(p.refreshHz.has_value(), c.hz.has_value()) << c.what;
    if (c.hz) {
      EXPECT_NEAR(*p.refreshHz, *c.hz, 0.005) << c.what;
    }
    EXPECT_NEAR(p.intervalStdDevMs, c.stdDevMs, 0.01) << c.what;
    EXPECT_EQ(p.missedVblanks, c.missed) << c.what;
  }
}

TEST(Pacing, AMismatchIsMoreThanHalfAPercentEitherWay) {
  struct Case {
    double nominal;
    double measured;
    bool mismatch;
  };
  const std::vector<Case> cases{
      {60.00, 60.00, false}, {60.32, 60.00, true},  {60.29, 60.00, false}, {60.0, 60.31, true},
      {75.03, 60.00, true},  {59.94, 60.00, false}, {0, 60.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(measure::refreshMismatch(c.nominal, c.measured), c.mismatch) << c.nominal << " " << c.measured;
  }
}

ModeTestResult ran(double nominal, double measured) {
  ModeTestResult r;
  r.requested = "800x600";
  r.width = 800;
  r.height = 600;
  r.bitsPerPixel = 32;
  r.nominalHz = nominal;
  r.modeSetMs = 6.2;
  r.firstFrameMs = 21.4;
  r.restoreMs = 1.6;
  r.pacing = {299, measured, 0.31, 0};
  r.desktopBack = true;
  r.endedBy = measure::EndedBy::Time;
  return r;
}

TEST(ResultLine, SaysWhatTheRunMeasuredAndHowItEnded) {
  ModeTestResult mismatch = ran(75.03, 60.0);
  ModeTestResult key = ran(60.0, 60.01);
  key.endedBy = measure::EndedBy::Key;
  key.emulated = true;
  key.pacing.missedVblanks = 18;
  ModeTestResult refused;
  refused.width = 1024;
  refused.height = 768;
  refused.error = "SetDisplayMode/RandR: refused";
  ModeTestResult notBack = ran(60.0, 60.0);
  notBack.desktopBack = false;
  notBack.error = "the desktop's 1920x1080 did not come back";
  struct Case {
    ModeTestResult result;
    const char* line;
  };
  const std::vector<Case> cases{
      {ran(60.32, 60.3),
       "800x600 60.32 Hz: set in 6 ms, first frame 21 ms, 299 frames at 60.30 Hz (σ 0.3 ms), 0 vblanks missed, "
       "desktop back in 2 ms: ok"},
      {mismatch,
       "800x600 75.03 Hz: set in 6 ms, first frame 21 ms, 299 frames at 60.00 Hz (σ 0.3 ms), 0 vblanks missed, "
       "desktop back in 2 ms: ok, refresh mismatch: measured 20.03% below nominal"},
      {key,
       "800x600 60.00 Hz (emulated): set in 6 ms, first frame 21 ms, 299 frames at 60.01 Hz (σ 0.3 ms), 18 vblanks "
       "missed, ended by a key, desktop back in 2 ms: ok"},
      {refused, "1024x768: failed: SetDisplayMode/RandR: refused"},
      {notBack,
       "800x600 60.00 Hz: set in 6 ms, first frame 21 ms, 299 frames at 60.00 Hz (σ 0.3 ms), 0 vblanks missed, "
       "desktop not back: failed: the desktop's 1920x1080 did not come back"},
  };
  for (const Case& c : cases) EXPECT_EQ(measure::resultLine(c.result).toStdString(), c.line);
}

TEST(ResultJson, HasEveryFieldAndAnErrorOnlyWhenFailed) {
  const QStringList keys{"requested",     "width",           "height",     "bitsPerPixel",  "nominalHz",
                         "result",        "modeSetMs",       "firstFrameMs", "frames",      "measuredHz",
                         "intervalStdDevMs", "missedVblanks", "refreshMismatch", "restoreMs", "desktopBack",
                         "emulated",      "endedBy",         "monitor"};
  const QJsonObject ok = measure::resultJson(ran(75.03, 59.9876));
  QStringList sorted = keys;
  sorted.sort();
  EXPECT_EQ(ok.keys(), sorted);
  EXPECT_EQ(ok["result"].toString(), "ok");
  EXPECT_EQ(ok["measuredHz"].toDouble(), 59.988);
  EXPECT_EQ(ok["endedBy"].toString(), "time");
  EXPECT_TRUE(ok["refreshMismatch"].toBool());
  EXPECT_TRUE(ok["monitor"].isNull());
  ModeTestResult outside = ran(75.03, 75.03);
  outside.monitor = "out of range";
  EXPECT_EQ(measure::resultJson(outside)["monitor"].toString(), "out of range");
  ModeTestResult refused;
  refused.error = "refused";
  const QJsonObject failed = measure::resultJson(refused);
  EXPECT_EQ(failed["result"].toString(), "failed");
  EXPECT_EQ(failed["error"].toString(), "refused");
  for (const char* unknown : {"nominalHz", "modeSetMs", "firstFrameMs", "measuredHz", "restoreMs", "endedBy"}) {
    EXPECT_TRUE(failed[unknown].isNull()) << unknown;
  }
}

TEST(ModeList, ReadsSizesRefreshesAndAllAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<std::vector<measure::ModeRequest>> modes;  // nothing: refused
    bool all = false;
  };
  const std::vector<Case> cases{
      {"800x600", std::vector<measure::ModeRequest>{{"800x600", 800, 600, 0}}},
      {"800x600,1024x768@75",
       std::vector<measure::ModeRequest>{{"800x600", 800, 600, 0}, {"1024x768@75", 1024, 768, 75}}},
      {"all", std::vector<measure::ModeRequest>{}, true},
      {"", std::nullopt},
      {"800x600,", std::nullopt},
      {"800X600", std::nullopt},
      {"800x600@", std::nullopt},
      {"800x600@59.94", std::nullopt},
      {"0x600", std::nullopt},
      {"all,800x600", std::nullopt},
      {" 800x600", std::nullopt},
  };
  for (const Case& c : cases) {
    QString why;
    const std::optional<measure::ModeList> list = measure::parseModeList(c.text, why);
    ASSERT_EQ(list.has_value(), c.modes.has_value()) << c.text;
    if (!list) {
      EXPECT_FALSE(why.isEmpty()) << c.text;
      continue;
    }
    EXPECT_EQ(list->all, c.all) << c.text;
    EXPECT_EQ(list->modes, *c.modes) << c.text;
  }
}

TEST(ModeList, MatchesTheTableOrNamesTheSizeItLacks) {
  const std::vector<DisplayModeEntry> table{{}, {1024, 768, 32}, {800, 600, 32}};
  QString why;
  QString missing;
  const auto all = measure::matchModes(*measure::parseModeList("all", why), table, missing);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2U);
  EXPECT_EQ((*all)[0].index, 1);
  EXPECT_EQ((*all)[1].request.text, "800x600");
  const auto some = measure::matchModes(*measure::parseModeList("800x600@75,1024x768", why), table, missing);
  ASSERT_TRUE(some);
  EXPECT_EQ((*some)[0].index, 2);
  EXPECT_EQ((*some)[0].request.refreshHz, 75);
  EXPECT_FALSE(measure::matchModes(*measure::parseModeList("800x600,640x480", why), table, missing));
  EXPECT_EQ(missing, "640x480");
  EXPECT_EQ(measure::sizesOf(table), "1024x768, 800x600");
}

}  // namespace
