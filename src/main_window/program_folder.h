// The folder of the running executable, and the test run's picture in it.
#pragma once

#include <QString>

// From /proc/self/exe as bytes (display_driver/file_name.h), whatever the locale and however the folder is
// named; empty when the kernel cannot say.
QString findProgramFolder();

// The test run's picture, "backdrop.bmp" in `folder`.
QString backdropFile(const QString& folder);
