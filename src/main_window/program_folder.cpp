// Finding the executable's folder from the kernel's link to it.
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
