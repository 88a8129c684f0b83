#include "fatal.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace kovra {

void fatal(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  // One write keeps the line whole when several threads fail at once; the
  // error stream is unbuffered, so nothing is lost to the abort.
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  std::abort();
}

}  // namespace kovra
