// The program's one-line messages on stderr ("valdoro: ..."), and outside text (an option, DISPLAY, a file
// name, a library's reason) made fit to stand in one.
#pragma once

#include <QString>
#include <QStringView>

namespace message {

// `text` with every control character written out (\n, \t, \r, \xNN, \u{NNNN}), a file name's bytes that
// are not UTF-8 as \xNN (see display_driver/file_name.h), and cut after `limit` characters with "...".
QString oneLine(QStringView text, qsizetype limit = 200);

// Writes "valdoro: " + `line` + "\n" on stderr in one write, once a test run has given the display back (see
// dd::writeOutput).
void say(const QString& line);

// Says `line` about the connection to the X server having broken, unless one such line was said already: the
// test run that finds it broken and the toolkit that then ends the program would each say one.
void sayConnectionLost(const QString& line);

}  // namespace message
