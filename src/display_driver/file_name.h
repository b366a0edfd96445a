// File names in the interface's QString paths: Linux names are any bytes, not always UTF-8 (a folder named
// in Latin-1), and Qt's own conversion would turn such bytes into U+FFFD, naming another file.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace dd {

// Valid UTF-8 decodes as usual; any other byte b becomes the lone surrogate U+DC00 + b, which no decoded
// text holds, so that fileNameBytes gives the same bytes back.
QString fileNameFromBytes(QByteArrayView bytes);
QByteArray fileNameBytes(QStringView name);

}  // namespace dd
