/*
 * Flushes the message before aborting, because `abort` need not write out buffered streams.
 */
#include "models/fallo_interno.hpp"

#include <cstdio>
#include <cstdlib>

namespace velmora {

void fallo_interno(std::string_view mensaje) {
  std::fwrite(mensaje.data(), 1, mensaje.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace velmora
