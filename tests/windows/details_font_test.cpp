// The mode details' label in the main window under one sans-serif font, given as the program's argument
// (fontconfig told to prefer it, in a folder of the test's own): its text as large as the note above it,
// every mode's details inside the label's box, the box where the layout puts it.
//   details_font_test FAMILY [GoogleTest options]
#include <gtest/gtest.h>

#include <cstdio>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QTemporaryDir>

#include "main_window/frmMain.h"
#include "support/scripted_driver.h"

namespace {

QString family;

// The dummy X server's modes, largest first, as the window lists them there.
std::vector<scripted::Mode> dummyModes() {
  std::vector<scripted::Mode> modes;
  for (auto [w, h] : {std::pair{1920, 1080}, {1680, 1050}, {1400, 1050}, {1600, 900}, {1280, 1024}, {1400, 900},
                      {1280, 960}, {1368, 768}, {1280, 800}, {1152, 864}, {1280, 720}, {1024, 768}, {1024, 576},
                      {832, 624}, {960, 540}, {800, 600}, {864, 486}, {640, 480}, {720, 405}, {720, 400},
                      {640, 400}, {640, 360}, {640, 350}}) {
    modes.push_back({w, h, 32});
  }
  return modes;
}

class DetailsFont : public ::testing::Test {
 protected:
  frmMain& loaded(std::vector<scripted::Mode> modes) {
    script->modes = std::move(modes);
    form = std::make_unique<frmMain>([this] { return scripted::makeDirectX7(script); });
    form->Form_Load();
    return *form;
  }

  // Whether every entry's details, shown, lie inside the label's box: the ink of each line, and the lines'
  // height (the last line break's empty line draws nothing).
  static void expectEveryEntryFits(frmMain& w) {
    const QRect box = w.lblinfo->contentsRect();
    const QFontMetrics metrics(w.lblinfo->font());
    for (int i = 0; i < w.cmbArray->count(); ++i) {
      w.cmbArray->setCurrentIndex(i);
      const QStringList lines = w.lblinfo->text().trimmed().split('\n');
      ASSERT_EQ(lines.size(), 4);
      for (const QString& line : lines) {
        const QRect ink = metrics.tightBoundingRect(line);
        ASSERT_LE(ink.right() + 1, box.width()) << line.toStdString();
      }
      ASSERT_LE(lines.size() * metrics.lineSpacing() - metrics.leading(), box.height());
    }
  }

  std::shared_ptr<scripted::Script> script = std::make_shared<scripted::Script>();
  std::unique_ptr<frmMain> form;
};

TEST_F(DetailsFont, TheDetailsAreAsLargeAsTheNoteAboveThemAndEachFitsItsBox) {
  frmMain& w = loaded(dummyModes());
  EXPECT_EQ(QFontInfo(w.lblinfo->font()).family(), family) << "the font asked for is not the one in use";
  EXPECT_EQ(w.lblinfo->font().pointSizeF(), w.lblmisc[0]->font().pointSizeF());
  EXPECT_EQ(QFontInfo(w.lblinfo->font()).pixelSize(), QFontInfo(w.lblmisc[0]->font()).pixelSize());
  const double pixelsPerTwip = w.logicalDpiY() / 1440.0;
  EXPECT_EQ(w.lblinfo->geometry(), QRect(qRound(180 * pixelsPerTwip), qRound(1440 * pixelsPerTwip),
                                         qRound(1875 * pixelsPerTwip), qRound(855 * pixelsPerTwip)));
  expectEveryEntryFits(w);
}

// A list of more modes than the label was fitted for has its font fitted again to the list's largest index.
TEST_F(DetailsFont, AListOfHundredsOfModesStillFitsItsDetails) {
  std::vector<scripted::Mode> modes;
  for (int i = 0; i < 1200; ++i) modes.push_back({8000 + i, 6000, 32});
  frmMain& w = loaded(modes);
  expectEveryEntryFits(w);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: details_font_test FAMILY\n");
    return 2;
  }
  family = QString::fromUtf8(argv[1]);
  QTemporaryDir folder;
  QFile config(folder.filePath("fonts.conf"));
  if (!folder.isValid() || !config.open(QIODevice::WriteOnly)) return 1;
  config.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                              "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                              "  <alias binding=\"strong\"><family>sans-serif</family><prefer><family>%1</family>"
                              "</prefer></alias>\n</fontconfig>\n")
                   .arg(family.toHtmlEscaped())
                   .toUtf8());
  config.close();
  qputenv("FONTCONFIG_FILE", QFile::encodeName(config.fileName()));
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (QFontInfo(QApplication::font()).family() != family) {
    std::printf("SKIP: the font %s is not installed (fontconfig gives %s)\n", argv[1],
                QFontInfo(QApplication::font()).family().toUtf8().constData());
    return 77;
  }
  return RUN_ALL_TESTS();
}
