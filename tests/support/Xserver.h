// Whether an X server answers on $DISPLAY: a connection to its local
// socket succeeds. For tests and benchmarks that run the real backend only
// where there is a screen to show it on.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace testsupport {

inline bool XServerAnswers() {
  const char* display = std::getenv("DISPLAY");
  if (!display || display[0] != ':') return false;  // local servers only
  const std::string number(display + 1, std::strcspn(display + 1, "."));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::string path = "/tmp/.X11-unix/X" + number;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answered =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answered;
}

}  // namespace testsupport
