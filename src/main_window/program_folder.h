// The folder of the running executable, where the test run's picture is.
#pragma once

#include <QString>

// From /proc/self/exe as bytes (display_driver/file_name.h), whatever the locale and however the folder is
// named; empty when the kernel cannot say.
QString findProgramFolder();
