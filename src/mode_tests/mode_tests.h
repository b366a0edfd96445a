// valdoro --test: each requested mode gets the test run of the main window's button, on a main window that
// is never shown, and is measured; the results go to standard output as lines or as one JSON object.
#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

#include "main_window/frmMain.h"
#include "mode_tests/measurement.h"

namespace measure {

struct ModeTestOptions {
  QString modes;  // as --test has it
  double seconds = 5;
  bool json = false;
  QString display;  // for the JSON
  Criteria criteria;
  QString framesFile;  // --frames: a CSV row per frame; empty for none
  QString plotFile;    // --plot: the PNG of the frame intervals; empty for none
  int progressFd = -1;  // stderr, for the progress line while it is a terminal; -1 for none
  std::function<void()> beforeFirstRun;  // called once the mode list is read and matched, if set
};

// Runs the tests on a main window of its own, whose root object is a measuring one around `makeRealRoot`'s;
// `print` writes to standard output and answers 0 when it could. Returns the program's status: 0 when every
// mode ran, showed its refresh (or could not measure it) and missed no more vblanks than allowed, 1
// otherwise, 2 for a mode list that is wrong for this output, 128 + n after signal n (see stopModeTests).
int runModeTests(const ModeTestOptions& options, const frmMain::DirectXFactory& makeRealRoot,
                 const std::function<int(const QByteArray&)>& print);

// Asks the tests under way to stop as signal `number` asks: the mode under way ends as at its time and is
// reported interrupted, the finished ones are kept, and runModeTests returns 128 + `number`. False when no
// tests are under way, or a stop was asked already: the caller then ends the program itself.
bool stopModeTests(int number);

// Called as the toolkit ends the program on a connection the X server has closed: tests under way print
// their results so far, the mode being run as ended by the lost connection. Does nothing otherwise.
void toolkitConnectionLost();

}  // namespace measure
