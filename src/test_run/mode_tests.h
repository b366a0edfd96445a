// valdoro --test: each requested mode gets the test run of the main window's button, on a main window that
// is never shown, and is measured; the results go to standard output as lines or as one JSON object.
#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

#include "main_window/frmMain.h"

namespace measure {

struct ModeTestOptions {
  QString modes;  // as --test has it
  double seconds = 5;
  bool json = false;
  QString display;  // for the JSON
};

// Runs the tests on `form`, whose root object is to be a measuring one (see makeModeTestForm); `print`
// writes to standard output and answers 0 when it could. Returns the program's status: 0 when every mode
// ran and the desktop came back, 1 when any failed, 2 for a mode list that is wrong for this output.
int runModeTests(const ModeTestOptions& options, const frmMain::DirectXFactory& makeRealRoot,
                 const std::function<int(const QByteArray&)>& print);

// Called as the toolkit ends the program on a connection the X server has closed: tests under way print
// their results so far, the mode being run as ended by the lost connection. Does nothing otherwise.
void toolkitConnectionLost();

}  // namespace measure
