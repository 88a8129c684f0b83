#include "db/respaldo_escritor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "db/arboles.hpp"
#include "db/sha256_flujo.hpp"
#include "models/propagar.hpp"
#include "models/tiempo_unix.hpp"

// Invariants: the checksum input is exactly the header bytes and, per
// section, the name, the entry count (4 bytes) and each key then value, in
// the order they are written; the length prefixes are never part of it. The
// target path is only ever replaced whole, by rename.

namespace velmora {

namespace {

template <class T>
using Resultado = std::expected<T, DbError>;

DbError error_io(int err) {
  return DbError::Io{std::error_code(err, std::system_category()).message()};
}

std::uint32_t largo_32(std::size_t n) {
  // A key or value of 4 GiB or more cannot come out of the engine.
  if (n > UINT32_MAX) fallo_interno("backup: un largo no cabe en 32 bits");
  return static_cast<std::uint32_t>(n);
}

// Buffered writes to a file descriptor, 1 MiB at a time (a backup is written
// at about the speed of a copy of it).
class Salida {
 public:
  explicit Salida(int fd) : fd_(fd), buf_(kTamano) {}

  [[nodiscard]] std::expected<void, DbError> poner(std::span<const std::uint8_t> datos) {
    while (!datos.empty()) {
      const std::size_t n = std::min(datos.size(), buf_.size() - usados_);
      std::memcpy(buf_.data() + usados_, datos.data(), n);
      usados_ += n;
      datos = datos.subspan(n);
      if (usados_ == buf_.size()) {
        auto r = vaciar();
        if (!r) return r;
      }
    }
    return {};
  }
  [[nodiscard]] std::expected<void, DbError> poner(std::string_view s) {
    return poner(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  }
  [[nodiscard]] std::expected<void, DbError> poner_u32(std::uint32_t v) {
    const std::array<std::uint8_t, 4> b{
        static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
        static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
    return poner(b);
  }

  [[nodiscard]] std::expected<void, DbError> vaciar() {
    std::size_t hecho = 0;
    while (hecho < usados_) {
      const ssize_t n = ::write(fd_, buf_.data() + hecho, usados_ - hecho);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(error_io(errno));
      }
      hecho += static_cast<std::size_t>(n);
    }
    usados_ = 0;
    return {};
  }

 private:
  static constexpr std::size_t kTamano = std::size_t{1} << 20;
  int fd_;
  std::vector<std::uint8_t> buf_;
  std::size_t usados_ = 0;
};

std::expected<BackupMetadata, DbError> escribir_contenido(int fd,
                                                          const RecorridoArbolRespaldo& recorrido) {
  Salida salida(fd);
  Sha256Flujo suma;
  const std::int64_t tiempo = ahora_unix();

  const Bytes header =
      codificar_backup_header(BackupHeader{1, tiempo, static_cast<std::uint32_t>(kNumArboles)});
  suma.agregar(header);
  VELMORA_PROBAR(salida.poner_u32(largo_32(header.size())));
  VELMORA_PROBAR(salida.poner(header));

  std::uint64_t total = 0;
  BackupMetadata meta{1, tiempo, {}, 0, {}};
  for (std::string_view nombre : kArboles) {
    // The count goes before the entries, and into the checksum before them.
    std::uint64_t contadas = 0;
    const VisitaEntradaRespaldo contar =
        [&](std::span<const std::uint8_t>, std::span<const std::uint8_t>) -> Resultado<void> {
      ++contadas;
      return {};
    };
    VELMORA_PROBAR(recorrido(nombre, contar));
    suma.agregar(nombre);
    VELMORA_PROBAR(salida.poner_u32(largo_32(nombre.size())));
    VELMORA_PROBAR(salida.poner(nombre));
    const std::uint32_t cuenta = largo_32(contadas);
    suma.agregar_u32(cuenta);
    VELMORA_PROBAR(salida.poner_u32(cuenta));
    std::uint64_t escritas = 0;
    const VisitaEntradaRespaldo escribir = [&](std::span<const std::uint8_t> clave,
                                               std::span<const std::uint8_t> valor)
        -> Resultado<void> {
      if (++escritas > contadas) return {};
      suma.agregar(clave);
      suma.agregar(valor);
      VELMORA_PROBAR(salida.poner_u32(largo_32(clave.size())));
      VELMORA_PROBAR(salida.poner(clave));
      VELMORA_PROBAR(salida.poner_u32(largo_32(valor.size())));
      return salida.poner(valor);
    };
    VELMORA_PROBAR(recorrido(nombre, escribir));
    if (escritas != contadas) {
      return std::unexpected(DbError::Almacenamiento{
          fmt::format("el árbol {} cambió mientras se exportaba", nombre)});
    }
    total += contadas;
    meta.arboles.emplace_back(nombre);
  }
  meta.total_registros = total;
  meta.checksum_sha256 = suma.terminar_hex();
  VELMORA_PROBAR(salida.poner(codificar_backup_metadata(meta)));
  VELMORA_PROBAR(salida.vaciar());
  return meta;
}

int sincronizar(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

std::expected<BackupMetadata, DbError> escribir_archivo_respaldo(const std::string& ruta,
                                                               const FuenteArbolRespaldo& fuente) {
  // Each tree is asked for once and its entries kept for the two walks.
  std::string pedido;
  std::vector<EntradaRespaldo> entradas;
  auto recorrido = [&](std::string_view arbol,
                       const VisitaEntradaRespaldo& visita) -> std::expected<void, DbError> {
    if (pedido != arbol) {
      VELMORA_LEER(leidas, fuente(arbol));
      entradas = std::move(leidas);
      pedido = arbol;
    }
    for (const EntradaRespaldo& e : entradas) VELMORA_PROBAR(visita(e.clave, e.valor));
    return {};
  };
  return escribir_archivo_respaldo(ruta, RecorridoArbolRespaldo(recorrido));
}

std::expected<BackupMetadata, DbError> escribir_archivo_respaldo(
    const std::string& ruta, const RecorridoArbolRespaldo& recorrido) {
  // A fresh name beside the target, never an existing file.
  std::string temporal;
  int fd = -1;
  for (unsigned intento = 0; fd < 0; ++intento) {
    temporal = fmt::format("{}.tmp-{}-{}", ruta, ::getpid(), intento);
    fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || intento >= 100)) return std::unexpected(error_io(errno));
  }
  auto fracaso = [&](DbError e) -> std::expected<BackupMetadata, DbError> {
    if (fd >= 0) ::close(fd);
    ::unlink(temporal.c_str());
    return std::unexpected(std::move(e));
  };

  auto meta = escribir_contenido(fd, recorrido);
  if (!meta) return fracaso(std::move(meta).error());
  if (const int err = sincronizar(fd); err != 0) return fracaso(error_io(err));
  const int cerrado = ::close(fd);
  fd = -1;
  if (cerrado != 0) return fracaso(error_io(errno));
  if (::rename(temporal.c_str(), ruta.c_str()) != 0) return fracaso(error_io(errno));

  // The rename is durable only once the folder that holds both names is.
  std::filesystem::path carpeta = std::filesystem::path(ruta).parent_path();
  if (carpeta.empty()) carpeta = ".";
  const int dfd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return std::unexpected(error_io(errno));
  const int err = sincronizar(dfd);
  ::close(dfd);
  if (err != 0) return std::unexpected(error_io(err));
  return meta;
}

}  // namespace velmora
