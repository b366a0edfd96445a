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
#include "main_window/report_output.h"
#include "support/scripted_driver.h"

namespace {

class ReportOutput : public ::testing::Test {
 protected:
  ReportOutput() {
    // The same size twice: the report lists what the list lists, duplicates included, each with the
    // size's refresh rates.
    script->modes = {{640, 480, 8, 59.94}, {800, 600, 16, 60.3167}, {800, 600, 16, 75.0}, {1024, 768, 32, 70.0}};
    script->hardware.lCaps = dd::DDCAPS_NOHARDWARE | dd::DDCAPS_BLTSTRETCH;
    script->hardware.lCaps2 = dd::DDCAPS2_CANCALIBRATEGAMMA;
    // Above 2^53, where a double would lose the last digit.
    script->hardware.lVidMemTotal = 9007199254740993;
    script->hardware.lVidMemFree = 8589934592;
    script->hardware.lNumFourCCCodes = 3;
    script->software.lCaps2 = dd::DDCAPS2_WIDESURFACES;
    script->outputName = "HDMI-A-2";
    fatal::setHandler([this](const QString& message) { fatalMessages.push_back(message.toStdString()); });
  }
  ~ReportOutput() override { fatal::setHandler(nullptr); }

  void fill() {
    w.GetDisplayModes();
    w.GetDDCaps();
  }

  std::shared_ptr<scripted::Script> script = std::make_shared<scripted::Script>();
  frmMain w{[this] { return scripted::makeDirectX7(script); }};
  std::vector<std::string> fatalMessages;
};

TEST_F(ReportOutput, TextIsTheListEntriesAnEmptyLineAndTheReportLines) {
  fill();
  const QString dp = QLocale::system().decimalPoint();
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
  ASSERT_EQ(lines.size(), 1 + 21 + 1);  // the empty line, the report, and nothing after the last "\n"
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "GENERAL INFORMATION");
  EXPECT_EQ(lines[22], "");
}

TEST_F(ReportOutput, JsonHasEveryKeyWithTheWindowsFigures) {
  fill();
  const QJsonObject json = report::reportJson(w, ":7");
  EXPECT_EQ(json.keys(), (QStringList{"display", "fourccCount", "hardware", "modes", "output", "software",
                                      "videoMemoryFreeBytes", "videoMemoryTotalBytes"}));
  EXPECT_EQ(json["display"].toString(), ":7");
  EXPECT_EQ(json["output"].toString(), "HDMI-A-2");
  EXPECT_EQ(json["fourccCount"].toInteger(), 3);

  const QJsonArray modes = json["modes"].toArray();
  ASSERT_EQ(modes.size(), 4);
  for (qsizetype i = 0; i < modes.size(); ++i) {
    const scripted::Mode& mode = script->modes[static_cast<size_t>(i)];
    const QJsonObject entry = modes[i].toObject();
    EXPECT_EQ(entry.keys(), (QStringList{"bitsPerPixel", "height", "refreshRates", "width"}));
    EXPECT_EQ(entry["width"].toInteger(), mode.width) << "mode " << i;
    EXPECT_EQ(entry["height"].toInteger(), mode.height) << "mode " << i;
    EXPECT_EQ(entry["bitsPerPixel"].toInteger(), mode.bitsPerPixel) << "mode " << i;
  }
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
  EXPECT_EQ(json["hardware"]["gammaCorrection"], true);
  EXPECT_EQ(json["hardware"]["noHardwareSupport"], true);
  EXPECT_EQ(json["hardware"]["certified"], false);
  EXPECT_EQ(json["software"]["wideSurfaces"], true);
  EXPECT_EQ(json["software"]["alphaBlendedBlit"], false);
}

// Each boolean is true exactly when its own line of the window shows the present text.
TEST_F(ReportOutput, EachJsonFlagFollowsItsLineInTheWindow) {
  const auto lines = report::capabilityLines();
  for (size_t i = 0; i < lines.size(); ++i) {
    const report::CapabilityLine& line = lines[i];
    if (line.record == report::Record::None) continue;
    SCOPED_TRACE(line.present);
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
      const bool shownPresent = form.lstHardware->item(static_cast<int>(6 + j))->text() == lines[j].present;
      EXPECT_EQ(json[group][lines[j].key].toBool(), shownPresent) << group << "." << lines[j].key;
      EXPECT_EQ(shownPresent, j == i) << group << "." << lines[j].key;
    }
  }
}

TEST_F(ReportOutput, CtrlCOnTheCapabilityListCopiesTheReport) {
  w.Form_Load();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.lstHardware->setFocus();
  w.lstHardware->setCurrentRow(3);  // the list's own Ctrl+C would copy this one line
  QGuiApplication::clipboard()->setText("before");
  QTest::keyClick(w.lstHardware, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), report::reportText(w).toStdString());
  EXPECT_TRUE(fatalMessages.empty());
}

TEST_F(ReportOutput, TheListsContextMenuHasCopy) {
  fill();
  EXPECT_EQ(w.lstHardware->contextMenuPolicy(), Qt::ActionsContextMenu);
  const QList<QAction*> actions = w.lstHardware->actions();
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions[0]->text(), "Copy");
  QGuiApplication::clipboard()->setText("before");
  actions[0]->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), report::reportText(w).toStdString());
}

}  // namespace
