// The arithmetic of --test's measurement and the texts of its results, on tables of completion stamps and
// of results: the warm-up left out, the fit of the refresh and its 95% interval, the interval spread and the
// longest, missed vblanks, the presentation modes, the verdict's three findings, the line and the JSON
// object; the mode list with its rates, the progress line's text, the frames' CSV and plot.
#include <gtest/gtest.h>

#include <random>

#include <QJsonArray>
#include <QJsonObject>

#include "mode_tests/frame_files.h"
#include "mode_tests/measurement.h"
#include "mode_tests/mode_request.h"
#include "mode_tests/progress.h"

namespace {

using dd::FlipStamp;
using measure::ModeTestResult;
using measure::Outcome;
using measure::RefreshCheck;
using measure::RefreshNote;

// `count` completions `periodUs` apart from one refresh to the next, from MSC 1000 and UST 5 s on.
std::vector<FlipStamp> steady(int count, double periodUs) {
  // Serials start at 3 because afterWarmUp puts frames 1 and 2 in front.
  std::vector<FlipStamp> stamps;
  for (int i = 0; i < count; ++i) {
    // Each time is computed from i, not added to the one before, so rounding errors do not pile
    // up; the 0.5 rounds to the nearest microsecond. Frame 3 at 16666.67 µs lies 50000.01 µs after
    // the start and is stamped 50000.
    stamps.push_back({5000000 + static_cast<uint64_t>(i * periodUs + 0.5), 1000 + static_cast<uint64_t>(i),
                      static_cast<uint32_t>(i + 3), dd::PresentMode::Flip});
  }
  return stamps;
}

// `stamps` after a program's real start: the asynchronous first present 3 ms after the mode set, then the
// start-up frame 25 ms later, two refreshes before the steady ones.
std::vector<FlipStamp> afterWarmUp(std::vector<FlipStamp> stamps) {
  // The list must not be empty, as front() needs an element; the "no frame" case therefore passes
  // an empty list directly. The reference is read while the new stamps are built and must not be
  // used after the insert, which may move the elements.
  const FlipStamp& first = stamps.front();
  // With a first steady stamp of 5000000 µs at MSC 1000, the two become 4972000 at 997 and 4997000
  // at 999: 25 ms and two refreshes apart, then 3 ms to the first counted frame.
  stamps.insert(stamps.begin(), {{first.ust - 28000, first.msc - 3, 1, dd::PresentMode::Copy},
                                 {first.ust - 3000, first.msc - 1, 2, dd::PresentMode::Flip}});
  return stamps;
}

// Runs pacingOf on made-up stamps whose results can be worked out by hand. The fields that cannot
// be measured must be empty, not 0.
TEST(Pacing, LeavesTheWarmUpOutAndFitsTheRefreshCountsTheSpreadTheLongestAndTheMissedVblanks) {
  std::vector<FlipStamp> stopped = afterWarmUp(steady(300, 16666.67));
  // A stop of 300 ms after the 100th counted frame: the next completes 18 refreshes after the one before.
  for (size_t i = 102; i < stopped.size(); ++i) {
    stopped[i].msc += 17;
    stopped[i].ust += static_cast<uint64_t>(17 * 16666.67);
  }
  std::vector<FlipStamp> jittered = afterWarmUp(steady(31, 20000));
  // Index 2 is the first counted frame, so the second, fourth and so on come 1 ms late. With 31
  // frames the first and the last stay in place and the pattern is symmetric, so the fitted period
  // remains exactly 20 ms.
  for (size_t i = 3; i < jittered.size(); i += 2) jittered[i].ust += 1000;
  struct Case {
    const char* what;
    std::vector<FlipStamp> stamps;
    // Empty where there are too few counted frames for a refresh; the fields below are empty where
    // there is no interval between counted frames.
    std::optional<double> hz;
    std::optional<double> stdDevMs;
    std::optional<double> longestMs;
    int64_t missed;
  };
  // The stopped run tells a fit against the refresh counter from a mere count of frames: 299
  // intervals in about 5.267 s would be 56.8 Hz, while 316 refreshes in that time are 60. The
  // jittered run fixes the divisor of the spread: 30 intervals each 1 ms off give 1.0 when divided
  // by 30, but 1.017 when divided by 29, which is outside the 0.01 allowed below.
  const std::vector<Case> cases{
      // The start-up frame's 25 ms and its two refreshes count for nothing.
      {"60 Hz", afterWarmUp(steady(300, 16666.67)), 60.0, 0.0, 16.667, 0},
      {"75 Hz", afterWarmUp(steady(375, 13328.0)), 75.03, 0.0, 13.328, 0},
      // One interval of 300 ms among 299: σ = 283.3 ms × √(1/299 × 298/299).
      {"stopped for 300 ms", stopped, 60.0, 16.36, 300.0, 17},
      // Intervals 21, 19, 21, … ms: a refresh of exactly 50 Hz, each interval 1 ms off.
      {"jitter around 50 Hz", jittered, 50.0, 1.0, 21.0, 0},
      // 29 frames after the warm-up are too few for a refresh, 30 are enough.
      {"29 counted frames", afterWarmUp(steady(29, 16666.67)), std::nullopt, 0.0, 16.667, 0},
      {"30 counted frames", afterWarmUp(steady(30, 16666.67)), 60.0, 0.0, 16.667, 0},
      // --seconds 0.02: the asynchronous present and the start-up frame alone.
      {"the warm-up alone", afterWarmUp(steady(1, 16666.67)), std::nullopt, std::nullopt, std::nullopt, 0},
      {"no frame", {}, std::nullopt, std::nullopt, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const measure::Pacing p = measure::pacingOf(c.stamps);
    EXPECT_EQ(p.frames, static_cast<int>(c.stamps.size())) << c.what;
    // Two frames are always taken for the warm-up; the maximum keeps the empty list at 0 instead
    // of -2.
    EXPECT_EQ(p.countedFrames, std::max(0, static_cast<int>(c.stamps.size()) - 2)) << c.what;
    // Stops the test when only one side has a value, as both are dereferenced below.
    ASSERT_EQ(p.refreshHz.has_value(), c.hz.has_value()) << c.what;
    // The error is there exactly when the refresh is.
    EXPECT_EQ(p.refreshErrorHz.has_value(), c.hz.has_value()) << c.what;
    if (c.hz) {
      EXPECT_NEAR(*p.refreshHz, *c.hz, 0.005) << c.what;
    }
    ASSERT_EQ(p.intervalStdDevMs.has_value(), c.stdDevMs.has_value()) << c.what;
    ASSERT_EQ(p.maxIntervalMs.has_value(), c.longestMs.has_value()) << c.what;
    if (c.stdDevMs) {
      EXPECT_NEAR(*p.intervalStdDevMs, *c.stdDevMs, 0.01) << c.what;
    }
    if (c.longestMs) {
      EXPECT_NEAR(*p.maxIntervalMs, *c.longestMs, 0.002) << c.what;
    }
    EXPECT_EQ(p.missedVblanks, c.missed) << c.what;
  }
}

TEST(Pacing, TheIntervalOfTheRefreshHoldsTheTrueRateNineteenTimesInTwenty) {
  // 400 runs of 100 counted frames at 60.32 Hz, each completion stamped with 1 ms of Gaussian noise: the
  // true rate lies within measured ± error in about 95% of them. A wrong quantile or standard error would
  // put it near 68% or 100%.
  std::mt19937 random(20270104);
  // In microseconds, the unit of the stamps: a standard deviation of 1000 is 1 ms.
  std::normal_distribution<double> noise(0.0, 1000.0);
  const double periodUs = 1e6 / 60.32;
  int inside = 0;
  double widest = 0;
  for (int run = 0; run < 400; ++run) {
    std::vector<FlipStamp> stamps;
    // 102 stamps, of which pacingOf leaves out the first two as warm-up and fits 100.
    for (int i = 0; i < 102; ++i) {
      // The start at 9 s keeps each noisy time positive before the cast to an unsigned type. Only
      // the time is noisy; the refresh counter goes up by exactly one, as a fit of time over count
      // assumes.
      stamps.push_back({static_cast<uint64_t>(9e6 + i * periodUs + noise(random)), 500 + static_cast<uint64_t>(i),
                        static_cast<uint32_t>(i + 1), dd::PresentMode::Copy});
    }
    const measure::Pacing p = measure::pacingOf(stamps);
    ASSERT_TRUE(p.refreshHz && p.refreshErrorHz);
    if (std::abs(*p.refreshHz - 60.32) <= *p.refreshErrorHz) ++inside;
    widest = std::max(widest, *p.refreshErrorHz);
  }
  // 95% of 400 runs are 380. The count scatters around that with a standard deviation of √(400 ×
  // 0.95 × 0.05) = 4.4, so 368 to 392, or 92% to 98%, leaves nearly three of them on either side
  // and still rules out 68% and 100%.
  EXPECT_GE(inside, 368);
  EXPECT_LE(inside, 392);
  // Steady stamps have no error to speak of; 1 ms of noise over 100 frames a few hundredths of a hertz.
  EXPECT_LT(*measure::pacingOf(afterWarmUp(steady(300, 16666.67))).refreshErrorHz, 0.001);
  // Expected size: noise of 1000 µs over 100 evenly spaced frames gives the period a standard
  // error of 1000 / √(100 × 9999 / 12) = 3.46 µs. Times the quantile 1.98 that is 6.9 µs, and
  // 60.32² × 6.9e-6 makes about 0.025 Hz.
  EXPECT_LT(widest, 0.05);
}

TEST(Pacing, StudentsQuantileFollowsTheTableAndTendsToTheNormalOne) {
  struct Case {
    int degrees;
    double t;
  };
  // A line fit uses up two degrees, so 28 belongs to the 30 counted frames that a refresh needs at
  // least. The tolerance of 0.0006 covers values that the table rounds to three decimals.
  for (const Case& c : std::vector<Case>{{1, 12.706}, {2, 4.303}, {28, 2.048}, {30, 2.042}, {31, 2.0395},
                                         {60, 2.0003}, {120, 1.9799}, {1000, 1.9623}}) {
    EXPECT_NEAR(measure::studentT95(c.degrees), c.t, 0.0006) << c.degrees;
  }
}

TEST(Pacing, CountsHowEachFrameReachedTheScreen) {
  // Eight stamps in all. The changes leave one Copy, from the warm-up, four Flip, one Skip and two
  // SuboptimalCopy: here the warm-up frames count, unlike in the timing figures.
  std::vector<FlipStamp> stamps = afterWarmUp(steady(6, 16666.67));
  stamps[4].mode = dd::PresentMode::Skip;
  stamps[5].mode = dd::PresentMode::SuboptimalCopy;
  stamps[6].mode = dd::PresentMode::SuboptimalCopy;
  EXPECT_EQ(measure::pacingOf(stamps).presentModes, (measure::PresentModeCounts{1, 4, 1, 2}));
}

TEST(Pacing, AMismatchIsMoreThanTheToleranceEitherWay) {
  struct Case {
    double nominal;
    double measured;
    double tolerancePct;
    bool mismatch;
  };
  // The difference is taken relative to the nominal rate: 60.32 against 60.00 is 0.53% and a
  // mismatch at 0.5%, 60.29 is 0.48% and none. A nominal rate of 0 means that there is nothing to
  // compare with, so it never is a mismatch. With a tolerance of 0, even 0.02 Hz counts.
  const std::vector<Case> cases{
      {60.00, 60.00, 0.5, false}, {60.32, 60.00, 0.5, true},  {60.29, 60.00, 0.5, false}, {60.0, 60.31, 0.5, true},
      {75.03, 60.00, 0.5, true},  {59.94, 60.00, 0.5, false}, {0, 60.0, 0.5, false},      {60.32, 60.00, 1.0, false},
      {60.32, 60.30, 0.0, true},  {75.03, 60.00, 25, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(measure::refreshMismatch(c.nominal, c.measured, c.tolerancePct), c.mismatch)
        << c.nominal << " " << c.measured << " " << c.tolerancePct;
  }
}

// A run that showed 299 frames at `measured` Hz, on a display's clock.
ModeTestResult ran(double nominal, std::optional<double> measured) {
  // Fields not set here keep their defaults, on which the tests rely: the display's clock, no
  // error, not emulated, a tolerance under which 20% is a mismatch, and no missed vblank allowed.
  ModeTestResult r;
  r.requested = "800x600";
  r.width = 800;
  r.height = 600;
  r.bitsPerPixel = 32;
  r.nominalHz = nominal;
  r.modeSetMs = 6.2;
  r.firstFrameMs = 21.4;
  r.restoreMs = 1.6;
  // The two warm-up frames on top of the 299 counted ones.
  r.pacing.frames = 301;
  r.pacing.countedFrames = 299;
  r.pacing.refreshHz = measured;
  // Set only together with the refresh, as pacingOf does.
  if (measured) r.pacing.refreshErrorHz = 0.012;
  r.pacing.intervalStdDevMs = 0.31;
  r.pacing.maxIntervalMs = 17.14;
  r.pacing.presentModes.flip = 301;
  r.desktopBack = true;
  r.endedBy = measure::EndedBy::Time;
  return r;
}

// Applies `change` last, so it can override whatever ran() set. The type is a template parameter
// so that each test can pass a short generic lambda.
template <class Change>
ModeTestResult ranWith(double nominal, std::optional<double> measured, Change change) {
  ModeTestResult r = ran(nominal, measured);
  change(r);
  return r;
}

// How the run ended, whether its refresh fits and whether too many vblanks were missed are judged
// separately, and passed() joins them. A run can therefore end Ok and still not pass, while a
// refresh that is not measurable does not count against it.
TEST(Verdict, ThreeFindingsAndTheirShareOfTheExitStatus) {
  struct Case {
    const char* what;
    ModeTestResult result;
    Outcome outcome;
    std::optional<RefreshCheck> check;
    RefreshNote note;
    bool passed;
  };
  // The rows with 75.03 against 60.0 share one difference of 20.03% and vary what is made of it: a
  // mismatch, allowed by a tolerance of 25, or not measurable because of the clock or the
  // emulation. The emulated row also has a compositor's clock, and its note must still name the
  // emulation. Parked, interrupted and failed runs do not pass, even with a perfect refresh. A
  // default result has no frames and so no refresh check at all.
  const std::vector<Case> cases{
      {"on the display's clock", ran(60.0, 60.01), Outcome::Ok, RefreshCheck::Ok, RefreshNote::None, true},
      {"off by 20%", ran(75.03, 60.0), Outcome::Ok, RefreshCheck::Mismatch, RefreshNote::None, false},
      {"off by 20%, 25% allowed", ranWith(75.03, 60.0, [](auto& r) { r.criteria.tolerancePct = 25; }), Outcome::Ok,
       RefreshCheck::Ok, RefreshNote::None, true},
      {"the server's timer", ranWith(75.03, 60.0, [](auto& r) { r.clock = dd::PresentClock::Software; }), Outcome::Ok,
       RefreshCheck::NotMeasurable, RefreshNote::SoftwareClock, true},
      {"emulated", ranWith(75.03, 60.0, [](auto& r) { r.emulated = true; r.clock = dd::PresentClock::Compositor; }),
       Outcome::Ok, RefreshCheck::NotMeasurable, RefreshNote::Emulated, true},
      {"no timing", ran(0, 60.0), Outcome::Ok, RefreshCheck::NotMeasurable, RefreshNote::NoTiming, true},
      {"too short", ran(60.0, std::nullopt), Outcome::Ok, RefreshCheck::NotMeasurable, RefreshNote::TooShort, true},
      {"60 missed, none allowed", ranWith(60.0, 60.0, [](auto& r) { r.pacing.missedVblanks = 60; }), Outcome::Ok,
       RefreshCheck::Ok, RefreshNote::None, false},
      {"60 missed, 100 allowed", ranWith(60.0, 60.0, [](auto& r) { r.pacing.missedVblanks = 60; r.criteria.maxMissed = 100; }),
       Outcome::Ok, RefreshCheck::Ok, RefreshNote::None, true},
      {"parked", ranWith(60.0, 60.0, [](auto& r) { r.parked = true; }), Outcome::Parked, RefreshCheck::Ok,
       RefreshNote::None, false},
      {"interrupted", ranWith(60.0, 60.0, [](auto& r) { r.interrupted = true; }), Outcome::Interrupted,
       RefreshCheck::Ok, RefreshNote::None, false},
      {"failed", ranWith(60.0, 60.0, [](auto& r) { r.error = "broken"; }), Outcome::Failed, RefreshCheck::Ok,
       RefreshNote::None, false},
      {"never shown", ModeTestResult{}, Outcome::Ok, std::nullopt, RefreshNote::None, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result.outcome(), c.outcome) << c.what;
    EXPECT_EQ(c.result.refreshCheck(), c.check) << c.what;
    EXPECT_EQ(c.result.refreshNote(), c.note) << c.what;
    EXPECT_EQ(c.result.passed(), c.passed) << c.what;
  }
}

TEST(ResultLine, SaysWhatTheRunMeasuredHowItEndedAndEachFinding) {
  // Also has a missed vblank, so its line must carry two findings after the "ok", and the singular
  // "1 vblank".
  ModeTestResult key = ranWith(60.0, 60.01, [](auto& r) {
    r.endedBy = measure::EndedBy::Key;
    r.emulated = true;
    r.pacing.missedVblanks = 1;
  });
  // Nothing was shown, so the line goes from the size straight to the failure. With no nominal
  // rate it names no Hz either.
  ModeTestResult refused;
  refused.width = 1024;
  refused.height = 768;
  refused.error = "SetDisplayMode/RandR: refused";
  // A desktop that did not come back has no restore time, so the line says "desktop not back" in
  // its place.
  ModeTestResult notBack = ranWith(60.0, 60.0, [](auto& r) {
    r.desktopBack = false;
    r.error = "the desktop's 1920x1080 did not come back";
  });
  // Without a refresh the line drops the "at … Hz" part but keeps the spread and the longest
  // interval. The finding counts the 12 frames after the warm-up, not the 14 shown.
  ModeTestResult short2 = ranWith(60.0, std::nullopt, [](auto& r) {
    r.pacing.frames = 14;
    r.pacing.countedFrames = 12;
  });
  ModeTestResult stopped = ranWith(60.0, 60.0, [](auto& r) {
    r.pacing.missedVblanks = 60;
    r.pacing.maxIntervalMs = 1017.0;
    // Copied, flipped, skipped and suboptimal frames, in that order. The line mentions just the
    // last two kinds, and those only when there are some.
    r.pacing.presentModes = {290, 0, 3, 8};
  });
  ModeTestResult lost = ranWith(60.0, 60.0, [](auto& r) {
    r.endedBy = measure::EndedBy::ConnectionLost;
    r.desktopBack = false;
    r.error = "the connection to the X server was lost";
  });
  // The whole line is compared, so rounding matters: 6.2 becomes 6 ms, 1.6 becomes 2 ms, 0.012
  // becomes 0.01 Hz and 17.14 becomes 17.1 ms. A finding follows the outcome after a semicolon,
  // while the reason of a parked or failed run follows a colon.
  const std::vector<std::pair<ModeTestResult, const char*>> cases{
      {ran(60.32, 60.3),
       "800x600 60.32 Hz: set in 6 ms, first frame 21 ms, 301 frames at 60.30 ± 0.01 Hz (σ 0.3 ms, longest 17.1 ms), "
       "0 vblanks missed, desktop back in 2 ms: ok"},
      {ran(75.03, 60.0),
       "800x600 75.03 Hz: set in 6 ms, first frame 21 ms, 301 frames at 60.00 ± 0.01 Hz (σ 0.3 ms, longest 17.1 ms), "
       "0 vblanks missed, desktop back in 2 ms: ok; refresh mismatch: measured 20.03% below nominal"},
      {ranWith(60.0, 60.0, [](auto& r) { r.clock = dd::PresentClock::Software; }),
       "800x600 60.00 Hz: set in 6 ms, first frame 21 ms, 301 frames at 60.00 ± 0.01 Hz (σ 0.3 ms, longest 17.1 ms), "
       "0 vblanks missed, desktop back in 2 ms: ok; refresh not measurable (software clock)"},
      {key,
       "800x600 60.00 Hz (emulated): set in 6 ms, first frame 21 ms, 301 frames at 60.01 ± 0.01 Hz (σ 0.3 ms, longest "
       "17.1 ms), 1 vblank missed, ended by a key, desktop back in 2 ms: ok; refresh not measurable (emulated mode); "
       "too many vblanks missed (1, 0 allowed)"},
      {short2,
       "800x600 60.00 Hz: set in 6 ms, first frame 21 ms, 14 frames (σ 0.3 ms, longest 17.1 ms), 0 vblanks missed, "
       "desktop back in 2 ms: ok; refresh not measurable (12 frames after the warm-up, 30 needed)"},
      {stopped,
       "800x600 60.00 Hz: set in 6 ms, first frame 21 ms, 301 frames at 60.00 ± 0.01 Hz (σ 0.3 ms, longest 1017.0 ms), "
       "60 vblanks missed, 3 presents skipped, 8 suboptimal copies, desktop back in 2 ms: ok; too many vblanks missed "
       "(60, 0 allowed)"},
      {ranWith(60.0, 60.0, [](auto& r) { r.interrupted = true; r.endedBy = measure::EndedBy::Signal; }),
       "800x600 60.00 Hz: set in 6 ms, first frame 21 ms, 301 frames at 60.00 ± 0.01 Hz (σ 0.3 ms, longest 17.1 ms), "
       "0 vblanks missed, ended by a signal, desktop back in 2 ms: interrupted"},
      {ranWith(60.0, 60.0, [](auto& r) { r.parked = true; }),
       "800x600 60.00 Hz: set in 6 ms, first frame 21 ms, 301 frames at 60.00 ± 0.01 Hz (σ 0.3 ms, longest 17.1 ms), "
       "0 vblanks missed, desktop back in 2 ms: parked: another program took the screen"},
      {refused, "1024x768: failed: SetDisplayMode/RandR: refused"},
      {notBack,
       "800x600 60.00 Hz: set in 6 ms, first frame 21 ms, 301 frames at 60.00 ± 0.01 Hz (σ 0.3 ms, longest 17.1 ms), "
       "0 vblanks missed, desktop not back: failed: the desktop's 1920x1080 did not come back"},
      {lost,
       "800x600 60.00 Hz: set in 6 ms, first frame 21 ms, 301 frames at 60.00 ± 0.01 Hz (σ 0.3 ms, longest 17.1 ms), "
       "0 vblanks missed, connection lost, desktop not back: failed: the connection to the X server was lost"},
  };
  // toStdString gives UTF-8, the form the ± and σ of the expected texts must have too.
  for (const auto& [result, line] : cases) EXPECT_EQ(measure::resultLine(result).toStdString(), line);
}

// A reader of the JSON can rely on each key being there: what a run did not measure is null, not
// left out.
TEST(ResultJson, HasEveryKeyInEveryTestWithNullWhereItDoesNotApply) {
  const QStringList keys{"requested",   "width",          "height",       "bitsPerPixel",  "nominalHz",
                         "result",      "error",          "clock",        "modeSetMs",     "firstFrameMs",
                         "frames",      "warmUpFrames",   "measuredHz",   "measuredHzError", "intervalStdDevMs",
                         "maxIntervalMs", "missedVblanks", "tooManyMissed", "refreshCheck", "refreshNote",
                         "presentModes", "restoreMs",     "desktopBack",  "emulated",      "endedBy",       "monitor"};
  // QJsonObject returns its keys sorted, so the list, written in a readable order, is sorted
  // before the comparison.
  QStringList sorted = keys;
  sorted.sort();
  ModeTestResult refused;
  refused.error = "refused";
  const ModeTestResult software = ranWith(75.03, 59.9876, [](auto& r) { r.clock = dd::PresentClock::Software; });
  const QJsonObject ok = measure::resultJson(ran(75.03, 59.9876));
  const QJsonObject failed = measure::resultJson(refused);
  const QJsonObject soft = measure::resultJson(software);
  for (const QJsonObject& o : {ok, failed, soft}) EXPECT_EQ(o.keys(), sorted);

  EXPECT_EQ(ok["result"].toString(), "ok");
  EXPECT_TRUE(ok["error"].isNull());
  // Rates are rounded to three decimals: 59.9876 becomes 59.988.
  EXPECT_EQ(ok["measuredHz"].toDouble(), 59.988);
  EXPECT_EQ(ok["measuredHzError"].toDouble(), 0.012);
  EXPECT_EQ(ok["maxIntervalMs"].toDouble(), 17.14);
  // 301 frames less the 299 counted.
  EXPECT_EQ(ok["warmUpFrames"].toInt(), 2);
  EXPECT_EQ(ok["clock"].toString(), "display");
  EXPECT_EQ(ok["refreshCheck"].toString(), "mismatch");
  EXPECT_TRUE(ok["refreshNote"].isNull());
  // A presentation mode that did not occur is written as 0, not left out.
  EXPECT_EQ(ok["presentModes"].toObject(), (QJsonObject{{"copy", 0}, {"flip", 301}, {"skip", 0}, {"suboptimalCopy", 0}}));
  EXPECT_EQ(ok["endedBy"].toString(), "time");
  EXPECT_FALSE(ok["tooManyMissed"].toBool());
  EXPECT_TRUE(ok["monitor"].isNull());
  ModeTestResult outside = ran(75.03, 75.03);
  outside.monitor = "out of range";
  EXPECT_EQ(measure::resultJson(outside)["monitor"].toString(), "out of range");

  EXPECT_EQ(soft["clock"].toString(), "software");
  EXPECT_EQ(soft["refreshCheck"].toString(), "not measurable");
  EXPECT_EQ(soft["refreshNote"].toString(), "software clock");
  // The measured rate is still given with a software clock; only the judgement on it is withheld.
  EXPECT_EQ(soft["measuredHz"].toDouble(), 59.988);

  EXPECT_EQ(failed["result"].toString(), "failed");
  EXPECT_EQ(failed["error"].toString(), "refused");
  // The counts are null as well: a 0 for missed vblanks would read as a good result from a run
  // that showed no frame.
  for (const char* unknown : {"nominalHz", "modeSetMs", "firstFrameMs", "measuredHz", "measuredHzError", "intervalStdDevMs",
                              "maxIntervalMs", "missedVblanks", "tooManyMissed", "refreshCheck", "refreshNote",
                              "presentModes", "restoreMs", "endedBy"}) {
    EXPECT_TRUE(failed[unknown].isNull()) << unknown;
  }
  // Fixes the exact spelling, "connectionLost" included, where the text line says "connection
  // lost".
  const std::vector<std::pair<measure::EndedBy, const char*>> ends{
      {measure::EndedBy::Time, "time"}, {measure::EndedBy::Key, "key"}, {measure::EndedBy::ConnectionLost, "connectionLost"}};
  for (const auto& [by, name] : ends) {
    ModeTestResult ended = ran(60.0, 60.0);
    ended.endedBy = by;
    EXPECT_EQ(measure::resultJson(ended)["endedBy"].toString(), name);
  }
}

TEST(ResultJson, TheDocumentHasItsSchemaVersionTheCriteriaAndTheSignal) {
  // A tolerance of 1.5% and at most 4 missed vblanks, which must reach the document's top level.
  const measure::Criteria criteria{1.5, 4};
  const QJsonObject doc = measure::testsJson(":9", "DP-1", {1920, 1080, 60}, criteria, {ran(60, 60)}, "INT");
  EXPECT_EQ(doc["schemaVersion"].toInt(), 1);
  EXPECT_EQ(doc["tolerancePct"].toDouble(), 1.5);
  EXPECT_EQ(doc["maxMissed"].toInt(), 4);
  EXPECT_EQ(doc["interruptedBy"].toString(), "INT");
  EXPECT_EQ(doc["tests"].toArray().size(), 1);
  // Left out, the signal is null, which tells a complete run from an interrupted one.
  EXPECT_TRUE(measure::testsJson(":9", "DP-1", {}, criteria, {})["interruptedBy"].isNull());
}

// The parser takes the list as a whole: one bad entry, even an empty one after a final comma,
// refuses everything.
TEST(ModeList, ReadsSizesRefreshesWithDecimalsAndAllAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<std::vector<measure::ModeRequest>> modes;  // nothing: refused
    bool all = false;
  };
  // A mode without a rate gets 0. "all" yields a flag and an empty list, since the sizes are not
  // known yet at this point, and it must stand alone. A rate needs digits on both sides of its
  // point, and the x is lower case.
  const std::vector<Case> cases{
      {"800x600", std::vector<measure::ModeRequest>{{"800x600", 800, 600, 0}}},
      {"800x600,1024x768@75",
       std::vector<measure::ModeRequest>{{"800x600", 800, 600, 0}, {"1024x768@75", 1024, 768, 75}}},
      {"1400x1050@74.76", std::vector<measure::ModeRequest>{{"1400x1050@74.76", 1400, 1050, 74.76}}},
      {"all", std::vector<measure::ModeRequest>{}, true},
      {"", std::nullopt},
      {"800x600,", std::nullopt},
      {"800X600", std::nullopt},
      {"800x600@", std::nullopt},
      {"800x600@0", std::nullopt},
      {"800x600@59.", std::nullopt},
      {"800x600@.5", std::nullopt},
      {"800x600@-60", std::nullopt},
      {"0x600", std::nullopt},
      {"all,800x600", std::nullopt},
      {" 800x600", std::nullopt},
      // A final newline (a list read from a file) is no part of a mode.
      {"800x600\n", std::nullopt},
      {"800x600@75\n", std::nullopt},
      {"800x600\n,1024x768", std::nullopt},
  };
  for (const Case& c : cases) {
    QString why;
    const std::optional<measure::ModeList> list = measure::parseModeList(c.text, why);
    ASSERT_EQ(list.has_value(), c.modes.has_value()) << c.text;
    if (!list) {
      // A refusal must come with a reason to show to the user.
      EXPECT_FALSE(why.isEmpty()) << c.text;
      continue;
    }
    EXPECT_EQ(list->all, c.all) << c.text;
    EXPECT_EQ(list->modes, *c.modes) << c.text;
  }
}

TEST(ModeList, AllIsEverySizeAtEachOfItsRatesAndARateMatchesWithinHalfAHertz) {
  // Entry 0 is a placeholder: the first real mode has index 1, and the indices in the results
  // count from there. `rates` runs parallel to this table, so it too begins with an empty entry.
  const std::vector<DisplayModeEntry> table{{}, {1024, 768, 32}, {1400, 1050, 32}, {640, 480, 32}, {320, 200, 32}};
  // 1024x768 twice at 60 Hz (two timings of one rate), a size with no timing at all.
  const std::vector<std::vector<double>> rates{{}, {60.004, 75.029, 60.0, 84.997}, {59.98, 74.76}, {59.94}, {0}};
  QString why;
  const auto all = measure::matchModes(*measure::parseModeList("all", why), table, rates, why);
  ASSERT_TRUE(all);
  std::vector<std::pair<QString, int>> got;
  for (const measure::MatchedRequest& m : *all) got.emplace_back(m.request.text, m.index);
  // The rates of 1024x768 come out sorted and, where they agree to two decimals, once: 60.004 and
  // 60.0 both give "@60". A size with a single rate, or with a rate of 0, is listed without one.
  EXPECT_EQ(got, (std::vector<std::pair<QString, int>>{{"1024x768@60", 1}, {"1024x768@75.03", 1}, {"1024x768@85", 1},
                                                       {"1400x1050@59.98", 2}, {"1400x1050@74.76", 2}, {"640x480", 3},
                                                       {"320x200", 4}}));
  // The request holds the rate itself, not a value read back from its text.
  EXPECT_DOUBLE_EQ((*all)[4].request.refreshHz, 74.76);
  // 640x480 has one rate, so none is asked for.
  EXPECT_EQ((*all)[5].request.refreshHz, 0);

  struct Case {
    const char* text;
    std::optional<double> rate;  // the rate asked of the driver; nothing: refused
    const char* why = "";
  };
  // A match replaces the rate asked for by the real one: 75 on 1400x1050 becomes 74.76, 0.24 Hz
  // away. At 640x480, 60.4 is 0.46 Hz from 59.94 and matches, 60.5 is 0.56 Hz away and does not. A
  // refusal lists the rates of that size, or the sizes when the size itself is unknown; a request
  // without a rate stays at 0.
  const std::vector<Case> cases{
      {"1024x768@75", 75.029},
      {"1400x1050@75", 74.76},
      {"1400x1050@74.76", 74.76},
      {"640x480@60.4", 59.94},
      {"640x480@60.5", std::nullopt, "no 640x480 mode at 60.5 Hz; its rates at 640x480 are 59.94 Hz"},
      {"640x480@1000", std::nullopt, "no 640x480 mode at 1000 Hz; its rates at 640x480 are 59.94 Hz"},
      {"1024x768@70", std::nullopt, "no 1024x768 mode at 70 Hz; its rates at 1024x768 are 60, 75.03, 85 Hz"},
      {"1024x768", 0},
      {"800x600", std::nullopt, "no 800x600 mode; its sizes are 1024x768, 1400x1050, 640x480, 320x200"},
  };
  for (const Case& c : cases) {
    // One string serves all cases, so the reason of an earlier refusal is removed first.
    why.clear();
    const auto matched = measure::matchModes(*measure::parseModeList(c.text, why), table, rates, why);
    ASSERT_EQ(matched.has_value(), c.rate.has_value()) << c.text;
    if (matched) {
      EXPECT_DOUBLE_EQ((*matched)[0].request.refreshHz, *c.rate) << c.text;
    } else {
      EXPECT_EQ(why.toStdString(), c.why) << c.text;
    }
  }
}

TEST(Progress, NamesTheModeOfHowManyAndTheTimeLeft) {
  // Seconds are rounded up, 72.2 to 1:13. Hours appear only when needed: 3725 s are 1:02:05.
  const std::vector<std::tuple<int, int, const char*, double, const char*>> cases{
      {1, 3, "1024x768", 15, "mode 1 of 3, 1024x768, 0:15 left"},
      {3, 25, "1024x768@75", 72.2, "mode 3 of 25, 1024x768@75, 1:13 left"},
      {25, 25, "640x480", 0, "mode 25 of 25, 640x480, 0:00 left"},
      {2, 2, "800x600", 3725, "mode 2 of 2, 800x600, 1:02:05 left"},
  };
  for (const auto& [index, count, mode, left, text] : cases) {
    EXPECT_EQ(measure::progressText(index, count, mode, left).toStdString(), text);
  }
  // Not a terminal: nothing is written, not even the clearing.
  measure::ProgressLine none(-1);
  EXPECT_FALSE(none.shown());
}

TEST(FrameFiles, ACsvRowPerFrameWithItsIntervalPresentModeAndWhetherItCounted) {
  ModeTestResult steadyRun = ran(60, 60);
  steadyRun.requested = "1024x768@60";
  const std::vector<FlipStamp> steadyStamps = afterWarmUp(steady(40, 16666.67));
  ModeTestResult stoppedRun = ran(60, 60);
  stoppedRun.requested = "800x600";
  std::vector<FlipStamp> stoppedStamps = afterWarmUp(steady(40, 16666.67));
  // Index 20 is the 19th steady frame. Moving it and the later ones by five refreshes, 83333 µs,
  // gives it the time 5300000 + 83333 = 5383333, MSC 1018 + 5 = 1023 and an interval of 100 ms.
  for (size_t i = 20; i < stoppedStamps.size(); ++i) {
    stoppedStamps[i].msc += 5;
    stoppedStamps[i].ust += 83333;
  }
  // The entries hold pointers, so the results and the stamps must outlive this list.
  const std::vector<measure::ModeFrames> modes{{&steadyRun, &steadyStamps}, {&stoppedRun, &stoppedStamps}};

  const QList<QByteArray> rows = measure::framesCsv(modes).split('\n');
  // The last row ends in a line feed too, so the split leaves one empty piece at the end.
  ASSERT_EQ(rows.size(), 1 + 42 + 42 + 1);  // the header, the rows, the last line end
  EXPECT_EQ(rows[0], "mode,frame,serial,ust_us,msc,interval_ms,present_mode,counted");
  // The first frame has none before it, so its interval is left empty, not 0.
  EXPECT_EQ(rows[1], "1024x768@60,1,1,4972000,997,,copy,warm-up");
  EXPECT_EQ(rows[2], "1024x768@60,2,2,4997000,999,25.000,flip,warm-up");
  // The first counted frame still shows its 3 ms since the warm-up frame, though that interval is
  // no part of the pacing figures.
  EXPECT_EQ(rows[3], "1024x768@60,3,3,5000000,1000,3.000,flip,counted");
  // Row 0 is the header and rows 1 to 42 belong to the first mode, so the second starts at 43 and
  // this is its 21st frame. Frame numbers and intervals start afresh with each mode.
  EXPECT_EQ(rows[43 + 20], "800x600,21,21,5383333,1023,100.000,flip,counted");
  EXPECT_TRUE(rows.back().isEmpty());

}

}  // namespace
