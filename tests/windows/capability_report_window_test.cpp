// The capability report in the main window, with the scripted driver: when it is built, what it shows,
// and what a failing driver call leaves behind.
#include <gtest/gtest.h>

#include <algorithm>

#include <QComboBox>
#include <QListWidget>
#include <QLocale>

#include "main_window/capability_report.h"
#include "main_window/frmMain.h"
#include "support/scripted_driver.h"

namespace {

// Rows are copied in list order, so an index in the result is the row number in the window.
QStringList listLines(const QListWidget* list) {
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  return lines;
}

class CapabilityReportWindow : public ::testing::Test {
 protected:
  // The members are initialised before this body runs, so the window is built on a script that is
  // still empty; these figures take effect when a test makes the window call the driver.
  CapabilityReportWindow() {
    script->modes = {{640, 480, 8}, {800, 600, 16}, {1024, 768, 32}};
    script->hardware.lCaps = dd::DDCAPS_NOHARDWARE | dd::DDCAPS_BLTSTRETCH;
    script->hardware.lCaps2 = dd::DDCAPS2_CANCALIBRATEGAMMA;
    // Needs more than 32 bits: 8589934592 / 1024 = 8388608 Kb, which the report must show
    // unclipped.
    script->hardware.lVidMemTotal = 8589934592;
    script->hardware.lVidMemFree = 1536;
    script->hardware.lNumFourCCCodes = 3;
    script->software.lCaps2 = dd::DDCAPS2_WIDESURFACES;
  }

  // Declared before the window, whose factory reads it, and so destroyed after the window.
  std::shared_ptr<scripted::Script> script = std::make_shared<scripted::Script>();
  frmMain w{[this] { return scripted::makeDirectX7(script); }};
};

TEST_F(CapabilityReportWindow, ReportFollowsTheWholeModeListAndShowsTheDriversRecords) {
  // Start values that no list can have: if GetCaps is never called, the checks below fail.
  int modesListed = -1;
  int reportLinesBefore = -1;
  bool modeDriverReleased = false;
  // Takes its snapshot at the moment GetCaps is logged, which is after the mode list is done and
  // before the report adds a line.
  script->onCall = [&](const std::string& call) {
    if (call != "GetCaps") return;
    modesListed = w.cmbArray->count();
    reportLinesBefore = w.lstHardware->count();
    modeDriverReleased = !script->drivers.empty() && script->drivers.front().expired();
  };
  w.Form_Load();

  EXPECT_EQ(modesListed, 3);
  EXPECT_EQ(reportLinesBefore, 0);
  EXPECT_TRUE(modeDriverReleased) << "the mode catalogue's driver is still held when the report starts";
  const auto lastItem = std::find(script->calls.rbegin(), script->calls.rend(), "GetItem 3");
  ASSERT_NE(lastItem, script->calls.rend());
  // base() of the reverse iterator points just past the last "GetItem 3", so the slice holds every
  // call made after the mode list was read. An extra call to the driver there fails the
  // comparison.
  const std::vector<std::string> after(lastItem.base(), script->calls.end());
  EXPECT_EQ(after, (std::vector<std::string>{"DirectDrawCreate", "SetCooperativeLevel 8", "GetCaps"}));

  ASSERT_EQ(script->drivers.size(), 2u);
  EXPECT_TRUE(script->drivers[1].expired()) << "the report's driver outlives GetDDCaps";

  const QStringList shown = listLines(w.lstHardware);
  EXPECT_EQ(shown, report::reportLines(script->hardware, script->software, QLocale::system()));
  // Six lines of general information and the hardware heading, nine hardware lines, the software
  // heading and five software lines make 21; hardware starts at row 6, software at row 16.
  ASSERT_EQ(shown.size(), 21);
  EXPECT_EQ(shown[1], "   total video memory 8589934592 bytes (8388608" + QLocale::system().decimalPoint() + "0Kb)");
  EXPECT_EQ(shown[6], "   Supports gamma correction");
  EXPECT_EQ(shown[13], "   Support for stretching during Blit operations");
  EXPECT_EQ(shown[14], "   No hardware support");
  EXPECT_EQ(shown[16], "   The device supports surfaces wider than the screen");
}

TEST_F(CapabilityReportWindow, AFailingCallThrowsOutOfGetDDCapsAndAppendsNothing) {
  for (const char* step : {"DirectDrawCreate", "SetCooperativeLevel", "GetCaps"}) {
    SCOPED_TRACE(step);
    // The assignment replaces the whole map, so just one step fails in each round. The counts run
    // on from round to round, and 0 makes the failure independent of them.
    script->failOn = {{step, 0}};
    EXPECT_THROW(w.GetDDCaps(), dd::DirectDrawError);
    EXPECT_EQ(w.lstHardware->count(), 0);
    // The failing step must be the last call logged: nothing may be tried after it.
    EXPECT_EQ(script->calls.back(), std::string(step) + (std::string(step) == "SetCooperativeLevel" ? " 8" : ""));
  }
  // The first round fails before a driver is made, so the list holds those of the other two
  // rounds.
  for (const auto& driver : script->drivers) EXPECT_TRUE(driver.expired()) << "a failed report keeps its driver";
}

}  // namespace
