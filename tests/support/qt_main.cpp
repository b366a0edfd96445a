// The main of the Qt test programs: a QApplication around GoogleTest, on the offscreen platform for the
// window tests and on xcb for the tests against an X server (VALDORO_QT_PLATFORM says which).
#include <gtest/gtest.h>

#include <QApplication>

#ifndef VALDORO_QT_PLATFORM
#define VALDORO_QT_PLATFORM "offscreen"
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Window tests never need a display, not even to list themselves; the driver's tests need the real one.
  qputenv("QT_QPA_PLATFORM", VALDORO_QT_PLATFORM);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
