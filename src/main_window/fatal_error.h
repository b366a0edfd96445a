// The way out when an error escapes an event handler: bring the display back, say what failed, end.
#pragma once

#include <exception>
#include <functional>

#include <QString>

namespace fatal {

// What an escaped error does; the default restores the display, shows a message box naming the
// error and ends the program with status 1. Tests put their own in its place.
using Handler = std::function<void(const QString& message)>;
void setHandler(Handler handler);

// The text that names an error: its DirectDraw code, when it has one, and its message.
QString describe(const std::exception& error);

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
