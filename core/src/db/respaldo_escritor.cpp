#include "db/respaldo_escritor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "db/arboles.hpp"
#include "db/respaldo_listado.hpp"
#include "db/suma_en_hilo.hpp"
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

// Buffered writes to a file descriptor and the checksum of the bytes marked
// for it. A full buffer goes at once to two worker threads, one summing its
// marked pieces and one writing it (both only read it), while the caller
// fills the next of a ring of buffers; an export thus costs about the largest
// of reading the store, summing and writing, not their sum. Each worker takes
// the buffers in file order.
//
// The writes go through the page cache, as a copy of the file with the
// system's tools would: the device is asked to start on every 8 MiB written,
// so that the closing sync waits only for the last part. (Writing past the
// page cache by direct IO, one buffer at a time, gave the device less to
// work on at once: on the disks measured it took up to half again as long.)
class Salida {
 public:
  Salida(int fd, const LlamadasArchivoRespaldo& llamadas) : fd_(fd), llamadas_(llamadas) {}
  // Every buffer handed over is written (or skipped after a failure) first.
  ~Salida() { (void)vaciar(); }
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

  // The checksum of every byte marked so far, as 64 lowercase hex
  // characters; no byte marked after it. The current buffer stays with the
  // caller (its summed pieces handed over alone), and takes the bytes that
  // follow.
  [[nodiscard]] std::string terminar_hex() {
    Bloque& b = bloques_[actual_];
    if (!b.sumados.empty()) b.suma = suma_.encargar(b.datos.get(), std::move(b.sumados));
    b.sumados = {};
    return suma_.terminar_hex();
  }

  // Writes what is buffered.
  [[nodiscard]] Resultado<void> vaciar() {
    entregar();
    suma_.esperar(ultima_suma_);
    escritura_.esperar(ultima_escritura_);
    return error_escritura();
  }

 private:
  static constexpr std::size_t kTamano = std::size_t{1} << 20;
  static constexpr std::size_t kBloques = 4;
  static constexpr std::uint64_t kTramoDisco = std::uint64_t{8} << 20;

  struct Bloque {
    std::unique_ptr<std::uint8_t[]> datos = std::make_unique_for_overwrite<std::uint8_t[]>(kTamano);
    std::size_t usados = 0;
    SumaEnHilo::Tramos sumados;  // (start, length) in datos
    // The jobs that last took it, on each worker.
    std::uint64_t suma = 0;
    std::uint64_t escritura = 0;
  };

  static std::array<std::uint8_t, 4> u32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  }

  Resultado<void> copiar(std::span<const std::uint8_t> datos, bool sumado) {
    while (!datos.empty()) {
      Bloque& b = bloques_[actual_];
      const std::size_t n = std::min(datos.size(), kTamano - b.usados);
      std::memcpy(b.datos.get() + b.usados, datos.data(), n);
      if (sumado) {
        if (!b.sumados.empty() && b.sumados.back().first + b.sumados.back().second == b.usados) {
          b.sumados.back().second += n;
        } else {
          b.sumados.emplace_back(b.usados, n);
        }
      }
      b.usados += n;
      datos = datos.subspan(n);
      if (b.usados == kTamano) {
        entregar();
        VELMORA_PROBAR(error_escritura());
      }
    }
    return {};
  }

  // Hands the current buffer to both workers and moves to the next one of
  // the ring, once both are done with it.
  void entregar() {
    Bloque& b = bloques_[actual_];
    if (b.usados == 0) return;
    const std::size_t usados = b.usados;
    b.suma = ultima_suma_ = suma_.encargar(b.datos.get(), std::move(b.sumados));
    b.escritura = ultima_escritura_ =
        escritura_.encargar(b.datos.get(), {}, [this, datos = b.datos.get(), usados] {
          escribir(datos, usados);
        });
    actual_ = (actual_ + 1) % kBloques;
    Bloque& siguiente = bloques_[actual_];
    suma_.esperar(siguiente.suma);
    escritura_.esperar(siguiente.escritura);
    siguiente.usados = 0;
    siguiente.sumados = {};
  }

  // On the writing worker; after a failure the later buffers are not written.
  void escribir(const std::uint8_t* datos, std::size_t largo) {
    if (errno_escritura_.load(std::memory_order_relaxed) != 0) return;
    std::size_t hecho = 0;
    while (hecho < largo) {
      const ssize_t n = llamadas_.escribir(fd_, datos + hecho, largo - hecho);
      if (n < 0) {
        const int err = errno;
        if (err == EINTR) continue;
        errno_escritura_.store(err, std::memory_order_relaxed);
        return;
      }
      hecho += static_cast<std::size_t>(n);
    }
    escritos_ += largo;
    // A hint: the sync at the end is what makes the file durable, and
    // reports the failures.
    if (escritos_ - arrancados_ >= kTramoDisco) {
      (void)::sync_file_range(fd_, static_cast<off_t>(arrancados_),
                              static_cast<off_t>(escritos_ - arrancados_), SYNC_FILE_RANGE_WRITE);
      arrancados_ = escritos_;
    }
  }

  // The failure of a write done so far (read after waiting for its job).
  Resultado<void> error_escritura() const {
    if (const int err = errno_escritura_.load(std::memory_order_relaxed); err != 0) {
      return std::unexpected(error_io(err));
    }
    return {};
  }

  int fd_;
  const LlamadasArchivoRespaldo& llamadas_;
  std::array<Bloque, kBloques> bloques_;
  std::size_t actual_ = 0;
  std::uint64_t ultima_suma_ = 0;
  std::uint64_t ultima_escritura_ = 0;
  std::atomic<int> errno_escritura_{0};
  std::uint64_t escritos_ = 0;    // writing worker only: bytes written
  std::uint64_t arrancados_ = 0;  // writing worker only: bytes handed to the device
  // Last: their workers end before the buffers go. The writing worker sums
  // nothing (its jobs name no pieces); it only runs each job's write.
  SumaEnHilo suma_;
  SumaEnHilo escritura_;
};

std::expected<BackupMetadata, DbError> escribir_contenido(int fd,
                                                          const RecorridoArbolRespaldo& recorrido,
                                                          const LlamadasArchivoRespaldo& llamadas) {
  Salida salida(fd, llamadas);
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

const LlamadasArchivoRespaldo& llamadas_sistema_respaldo() {
  static constexpr LlamadasArchivoRespaldo llamadas{::write};
  return llamadas;
}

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
    const std::string& ruta, const RecorridoArbolRespaldo& recorrido,
    const LlamadasArchivoRespaldo& llamadas) {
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

  auto meta = escribir_contenido(fd, recorrido, llamadas);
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
  anotar_respaldo_escrito(ruta, *meta);
  return meta;
}

}  // namespace velmora
