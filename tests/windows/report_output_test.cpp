// The report that --report prints and Copy puts on the clipboard, built from a main window filled by
// the scripted driver: its exact text, its JSON keys and figures, and the two ways to copy it.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>
#include <QLocale>
#include <QTest>

#include "main_window/capability_report.h"
#include "main_window/fatal_error.h"
#include "main_window/frmMain.h"
#include "main_window/monitor_report.h"
#include "main_window/report_output.h"
#include "support/scripted_driver.h"
#include "mode_tests/monitor_note.h"

namespace {

// Each test owns a scripted driver and a main window that uses it. The constructor sets the
// default script, a test may change it, and only then does fill() or Form_Load() make the window
// read it. A change to the script after that does not reach the entries already listed.
class ReportOutput : public ::testing::Test {
 protected:
  // The members are built before this body runs, so w already exists while the script is still
  // being filled. That works because the figures the tests look at are read later, in fill().
  ReportOutput() {
    // The same size twice: the report lists what the list lists, duplicates included, each with the
    // size's refresh rates.
    script->modes = {{640, 480, 8, 59.94}, {800, 600, 16, 60.3167}, {800, 600, 16, 75.0}, {1024, 768, 32, 70.0}};
    // Both bits have a "present" text of their own, so the hardware section shows a stretching
    // line and "No hardware support" while its other lCaps lines show the absent text.
    script->hardware.lCaps = dd::DDCAPS_NOHARDWARE | dd::DDCAPS_BLTSTRETCH;
    script->hardware.lCaps2 = dd::DDCAPS2_CANCALIBRATEGAMMA;
    // Above 2^53, where a double would lose the last digit.
    script->hardware.lVidMemTotal = 9007199254740993;
    // This is 2^33, which divides by 1024 without a remainder: 8388608.0Kb in the text.
    script->hardware.lVidMemFree = 8589934592;
    script->hardware.lNumFourCCCodes = 3;
    // Set for software only, so the wide-surface line differs between the two sections and a
    // mix-up of the records shows.
    script->software.lCaps2 = dd::DDCAPS2_WIDESURFACES;
    script->outputName = "HDMI-A-2";
    // The handler captures this fixture, so it must not stay installed after the fixture is gone;
    // the destructor takes it out.
    fatal::setHandler([this](const QString& message) { fatalMessages.push_back(message.toStdString()); });
  }
  // The body of a destructor runs before the members are destroyed, so no message can be pushed
  // into a dead fatalMessages.
  ~ReportOutput() override { fatal::setHandler(nullptr); }

  void fill() {
    w.GetDisplayModes();
    w.GetDDCaps();
  }

  // Declared before w, because w's factory reads it through this; members are destroyed in reverse
  // order, so the script also outlives the window.
  std::shared_ptr<scripted::Script> script = std::make_shared<scripted::Script>();
  // The factory looks up script when it is called, not when the window is built.
  frmMain w{[this] { return scripted::makeDirectX7(script); }};
  std::vector<std::string> fatalMessages;
};

TEST_F(ReportOutput, TextIsTheListEntriesAnEmptyLineAndTheReportLines) {
  fill();
  // The Kb figures are written with the system locale's decimal point, so a fixed "." would fail
  // on a machine that uses a comma.
  const QString dp = QLocale::system().decimalPoint();
  // The total is 2^53 + 1 bytes, and divided by 1024 that is 8796093022208.00098, shown with one
  // decimal as .0. The byte count beside it must still end in 3.
  const QString expected =
      "640x480 8bpp\n800x600 16bpp\n800x600 16bpp\n1024x768 32bpp\n"
      "\n"
      "GENERAL INFORMATION\n"
      "   total video memory 9007199254740993 bytes (8796093022208" + dp + "0Kb)\n"
      "   free video memory 8589934592 bytes (8388608" + dp + "0Kb)\n"
      "   There are 3 FourCC codes available\n"
      "\n"
      "HARDWARE CAPABILITIES\n"
      "   Supports gamma correction\n"
      "   The driver is not certified\n"
      "   No support for surfaces wider than the screen\n"
      "   No support for Alpha Blended Blit operations\n"
      "   No support for rotation Blit operations\n"
      "   No support for 3D acceleration\n"
      "   No support for asynchronous blitting\n"
      "   Support for stretching during Blit operations\n"
      "   No hardware support\n"
      "SOFTWARE CAPABILITIES\n"
      "   The device supports surfaces wider than the screen\n"
      "   No Software support for Alpha Blended Blit operations\n"
      "   No software support for rotation Blit operations\n"
      "   No software support for 3D acceleration\n"
      "   No software support for asynchronous blitting\n";
  EXPECT_EQ(report::reportText(w).toStdString(), expected.toStdString());
}

TEST_F(ReportOutput, TextWithoutModesStartsWithTheEmptyLine) {
  script->modes.clear();
  fill();
  const QStringList lines = report::reportText(w).split('\n');
  // Without modes the text holds 22 line ends, one for the empty line and 21 for the report, and
  // split() gives one part more than that. The assertion also guards the fixed indexes below.
  ASSERT_EQ(lines.size(), 1 + 21 + 1);  // the empty line, the report, and nothing after the last "\n"
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "GENERAL INFORMATION");
  EXPECT_EQ(lines[22], "");
}

TEST_F(ReportOutput, JsonHasEveryKeyWithTheWindowsFigures) {
  fill();
  const QJsonObject json = report::reportJson(w, ":7");
  // QJsonObject::keys() returns the keys sorted, so the expected list is alphabetical whatever
  // order the report inserts them in. Comparing the whole list also catches a key too many.
  EXPECT_EQ(json.keys(), (QStringList{"connector", "display", "fourccCount", "hardware", "modes", "monitor", "output",
                                      "software", "videoMemoryFreeBytes", "videoMemoryTotalBytes"}));
  EXPECT_EQ(json["display"].toString(), ":7");
  EXPECT_EQ(json["output"].toString(), "HDMI-A-2");
  EXPECT_EQ(json["fourccCount"].toInteger(), 3);

  const QJsonArray modes = json["modes"].toArray();
  // The loops below use the same index for the script's modes and the expected rates, so a wrong
  // count has to stop the test here.
  ASSERT_EQ(modes.size(), 4);
  for (qsizetype i = 0; i < modes.size(); ++i) {
    const scripted::Mode& mode = script->modes[static_cast<size_t>(i)];
    const QJsonObject entry = modes[i].toObject();
    EXPECT_EQ(entry.keys(), (QStringList{"bitsPerPixel", "height", "rates", "refreshRates", "width"}));
    EXPECT_EQ(entry["width"].toInteger(), mode.width) << "mode " << i;
    EXPECT_EQ(entry["height"].toInteger(), mode.height) << "mode " << i;
    EXPECT_EQ(entry["bitsPerPixel"].toInteger(), mode.bitsPerPixel) << "mode " << i;
  }
  // Rates are rounded to two decimals, 60.3167 to 60.32. Both 800x600 entries carry both rates of
  // the size, not just the one from their own script line.
  const std::vector<QJsonArray> rates{{59.94}, {60.32, 75.0}, {60.32, 75.0}, {70.0}};
  for (qsizetype i = 0; i < modes.size(); ++i) {
    EXPECT_EQ(modes[i].toObject()["refreshRates"].toArray(), rates[static_cast<size_t>(i)]) << "mode " << i;
  }

  // The printed document keeps every digit of a 64-bit figure, and reads back the same.
  const QByteArray printed = QJsonDocument(json).toJson(QJsonDocument::Compact);
  EXPECT_TRUE(printed.contains("\"videoMemoryTotalBytes\":9007199254740993")) << printed.toStdString();
  EXPECT_TRUE(printed.contains("\"videoMemoryFreeBytes\":8589934592")) << printed.toStdString();
  const QJsonObject reread = QJsonDocument::fromJson(printed).object();
  EXPECT_EQ(reread["videoMemoryTotalBytes"].toInteger(), 9007199254740993);

  EXPECT_EQ(json["hardware"].toObject().keys(),
            (QStringList{"acceleration3d", "alphaBlendedBlit", "asynchronousBlit", "certified", "gammaCorrection",
                         "noHardwareSupport", "rotationBlit", "stretchingBlit", "wideSurfaces"}));
  EXPECT_EQ(json["software"].toObject().keys(),
            (QStringList{"acceleration3d", "alphaBlendedBlit", "asynchronousBlit", "rotationBlit", "wideSurfaces"}));
  // The comparison is between JSON values, so a missing key fails even where false is expected;
  // toBool() would turn it into false.
  EXPECT_EQ(json["hardware"]["gammaCorrection"], true);
  // True means that the bit is set, and here the bit itself states a lack: the flag goes with the
  // text "No hardware support".
  EXPECT_EQ(json["hardware"]["noHardwareSupport"], true);
  EXPECT_EQ(json["hardware"]["certified"], false);
  EXPECT_EQ(json["software"]["wideSurfaces"], true);
  EXPECT_EQ(json["software"]["alphaBlendedBlit"], false);
}

// Each boolean is true exactly when its own line of the window shows the present text.
TEST_F(ReportOutput, EachJsonFlagFollowsItsLineInTheWindow) {
  const auto lines = report::capabilityLines();
  // Every capability gets a turn as the only bit set, and for each turn all the flags are checked,
  // so a flag tied to a neighbour's bit or to the other record is found.
  for (size_t i = 0; i < lines.size(); ++i) {
    const report::CapabilityLine& line = lines[i];
    // Entries without a record stand for no capability bit, so there is nothing to set or compare;
    // they still count in the index.
    if (line.record == report::Record::None) continue;
    SCOPED_TRACE(line.present);
    // A new script for each turn keeps the bits of earlier turns and of the fixture's constructor
    // out of this one.
    auto fresh = std::make_shared<scripted::Script>();
    dd::DDCAPS& caps = line.record == report::Record::Hardware ? fresh->hardware : fresh->software;
    (line.member == report::Member::Caps ? caps.lCaps : line.member == report::Member::Caps2 ? caps.lCaps2 : caps.lFXCaps) =
        line.bit;
    frmMain form{[fresh] { return scripted::makeDirectX7(fresh); }};
    form.GetDisplayModes();
    form.GetDDCaps();
    const QJsonObject json = report::reportJson(form, ":0");
    for (size_t j = 0; j < lines.size(); ++j) {
      if (lines[j].record == report::Record::None) continue;
      const char* group = lines[j].record == report::Record::Hardware ? "hardware" : "software";
      // Six rows come before the first capability: the general heading, its three figures, the
      // empty row and the hardware heading. So j = 0 is row 6, the gamma line. A row added above
      // would shift this offset.
      const bool shownPresent = form.lstHardware->item(static_cast<int>(6 + j))->text() == lines[j].present;
      EXPECT_EQ(json[group][lines[j].key].toBool(), shownPresent) << group << "." << lines[j].key;
      // Only the line whose bit was set may show its present text.
      EXPECT_EQ(shownPresent, j == i) << group << "." << lines[j].key;
    }
  }
}

TEST_F(ReportOutput, CtrlCOnTheCapabilityListCopiesTheReport) {
  w.Form_Load();
  w.activateWindow();
  // Keyboard focus takes effect only in the active window, so the test stops here if the window
  // does not become active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.lstHardware->setFocus();
  w.lstHardware->setCurrentRow(3);  // the list's own Ctrl+C would copy this one line
  // A known text first, so that a copy that does nothing cannot pass on what the clipboard held
  // before.
  QGuiApplication::clipboard()->setText("before");
  QTest::keyClick(w.lstHardware, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), report::reportText(w).toStdString());
  EXPECT_TRUE(fatalMessages.empty());
}

TEST_F(ReportOutput, TheListsContextMenuHasCopy) {
  fill();
  // With this policy Qt builds the context menu from the widget's own actions, so checking
  // actions() checks the menu without opening it.
  EXPECT_EQ(w.lstHardware->contextMenuPolicy(), Qt::ActionsContextMenu);
  const QList<QAction*> actions = w.lstHardware->actions();
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions[0]->text(), "Copy");
  QGuiApplication::clipboard()->setText("before");
  actions[0]->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), report::reportText(w).toStdString());
}

// The marks of each rate, in the JSON and in the verbose table, follow what the driver says of each mode.
TEST_F(ReportOutput, RatesCarryTheOutputsAndTheMonitorsMarks) {
  // The last mode has neither a preferred mark nor a word from the monitor, which must come out as
  // no mark in the table and null in the JSON.
  script->modes = {{800, 600, 16, 60.3167, true, "declared"}, {800, 600, 16, 75.0, false, "out of range"},
                   {640, 480, 16, 59.94}};
  // Equal to the second entry in size, depth and rate, so 75 Hz gets the current mark and 60.32 Hz
  // does not.
  script->current = {800, 600, 16, 75.0};
  fill();
  const QJsonArray modes = report::reportJson(w, ":0")["modes"].toArray();
  ASSERT_EQ(modes.size(), 3);  // the scripted list has an entry per mode, the table a line per size
  const QJsonArray rates = modes[0].toObject()["rates"].toArray();
  ASSERT_EQ(rates.size(), 2);
  EXPECT_EQ(rates[0].toObject(), (QJsonObject{{"refreshHz", 60.32}, {"current", false}, {"preferred", true},
                                              {"monitor", "declared"}}));
  EXPECT_EQ(rates[1].toObject(), (QJsonObject{{"refreshHz", 75.0}, {"current", true}, {"preferred", false},
                                              {"monitor", "out of range"}}));
  // isNull() is false for a missing key, so this also proves that "monitor" is there.
  EXPECT_TRUE(modes[2].toObject()["rates"].toArray()[0].toObject()["monitor"].isNull());

  const QString verbose = report::reportVerboseText(w);
  EXPECT_TRUE(verbose.startsWith(report::reportText(w)));
  // The verbose text repeats the plain report and then goes on; cutting off the report's length
  // leaves only the added sections.
  const QString table = verbose.mid(report::reportText(w).size());
  // The first empty line ends the mode table. Each mark keeps its own column, so 60.32 is followed
  // by a blank and "+", and 75.00 by "*", a blank and "!".
  EXPECT_EQ(table.section("\n\n", 0, 0).toStdString(),
            "\nMODES OF HDMI-A-2 (* shown now, + preferred, ! outside the monitor's limits)\n"
            "   800x600       60.32 +   75.00* !\n"
            "   640x480       59.94");
  EXPECT_TRUE(table.contains("MONITOR\n   Output: HDMI-A-2\n   No EDID")) << table.toStdString();
}

TEST_F(ReportOutput, TheMonitorSectionNamesWhatTheEdidSays) {
  // Filled by hand without a driver or window, as monitorLines() and monitorJson() need only this
  // record.
  dd::MonitorInfo info;
  info.connector = "HDMI";
  monitor::Edid& e = info.edid.emplace();
  e.manufacturerId = "AOC";
  e.productCode = 58710;
  e.serialNumber = 981920;
  e.name = "CT500G";
  e.week = 47;
  e.year = 2006;
  e.edidVersion = "1.3";
  e.widthCm = 28;
  e.heightCm = 21;
  // The rate is printed with two decimals, 85.0613 as 85.06, and the last two figures supply the
  // size in millimetres, 280 x 210.
  e.preferred = monitor::Timing{800, 600, 85.0613, 56.25, false, 280, 210};
  e.rangeLimits = monitor::RangeLimits{50, 120, 30, 54, 70};
  e.problems = {"block 0: bad checksum"};
  const QStringList lines = report::monitorLines("VGA-1", info);
  // What was left unset is expected as well: the serial text and the extensions each read "none".
  EXPECT_EQ(lines, (QStringList{"MONITOR", "   Output: VGA-1 (HDMI)", "   Name: CT500G", "   Manufacturer: AOC",
                                "   Product: 58710, serial number 981920, serial none", "   Made: week 47 of 2006",
                                "   EDID 1.3, analog input", "   Size: 28 cm x 21 cm (280 mm x 210 mm)",
                                "   Preferred mode: 800x600 85.06 Hz, 56.25 MHz",
                                "   Range limits: 50-120 Hz, 30-54 kHz, max 70 MHz", "   Extensions: none",
                                "   Problem: block 0: bad checksum"}));
  const QJsonObject json = report::monitorJson(info).toObject();
  EXPECT_EQ(json["manufacturer"].toString(), "AOC");  // the ID alone where hwdata has no name
  // A value the EDID does not give is null in the JSON, not zero.
  EXPECT_TRUE(json["gamma"].isNull());
  EXPECT_TRUE(json["modelYear"].isNull());
  EXPECT_EQ(json["year"].toInt(), 2006);
  EXPECT_EQ(json["widthMm"].toInt(), 280);
}

// --test's note is the word on the mode the run sets: the size's usual one, or the one nearest the rate asked.
TEST_F(ReportOutput, TheTestsNoteIsForTheModeTheRunSets) {
  script->modes = {{800, 600, 16, 60.3167, false, "in range"}, {800, 600, 16, 75.0, false, "out of range"}};
  // The vertical range of 50 to 70 Hz holds 60.3167 but not 75, in agreement with the words
  // scripted above.
  script->monitor.edid.emplace().rangeLimits = monitor::RangeLimits{50, 70, 30, 54, 70};
  const auto root = scripted::makeDirectX7(script);
  EXPECT_EQ(measure::monitorNote(*root, 800, 600, 0).word, "in range");
  EXPECT_EQ(measure::monitorNote(*root, 800, 600, 0).warning, "");
  // 80 Hz is not offered; 75 is 5 away and 60.3167 almost 20, so the note is about 75 Hz, and the
  // warning names that rate instead of the one asked for.
  const measure::MonitorNote fast = measure::monitorNote(*root, 800, 600, 80);
  EXPECT_EQ(fast.word, "out of range");
  EXPECT_EQ(fast.warning.toStdString(),
            "800x600 75.00 Hz: the monitor's limits are 50\u201370 Hz, 30\u201354 kHz, 70 MHz; it may show nothing: "
            "any key ends the test");
  EXPECT_EQ(measure::monitorNote(*root, 1024, 768, 0).word, "");  // a size the output lacks
}

}  // namespace
