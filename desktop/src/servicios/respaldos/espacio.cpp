/*
 * Asks the file system how much room a folder has and refuses a restore that needs more. The check
 * reads the free space through espacio_libre, so a living EspacioLibreFijo changes its verdict
 * too. That fixed answer is a single value for the whole process, with no lock around it.
 */
#include "servicios/respaldos/espacio.hpp"

#include <sys/statvfs.h>

#include <algorithm>

#include <fmt/format.h>

namespace velmora {

namespace {

std::optional<std::uint64_t>& fijado() {
  static std::optional<std::uint64_t> bytes;
  return bytes;
}

// Whole megabytes, rounded up, at least 1: what the owner reads.
std::uint64_t megas(std::uint64_t bytes) {
  constexpr std::uint64_t kMega = 1 << 20;
  // Adding kMega - 1 before dividing rounds up: 1,048,577 bytes read as 2.
  return bytes == 0 ? 0 : std::max<std::uint64_t>(1, (bytes + kMega - 1) / kMega);
}

}  // namespace

std::optional<std::uint64_t> espacio_libre(const std::filesystem::path& carpeta) {
  if (fijado()) return *fijado();
  struct statvfs st {};
  if (::statvfs(carpeta.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

std::uint64_t espacio_para_restaurar(std::uint64_t copia, std::uint64_t respaldo) {
  // A copy of 10 MB and a backup of 5 MB need 10 + 4 × 5 + 1 = 31 MB.
  return copia + kFactorLogRestauracion * respaldo + kMargenRestauracion;
}

std::expected<void, UIError> exigir_espacio_para_restaurar(
    const std::filesystem::path& carpeta_almacen, std::uint64_t copia, std::uint64_t respaldo) {
  const std::optional<std::uint64_t> libre = espacio_libre(carpeta_almacen);
  const std::uint64_t necesario = espacio_para_restaurar(copia, respaldo);
  if (!libre || *libre >= necesario) return {};
  // What is free is rounded down and the rest up, so the message does not promise room that is
  // missing: 12 MB needed with 10.5 free reads 12, 10 and 2.
  return std::unexpected(UIError(
      kMensajeEspacioRestaurar,
      fmt::format("Restaurar este respaldo necesita unos {} MB libres en el disco de la tienda "
                  "({}) y hay {} MB: faltan {} MB. No se cambió nada; libere espacio en ese disco "
                  "y vuelva a intentarlo.",
                  megas(necesario), carpeta_almacen.native(), *libre >> 20,
                  megas(necesario - *libre))));
}

// Keeps the answer in force before, so that nested ones work when destroyed in reverse order.
EspacioLibreFijo::EspacioLibreFijo(std::uint64_t bytes) : anterior_(fijado()) {
  fijado() = bytes;
}

EspacioLibreFijo::~EspacioLibreFijo() {
  fijado() = anterior_;
}

}  // namespace velmora
