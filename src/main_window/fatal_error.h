// The way out when an error escapes an event handler: bring the display back, say what failed, end.
#pragma once

#include <exception>
#include <functional>

#include <QString>

class QWidget;

namespace fatal {

// What an escaped error does; the default restores the display, shows a message box naming the
// error and ends the program with status 1. Tests put their own in its place.
using Handler = std::function<void(const QString& message)>;
void setHandler(Handler handler);

// The window a message belongs to (it opens over it), and what must be given back before it shows (a
// test run's keyboard grab, full-screen window and mode); errors while giving back are dropped, the first
// error is the one reported.
void setOwner(QWidget* owner, std::function<void()> giveBack);
// Forgets the owner if it is `owner` (a window going away).
void forgetOwner(const QWidget* owner);

// The text that names an error: its DirectDraw code, when it has one, and its message.
QString describe(const std::exception& error);

// Gives the screen back, restores every display mode, then hands the error's text to the handler.
void report(const std::exception& error);

// Runs an event handler; an error that escapes it takes the fatal path.
template <class F>
void guard(F&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    report(error);
  }
}

}  // namespace fatal
