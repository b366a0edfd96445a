// Escaping and cutting outside text for the program's one-line messages.
#include "main_window/message_line.h"

#include <unistd.h>

#include <string_view>
#include <utility>

#include "display_driver/display_hold.h"

namespace message {

namespace {

QString hex(char16_t value, int digits) { return QString::number(value, 16).rightJustified(digits, '0'); }

// How one character (one UTF-16 unit, or a surrogate pair) is shown.
QString shown(QStringView character) {
  const char16_t unit = character[0].unicode();
  if (character.size() == 2) return character.toString();
  switch (unit) {
    case u'\n': return QStringLiteral("\\n");
    case u'\t': return QStringLiteral("\\t");
    case u'\r': return QStringLiteral("\\r");
    default: break;
  }
  // U+DC80 to U+DCFF alone hold a byte of a file name that is not UTF-8.
  if (unit >= 0xDC80 && unit <= 0xDCFF) return "\\x" + hex(unit - 0xDC00, 2);
  if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0)) return "\\x" + hex(unit, 2);
  if (QChar::isSurrogate(unit) || unit == 0x2028 || unit == 0x2029) return "\\u{" + hex(unit, 4) + "}";
  return QString(QChar(unit));
}

}  // namespace

QString oneLine(QStringView text, qsizetype limit) {
  QString line;
  for (qsizetype i = 0; i < text.size();) {
    const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
    const QString piece = shown(text.mid(i, pair ? 2 : 1));
    if (line.size() + piece.size() > limit) return line + "...";
    line += piece;
    i += pair ? 2 : 1;
  }
  return line;
}

void say(const QString& line) {
  const QByteArray bytes = ("valdoro: " + line + '\n').toUtf8();
  dd::writeOutput(STDERR_FILENO, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

// Written at once, not kept for the end of a run: with the X server gone no grab or mode of ours is left
// that a waiting write could keep from the user, and the toolkit ends the program right after it.
void sayConnectionLost(const QString& line) {
  static bool said = false;
  if (std::exchange(said, true)) return;
  const QByteArray bytes = ("valdoro: " + line + '\n').toUtf8();
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t n = ::write(STDERR_FILENO, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n <= 0) return;
    done += n;
  }
}

}  // namespace message
