// The start's bounds: the toolkit's connection to the X display and everything up to the first window, the
// report or the first test mode, within one time limit, and one line with status 1 for every way that
// connection fails while the toolkit makes it.
#pragma once

#include <QString>

namespace toolkit_start {

// Before the toolkit starts: stderr is held (libxcb and Xlib write their reasons straight to it), the time
// limit is armed, and an abort or exit inside the toolkit's connection becomes one line naming
// `displayName` (quoted and escaped as the lines show it) with Xlib's or libxcb's reason.
void begin(const QString& displayName);

// While the start is not over, the toolkit's note that its connection broke (then it ends the program: Xlib
// would write two lines of its own first) is the program's one line, and ends it with status 1. Answers
// false for any other message, which the caller handles.
bool endOnBrokenConnection(const QString& toolkitMessage);

// After the toolkit's constructor, when it did not reach the display: the one line, with what was held.
void sayCannotOpen();

// After the toolkit's constructor, when it runs on the display: stderr is given back with what was written
// to it, an abort is a crash again; the time limit stays armed.
void connected();

// The start is over (the window shown, the report made, the first test run about to begin): the limit is
// disarmed, and a later SIGALRM is handled as TERM is (the program's handler puts a test mode back and ends).
void over();

}  // namespace toolkit_start
