#include "db/respaldo_escritor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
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

// Buffered writes to a file descriptor, 1 MiB at a time, and the checksum of
// the bytes marked for it. The checksum of a full buffer is computed on a
// thread of its own while the buffer is written, so that an export costs about
// the larger of the two, not their sum; the next buffer fills meanwhile, and
// the buffers are hashed one after the other, in file order.
class Salida {
 public:
  explicit Salida(int fd) : fd_(fd) {
    for (Bloque& b : bloques_) b.datos.resize(kTamano);
  }
  ~Salida() { esperar_suma(); }
  Salida(const Salida&) = delete;
  Salida& operator=(const Salida&) = delete;

  // Bytes that go into the file only (length prefixes, the trailer).
  [[nodiscard]] Resultado<void> poner(std::span<const std::uint8_t> datos) {
    return copiar(datos, false);
  }
  [[nodiscard]] Resultado<void> poner_u32(std::uint32_t v) { return copiar(u32(v), false); }
  // Bytes that go into the file and into the checksum.
  [[nodiscard]] Resultado<void> poner_sumado(std::span<const std::uint8_t> datos) {
    return copiar(datos, true);
  }
  [[nodiscard]] Resultado<void> poner_sumado(std::string_view s) {
    return copiar(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), true);
  }
  [[nodiscard]] Resultado<void> poner_u32_sumado(std::uint32_t v) { return copiar(u32(v), true); }

  // Writes what is buffered; the checksum of everything marked so far is
  // complete once it returns.
  [[nodiscard]] Resultado<void> vaciar() {
    auto r = entregar();
    esperar_suma();
    return r;
  }
  // The checksum of every marked byte; call after vaciar.
  [[nodiscard]] std::string terminar_hex() { return suma_.terminar_hex(); }

 private:
  static constexpr std::size_t kTamano = std::size_t{1} << 20;

  struct Bloque {
    std::vector<std::uint8_t> datos;
    std::size_t usados = 0;
    std::vector<std::pair<std::size_t, std::size_t>> sumados;  // (start, length) in datos
  };

  static std::array<std::uint8_t, 4> u32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  }

  Resultado<void> copiar(std::span<const std::uint8_t> datos, bool sumado) {
    while (!datos.empty()) {
      Bloque& b = bloques_[actual_];
      const std::size_t n = std::min(datos.size(), b.datos.size() - b.usados);
      std::memcpy(b.datos.data() + b.usados, datos.data(), n);
      if (sumado) {
        if (!b.sumados.empty() && b.sumados.back().first + b.sumados.back().second == b.usados) {
          b.sumados.back().second += n;
        } else {
          b.sumados.emplace_back(b.usados, n);
        }
      }
      b.usados += n;
      datos = datos.subspan(n);
      if (b.usados == b.datos.size()) VELMORA_PROBAR(entregar());
    }
    return {};
  }

  // Hands the current buffer's checksum to the hashing thread, writes the
  // buffer, and moves to the other one.
  Resultado<void> entregar() {
    Bloque& b = bloques_[actual_];
    esperar_suma();  // the previous buffer's bytes go into the checksum first
    if (!b.sumados.empty()) {
      hilo_ = std::thread([this, &b] {
        for (auto [inicio, largo] : b.sumados) suma_.agregar(std::span(b.datos).subspan(inicio, largo));
      });
    }
    std::size_t hecho = 0;
    while (hecho < b.usados) {
      const ssize_t n = ::write(fd_, b.datos.data() + hecho, b.usados - hecho);
      if (n < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        esperar_suma();
        return std::unexpected(error_io(err));
      }
      hecho += static_cast<std::size_t>(n);
    }
    // The other buffer's checksum ended before this one's began.
    actual_ ^= 1;
    bloques_[actual_].usados = 0;
    bloques_[actual_].sumados.clear();
    return {};
  }

  void esperar_suma() {
    if (hilo_.joinable()) hilo_.join();
  }

  int fd_;
  Sha256Flujo suma_;
  std::array<Bloque, 2> bloques_;
  std::size_t actual_ = 0;
  std::thread hilo_;
};

std::expected<BackupMetadata, DbError> escribir_contenido(int fd,
                                                          const RecorridoArbolRespaldo& recorrido) {
  Salida salida(fd);
  const std::int64_t tiempo = ahora_unix();

  const Bytes header =
      codificar_backup_header(BackupHeader{1, tiempo, static_cast<std::uint32_t>(kNumArboles)});
  VELMORA_PROBAR(salida.poner_u32(largo_32(header.size())));
  VELMORA_PROBAR(salida.poner_sumado(header));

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
    VELMORA_PROBAR(salida.poner_u32(largo_32(nombre.size())));
    VELMORA_PROBAR(salida.poner_sumado(nombre));
    VELMORA_PROBAR(salida.poner_u32_sumado(largo_32(contadas)));
    std::uint64_t escritas = 0;
    const VisitaEntradaRespaldo escribir = [&](std::span<const std::uint8_t> clave,
                                               std::span<const std::uint8_t> valor)
        -> Resultado<void> {
      if (++escritas > contadas) return {};
      VELMORA_PROBAR(salida.poner_u32(largo_32(clave.size())));
      VELMORA_PROBAR(salida.poner_sumado(clave));
      VELMORA_PROBAR(salida.poner_u32(largo_32(valor.size())));
      return salida.poner_sumado(valor);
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
  VELMORA_PROBAR(salida.vaciar());
  meta.checksum_sha256 = salida.terminar_hex();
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
