// The main of the Qt test programs: a QApplication around GoogleTest, on the offscreen platform for the
// window tests and on xcb for the tests against an X server (VALDORO_QT_PLATFORM says which). Started
// again as the driver's mode watchdog, it is that instead.
#include <gtest/gtest.h>

#include <QApplication>

#include "display_driver/x11/run/watchdog_process.h"

#ifndef VALDORO_QT_PLATFORM
#define VALDORO_QT_PLATFORM "offscreen"
#endif

int main(int argc, char** argv) {
  if (x11::isWatchdogRole(argc, argv)) return x11::runModeWatchdog();
  ::testing::InitGoogleTest(&argc, argv);
  // Window tests never need a display, not even to list themselves; the driver's tests need the real one.
  qputenv("QT_QPA_PLATFORM", VALDORO_QT_PLATFORM);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
