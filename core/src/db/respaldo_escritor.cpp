#include "db/respaldo_escritor.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "db/arboles.hpp"
#include "db/errores_almacen.hpp"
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
// A section's entry count comes before its entries, in the file and in the
// checksum, and is known only once the tree has been walked: so that a tree
// is walked once, its section goes into the file with the count left open
// (`fijar_u32` sets it afterwards, in the buffer or in the file), and its
// part of the checksum is taken after the walk, by the summing worker, from
// the file just written (`sumar_seccion`), while the caller walks the next
// tree. Only a buffer with marked pieces (the header's) waits for that worker.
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
  [[nodiscard]] Resultado<void> poner(std::string_view s) {
    return copiar(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()), false);
  }
  [[nodiscard]] Resultado<void> poner_u32(std::uint32_t v) { return copiar(u32(v), false); }

  // The file offset of the next byte put.
  std::uint64_t posicion() const { return posicion_; }

  // Writes `v` over the 4 bytes put at file offset `en`: in the current
  // buffer, or (for the bytes of a buffer already handed over) by a write of
  // the writing worker after that buffer's.
  void fijar_u32(std::uint64_t en, std::uint32_t v) {
    const std::array<std::uint8_t, 4> bytes = u32(v);
    const std::uint64_t inicio = posicion_ - bloques_[actual_].usados;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (en + i >= inicio) {
        bloques_[actual_].datos[en + i - inicio] = bytes[i];
      } else {
        ultima_escritura_ = escritura_.encargar(nullptr, {}, [this, en, i, b = bytes[i]] {
          corregir(en + i, b);
        });
      }
    }
  }

  // The checksum's part of one section whose entries were put unmarked at
  // file offsets [desde, hasta): the name, the count as 4 bytes, then per
  // entry its key's and its value's bytes (not their lengths), read back
  // from the file once the writing worker has written them.
  void sumar_seccion(std::string_view nombre, std::uint32_t cuenta, std::uint64_t desde,
                     std::uint64_t hasta) {
    entregar();
    const std::uint64_t escrita = ultima_escritura_;
    ultima_suma_ = suma_.encargar_suma(
        [this, nombre = std::string(nombre), cuenta, desde, hasta, escrita](Sha256Flujo& suma) {
          escritura_.esperar(escrita);
          // After a failed write the export fails; nothing is left to sum.
          if (errno_escritura_.load(std::memory_order_relaxed) != 0) return;
          suma.agregar(nombre);
          suma.agregar_u32(cuenta);
          if (const int err = sumar_entradas(desde, hasta, suma); err != 0) {
            errno_escritura_.store(err, std::memory_order_relaxed);
          }
        });
  }
  // Bytes that go into the file and into the checksum.
  [[nodiscard]] Resultado<void> poner_sumado(std::span<const std::uint8_t> datos) {
    return copiar(datos, true);
  }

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
    posicion_ += datos.size();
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
    // A buffer without marked pieces needs nothing of the summing worker,
    // which may be busy reading a section back.
    b.suma = 0;
    if (!b.sumados.empty()) b.suma = ultima_suma_ = suma_.encargar(b.datos.get(), std::move(b.sumados));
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

  // On the writing worker: one byte of the file set again.
  void corregir(std::uint64_t en, std::uint8_t byte) {
    if (errno_escritura_.load(std::memory_order_relaxed) != 0) return;
    for (;;) {
      const ssize_t n = ::pwrite(fd_, &byte, 1, static_cast<off_t>(en));
      if (n == 1) return;
      if (n < 0 && errno == EINTR) continue;
      errno_escritura_.store(n < 0 ? errno : EIO, std::memory_order_relaxed);
      return;
    }
  }

  // On the summing worker: the key and value bytes of the entries written at
  // [desde, hasta), each after its 4-byte length, read back from the file
  // (from the system's page cache, where the writes just went). The error
  // number of a failed read, else 0.
  int sumar_entradas(std::uint64_t desde, std::uint64_t hasta, Sha256Flujo& suma) {
    if (!lectura_) lectura_ = std::make_unique_for_overwrite<std::uint8_t[]>(kTamano);
    std::array<std::uint8_t, 4> largo{};
    std::size_t en_largo = 0;  // bytes of the next length read so far
    std::uint64_t quedan = 0;  // bytes of the current key or value still to sum
    while (desde < hasta) {
      const auto pedir = static_cast<std::size_t>(std::min<std::uint64_t>(kTamano, hasta - desde));
      const ssize_t n = ::pread(fd_, lectura_.get(), pedir, static_cast<off_t>(desde));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return EIO;  // shorter than what was written
      desde += static_cast<std::uint64_t>(n);
      std::span<const std::uint8_t> d(lectura_.get(), static_cast<std::size_t>(n));
      while (!d.empty()) {
        if (quedan > 0) {
          const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(quedan, d.size()));
          suma.agregar(d.first(k));
          d = d.subspan(k);
          quedan -= k;
          continue;
        }
        const std::size_t k = std::min(largo.size() - en_largo, d.size());
        std::memcpy(largo.data() + en_largo, d.data(), k);
        en_largo += k;
        d = d.subspan(k);
        if (en_largo == largo.size()) {
          quedan = std::uint64_t{largo[0]} | std::uint64_t{largo[1]} << 8 |
                   std::uint64_t{largo[2]} << 16 | std::uint64_t{largo[3]} << 24;
          en_largo = 0;
        }
      }
    }
    return 0;
  }

  // The failure of a write done so far (read after waiting for its job).
  Resultado<void> error_escritura() const {
    if (const int err = errno_escritura_.load(std::memory_order_relaxed); err != 0) {
      return std::unexpected(error_de_sistema(err));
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
  std::uint64_t posicion_ = 0;    // bytes put so far
  std::unique_ptr<std::uint8_t[]> lectura_;  // summing worker only: a section read back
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
    // One walk: the count, which goes before the entries, is set once they
    // are all written, and the section enters the checksum after that.
    VELMORA_PROBAR(salida.poner_u32(largo_32(nombre.size())));
    VELMORA_PROBAR(salida.poner(nombre));
    const std::uint64_t en_cuenta = salida.posicion();
    VELMORA_PROBAR(salida.poner_u32(0));
    std::uint64_t contadas = 0;
    const VisitaEntradaRespaldo escribir = [&](std::span<const std::uint8_t> clave,
                                               std::span<const std::uint8_t> valor)
        -> Resultado<void> {
      ++contadas;
      VELMORA_PROBAR(salida.poner_u32(largo_32(clave.size())));
      VELMORA_PROBAR(salida.poner(clave));
      VELMORA_PROBAR(salida.poner_u32(largo_32(valor.size())));
      return salida.poner(valor);
    };
    VELMORA_PROBAR(recorrido(nombre, escribir));
    salida.fijar_u32(en_cuenta, largo_32(contadas));
    salida.sumar_seccion(nombre, largo_32(contadas), en_cuenta + 4, salida.posicion());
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
  // Each tree is asked for once, as the writer walks it.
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
    // Read as well: each section's checksum is taken from the file.
    fd = ::open(temporal.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || intento >= 100)) return std::unexpected(error_de_sistema(errno));
  }
  auto fracaso = [&](DbError e) -> std::expected<BackupMetadata, DbError> {
    if (fd >= 0) ::close(fd);
    ::unlink(temporal.c_str());
    return std::unexpected(std::move(e));
  };

  auto meta = escribir_contenido(fd, recorrido, llamadas);
  if (!meta) return fracaso(std::move(meta).error());
  if (const int err = sincronizar(fd); err != 0) return fracaso(error_de_sistema(err));
  const int cerrado = ::close(fd);
  fd = -1;
  if (cerrado != 0) return fracaso(error_de_sistema(errno));
  if (::rename(temporal.c_str(), ruta.c_str()) != 0) return fracaso(error_de_sistema(errno));

  // The rename is durable only once the folder that holds both names is.
  std::filesystem::path carpeta = std::filesystem::path(ruta).parent_path();
  if (carpeta.empty()) carpeta = ".";
  const int dfd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return std::unexpected(error_de_sistema(errno));
  const int err = sincronizar(dfd);
  ::close(dfd);
  if (err != 0) return std::unexpected(error_de_sistema(err));
  anotar_respaldo_escrito(ruta, *meta);
  return meta;
}

}  // namespace velmora
