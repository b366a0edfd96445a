// socketpair as it fails in a process out of descriptors, loaded with LD_PRELOAD so that a test sees what
// the program does without its sockets.
#include <sys/socket.h>

#include <cerrno>

extern "C" int socketpair(int /*domain*/, int /*type*/, int /*protocol*/, int* /*ends*/) {
  errno = EMFILE;
  return -1;
}
