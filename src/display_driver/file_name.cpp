// The lossless way between a file name's bytes and a QString.
#include "display_driver/file_name.h"

namespace dd {

namespace {

// The length of the valid UTF-8 sequence at the start of `rest`, 0 when it starts with none.
qsizetype validSequence(QByteArrayView rest) {
  const auto byte = [&rest](qsizetype i) { return static_cast<uint8_t>(rest[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  const qsizetype length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || rest.size() < length) return 0;
  for (qsizetype i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  // The second byte's range rules out overlong forms, surrogates and code points above U+10FFFF.
  const uint8_t second = byte(1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second > 0x8F)) {
    return 0;
  }
  return length;
}

}  // namespace

QString fileNameFromBytes(QByteArrayView bytes) {
  QString name;
  while (!bytes.isEmpty()) {
    const qsizetype valid = validSequence(bytes);
    if (valid > 0) {
      name += QString::fromUtf8(bytes.first(valid));
      bytes = bytes.sliced(valid);
    } else {
      name += QChar(char16_t(0xDC00 + static_cast<uint8_t>(bytes[0])));
      bytes = bytes.sliced(1);
    }
  }
  return name;
}

QByteArray fileNameBytes(QStringView name) {
  QByteArray bytes;
  for (qsizetype i = 0; i < name.size();) {
    const char16_t unit = name[i].unicode();
    const bool pair = QChar::isHighSurrogate(unit) && i + 1 < name.size() && name[i + 1].isLowSurrogate();
    if (!pair && unit >= 0xDC80 && unit <= 0xDCFF) {
      bytes += static_cast<char>(unit - 0xDC00);
    } else {
      bytes += name.mid(i, pair ? 2 : 1).toUtf8();
    }
    i += pair ? 2 : 1;
  }
  return bytes;
}

}  // namespace dd
