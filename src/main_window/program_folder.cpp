// Finding the executable's folder from the kernel's link to it, and the test run's picture in it.
#include "main_window/program_folder.h"

#include <unistd.h>

#include <QByteArray>

#include "display_driver/file_name.h"

QString findProgramFolder() {
  QByteArray path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), static_cast<size_t>(path.size()));
  if (length <= 0 || length >= path.size()) return {};
  path.truncate(length);
  return dd::fileNameFromBytes(path.first(path.lastIndexOf('/')));
}

// Appended as it stands: a folder that already ends in "/" gives "//backdrop.bmp", which Linux reads the same.
QString backdropFile(const QString& folder) { return folder + "/backdrop.bmp"; }
