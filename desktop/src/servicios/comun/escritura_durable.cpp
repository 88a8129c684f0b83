/*
 * Both loops repeat a system call that a signal interrupted; other failures end them, returned by
 * the write and dropped by the folder sync.
 */
#include "servicios/comun/escritura_durable.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace velmora {

int escribir_todo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Without this exit the loop would spin, since `bytes` would not shrink.
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

void sincronizar_carpeta(const std::filesystem::path& carpeta) {
  const int dfd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  while (::fsync(dfd) != 0 && errno == EINTR) {
  }
  ::close(dfd);
}

}  // namespace velmora
