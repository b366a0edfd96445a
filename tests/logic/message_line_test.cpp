// The one-line messages: outside text shown with its control characters escaped and cut when long, and the
// file names of any bytes that travel in a QString and come back as the same bytes.
#include <gtest/gtest.h>

#include <string>

#include <QString>

#include "display_driver/file_name.h"
#include "main_window/message_line.h"

namespace {

TEST(OneLine, ControlCharactersAreWrittenOutAndOtherTextStays) {
  const struct {
    QString text;
    const char* shown;
  } cases[] = {
      {"--foo\nbar", "--foo\\nbar"},
      {"a\tb\rc", "a\\tb\\rc"},
      {QString("x") + QChar(0) + QChar(0x1b) + "[31m" + QChar(0x7f), "x\\x00\\x1b[31m\\x7f"},
      {QString("c1") + QChar(0x85) + QChar(0x9b), "c1\\x85\\x9b"},
      {QString("line") + QChar(0x2028) + "separator", "line\\u{2028}separator"},
      {QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x80\x94"), "caf\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x80\x94"},
      {dd::fileNameFromBytes("/tmp/latin1_\xfc\xe9_dir"), "/tmp/latin1_\\xfc\\xe9_dir"},
      {QString(QChar(0xD800)) + "lone", "\\u{d800}lone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(message::oneLine(c.text).toStdString(), c.shown);
  }
}

TEST(OneLine, LongTextIsCutWholeEscapesFirst) {
  EXPECT_EQ(message::oneLine(QString(131072, 'x')).size(), 200 + 3);
  EXPECT_EQ(message::oneLine(QString(200, 'x')), QString(200, 'x'));
  // An escape is never cut in two.
  EXPECT_EQ(message::oneLine(QString(8, 'x') + "\n\n", 11), QString(8, 'x') + "\\n...");
}

TEST(FileName, AnyBytesComeBackAsTheyWere) {
  const std::string cases[] = {
      "/opt/valdoro",
      "/tmp/latin1_\xfc\xe9_dir",                // Latin-1
      "caf\xc3\xa9/\xf0\x9f\x98\x80",            // valid two- and four-byte UTF-8
      "over\xc0\xaflong",                        // an overlong "/"
      "surrogate\xed\xa0\x80",                   // a surrogate written in UTF-8
      "cut\xe2\x82",                             // a sequence cut short at the end
      "beyond\xf4\x90\x80\x80",                  // above U+10FFFF
      std::string("nul\0inside", 10),
      "\x80\xff\xfe",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    const QString name = dd::fileNameFromBytes(QByteArray::fromStdString(bytes));
    EXPECT_EQ(dd::fileNameBytes(name).toStdString(), bytes);
  }
  // Valid UTF-8 reads as Qt reads it.
  EXPECT_EQ(dd::fileNameFromBytes("caf\xc3\xa9/\xf0\x9f\x98\x80"), QString::fromUtf8("caf\xc3\xa9/\xf0\x9f\x98\x80"));
}

}  // namespace
