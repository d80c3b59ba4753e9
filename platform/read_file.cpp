/*
 * Reads until end of file rather than trusting a reported size, so /proc files, which report zero,
 * work too.
 */
#include "platform/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace Platform {

bool ReadFileText(const std::string& path, std::string& text, size_t limit) {
  text.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // The text never exceeds limit, so this subtraction cannot wrap, while adding n to the size
    // could.
    if (static_cast<size_t>(n) > limit - text.size()) {
      ok = false;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!ok) text.clear();
  return ok;
}

}  // namespace Platform
