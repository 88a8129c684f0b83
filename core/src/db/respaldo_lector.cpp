#include "db/respaldo_lector.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "db/arboles.hpp"
#include "db/errores_almacen.hpp"
#include "db/sha256_flujo.hpp"
#include "db/suma_en_hilo.hpp"
#include "db/valor_arbol.hpp"
#include "models/codificacion.hpp"
#include "models/propagar.hpp"
#include "models/utf8.hpp"

// Invariants: every length, count and the trailer size is compared with the
// bytes that remain (unsigned 64-bit, no overflow) before storage is reserved
// for it, so a file never makes the reader allocate more than its own length;
// the checksum input is fed exactly as the writer feeds it (header bytes, then
// per section the name, the entry count as 4 bytes and each key then value).
// Nothing here writes anywhere.

namespace velmora {

namespace {

template <class T>
using Resultado = std::expected<T, DbError>;

// The trailer of a sound file is a few hundred bytes; the listing passes over
// a file whose trailer is 1 MiB or longer, and the restore refuses it.
constexpr std::uint64_t kTrailerMaximo = (std::uint64_t{1} << 20) - 1;
// Framing bytes that every section and every entry take at least.
constexpr std::uint64_t kMinimoSeccion = 8;
constexpr std::uint64_t kMinimoEntrada = 8;

DbError fin_de_archivo() {
  return DbError::Io{std::string(kFinDeArchivo)};
}
// A file whose bytes read but do not form a sound backup: an invalid-data I/O
// failure inside the serialization kind.
DbError datos_invalidos(std::string_view texto) {
  return ErrorCodificacion{fmt::format("io error: {}", texto)};
}

// A trailer that does not decode. The decoder's own text for data that ends
// too soon names nothing ("io error: " for a text cut short), so that case is
// named here; any other fault keeps the decoder's words after the name.
DbError trailer_ilegible(const ErrorCodificacion& error) {
  if (error.texto == kTextoCortado || error.texto == kFinInesperado) {
    return datos_invalidos(kTrailerIncompleto);
  }
  return datos_invalidos(fmt::format("{}: {}", kTrailerIlegible, error.texto));
}

// The bytes of a backup already in memory, summed as they are read.
class EntradaMemoria {
 public:
  explicit EntradaMemoria(std::span<const std::uint8_t> datos) : datos_(datos) {}

  [[nodiscard]] std::uint64_t restantes() const { return datos_.size() - pos_; }

  // Copies the next bytes to `destino`; `sumado`: they enter the checksum.
  [[nodiscard]] Resultado<void> leer(std::span<std::uint8_t> destino, bool sumado) {
    VELMORA_LEER(v, vista(destino.size(), sumado, aparte_));
    if (!v.empty()) std::memcpy(destino.data(), v.data(), v.size());
    return {};
  }
  // The next `n` bytes in place (valid while `datos` is).
  [[nodiscard]] Resultado<std::span<const std::uint8_t>> vista(std::uint64_t n, bool sumado,
                                                             Bytes&) {
    if (n > restantes()) return std::unexpected(fin_de_archivo());
    const auto v = datos_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += v.size();
    if (sumado) suma_.agregar(v);
    return v;
  }
  [[nodiscard]] std::string terminar_hex() { return suma_.terminar_hex(); }

 private:
  std::span<const std::uint8_t> datos_;
  std::size_t pos_ = 0;
  Bytes aparte_;
  Sha256Flujo suma_;
};

// A backup file read through a ring of 1 MiB buffers up to the length it had
// when it was opened; a file that shrinks meanwhile ends early, one that grows
// is read only to that length. The summed pieces of a buffer are handed to a
// worker thread once the reading has moved past it, so the checksum is
// computed beside the reading and whatever the caller does with the entries.
class EntradaArchivo {
 public:
  EntradaArchivo(int fd, std::uint64_t largo) : fd_(fd), largo_(largo) {
    for (Bloque& b : bloques_) b.datos.resize(kTamano);
  }

  [[nodiscard]] std::uint64_t restantes() const { return largo_ - pos_; }

  [[nodiscard]] Resultado<void> leer(std::span<std::uint8_t> destino, bool sumado) {
    if (destino.size() > restantes()) return std::unexpected(fin_de_archivo());
    while (!destino.empty()) {
      if (inicio_ == bloques_[actual_].usados) VELMORA_PROBAR(avanzar());
      Bloque& b = bloques_[actual_];
      const std::size_t n = std::min(destino.size(), b.usados - inicio_);
      std::memcpy(destino.data(), b.datos.data() + inicio_, n);
      if (sumado) marcar(b, n);
      inicio_ += n;
      pos_ += n;
      destino = destino.subspan(n);
    }
    return {};
  }

  // The next `n` bytes: in place when they lie in one buffer (valid until
  // three more buffers have been read), otherwise copied into `aparte`.
  [[nodiscard]] Resultado<std::span<const std::uint8_t>> vista(std::uint64_t n, bool sumado,
                                                             Bytes& aparte) {
    if (n > restantes()) return std::unexpected(fin_de_archivo());
    if (inicio_ == bloques_[actual_].usados && n > 0) VELMORA_PROBAR(avanzar());
    Bloque& b = bloques_[actual_];
    if (n <= b.usados - inicio_) {
      const std::span<const std::uint8_t> v(b.datos.data() + inicio_, static_cast<std::size_t>(n));
      if (sumado) marcar(b, v.size());
      inicio_ += v.size();
      pos_ += v.size();
      return v;
    }
    aparte.resize(static_cast<std::size_t>(n));
    VELMORA_PROBAR(leer(aparte, sumado));
    return std::span<const std::uint8_t>(aparte);
  }

  // Every summed byte read so far goes in; then the digest.
  [[nodiscard]] std::string terminar_hex() {
    Bloque& b = bloques_[actual_];
    if (!b.sumados.empty()) b.trabajo = suma_.encargar(b.datos.data(), std::move(b.sumados));
    b.sumados = {};
    return suma_.terminar_hex();
  }

 private:
  static constexpr std::size_t kTamano = std::size_t{1} << 20;
  static constexpr std::size_t kBloques = 4;

  struct Bloque {
    std::vector<std::uint8_t> datos;
    std::size_t usados = 0;
    SumaEnHilo::Tramos sumados;  // (start, length) in datos
    std::uint64_t trabajo = 0;   // the job that last took it
  };

  // The `n` bytes from `inicio_` of the current buffer enter the checksum.
  void marcar(Bloque& b, std::size_t n) {
    if (n == 0) return;
    if (!b.sumados.empty() && b.sumados.back().first + b.sumados.back().second == inicio_) {
      b.sumados.back().second += n;
    } else {
      b.sumados.emplace_back(inicio_, n);
    }
  }

  // Hands the current buffer's summed pieces to the worker and reads the next
  // part of the file into the next buffer of the ring, once the worker is done
  // with what that buffer held.
  Resultado<void> avanzar() {
    Bloque& b = bloques_[actual_];
    if (!b.sumados.empty()) b.trabajo = suma_.encargar(b.datos.data(), std::move(b.sumados));
    b.sumados = {};
    actual_ = (actual_ + 1) % kBloques;
    Bloque& siguiente = bloques_[actual_];
    suma_.esperar(siguiente.trabajo);
    siguiente.usados = 0;
    inicio_ = 0;
    const std::uint64_t falta = largo_ - leidos_;
    const std::size_t pedir = static_cast<std::size_t>(std::min<std::uint64_t>(falta, kTamano));
    if (pedir == 0) return std::unexpected(fin_de_archivo());
    for (;;) {
      const ssize_t n = ::read(fd_, siguiente.datos.data(), pedir);
      if (n > 0) {
        siguiente.usados = static_cast<std::size_t>(n);
        leidos_ += siguiente.usados;
        return {};
      }
      if (n == 0) return std::unexpected(fin_de_archivo());
      if (errno != EINTR) return std::unexpected(error_de_sistema(errno));
    }
  }

  int fd_;
  std::uint64_t largo_;
  std::uint64_t pos_ = 0;     // bytes handed out
  std::uint64_t leidos_ = 0;  // bytes read from the file
  std::array<Bloque, kBloques> bloques_;
  std::size_t actual_ = 0;
  std::size_t inicio_ = 0;  // next byte of the current buffer
  SumaEnHilo suma_;         // last: its worker ends before the buffers go
};

template <class Entrada>
Resultado<std::uint32_t> leer_u32(Entrada& entrada, bool sumado = false) {
  std::array<std::uint8_t, 4> b{};
  VELMORA_PROBAR(entrada.leer(b, sumado));
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
         std::uint32_t{b[3]} << 24;
}

// `n` bytes, refused before anything is reserved when fewer remain.
template <class Entrada>
Resultado<Bytes> leer_bytes(Entrada& entrada, std::uint64_t n, bool sumado) {
  if (n > entrada.restantes()) return std::unexpected(fin_de_archivo());
  Bytes b(static_cast<std::size_t>(n));
  VELMORA_PROBAR(entrada.leer(b, sumado));
  return b;
}

// The same into a buffer used again for every entry.
template <class Entrada>
Resultado<void> leer_en(Entrada& entrada, std::uint64_t n, Bytes& b, bool sumado) {
  if (n > entrada.restantes()) return std::unexpected(fin_de_archivo());
  b.resize(static_cast<std::size_t>(n));
  return entrada.leer(b, sumado);
}

std::optional<Arbol> arbol_de_nombre(std::string_view nombre) {
  const auto it = std::find(kArboles.begin(), kArboles.end(), nombre);
  if (it == kArboles.end()) return std::nullopt;
  return static_cast<Arbol>(it - kArboles.begin());
}

template <class Entrada>
Resultado<ResumenRespaldo> leer_contenido(Entrada& entrada, DestinoRespaldo* destino,
                                          const OtraFormaProducto& otra_forma,
                                          ComprobacionValores comprobacion) {
  ResumenRespaldo resumen;

  // Header: its length may exceed 16; every one of its bytes enters the
  // checksum and the record is decoded from their start.
  VELMORA_LEER(largo_header, leer_u32(entrada));
  VELMORA_LEER(header, leer_bytes(entrada, largo_header, true));
  auto cabecera = decodificar_backup_header(header);
  if (!cabecera) return std::unexpected(DbError(std::move(cabecera).error()));
  if (cabecera->version != 1) {
    return std::unexpected(
        datos_invalidos(fmt::format("Versión de backup no soportada: {}", cabecera->version)));
  }
  resumen.cabecera = *cabecera;
  if (std::uint64_t{cabecera->cantidad_arboles} * kMinimoSeccion > entrada.restantes()) {
    return std::unexpected(fin_de_archivo());
  }

  // Sections: the fifteen trees, each once, in any order. A value that its
  // tree's decoder refuses is reported only after every other rule passed
  // (the first such value in file order).
  std::bitset<kNumArboles> vistos;
  std::vector<std::string> nombres;
  std::optional<DbError> valor_invalido;
  std::uint64_t total = 0;
  Bytes clave;
  Bytes aparte;  // a value that does not lie in one piece of the input
  for (std::uint32_t s = 0; s < cabecera->cantidad_arboles; ++s) {
    VELMORA_LEER(largo_nombre, leer_u32(entrada));
    VELMORA_LEER(nombre, leer_bytes(entrada, largo_nombre, true));
    const std::string_view texto(reinterpret_cast<const char*>(nombre.data()), nombre.size());
    if (!es_utf8_valido(texto))
      return std::unexpected(DbError::Io{std::string(kNombreArbolInvalido)});
    const std::optional<Arbol> arbol = arbol_de_nombre(texto);
    if (!arbol) {
      return std::unexpected(
          datos_invalidos(fmt::format("Árbol desconocido en el backup: {}", texto)));
    }
    if (vistos.test(static_cast<std::size_t>(*arbol))) {
      return std::unexpected(
          datos_invalidos(fmt::format("Árbol repetido en el backup: {}", texto)));
    }
    vistos.set(static_cast<std::size_t>(*arbol));
    nombres.emplace_back(texto);

    // The count enters the checksum as its 4 bytes, as they are in the file.
    VELMORA_LEER(cuenta, leer_u32(entrada, true));
    if (std::uint64_t{cuenta} * kMinimoEntrada > entrada.restantes()) {
      return std::unexpected(fin_de_archivo());
    }
    if (destino != nullptr) VELMORA_PROBAR(destino->seccion(*arbol, cuenta));
    for (std::uint32_t e = 0; e < cuenta; ++e) {
      VELMORA_LEER(largo_clave, leer_u32(entrada));
      VELMORA_PROBAR(leer_en(entrada, largo_clave, clave, true));
      VELMORA_LEER(largo_valor, leer_u32(entrada));
      VELMORA_LEER(valor, entrada.vista(largo_valor, true, aparte));
      // Every value must be a record of its tree, so that a restore never
      // stores bytes that the store's own readers would then refuse.
      if (comprobacion == ComprobacionValores::Todos && !valor_invalido) {
        auto r = comprobar_valor_arbol(*arbol, valor);
        if (!r && !(*arbol == Arbol::Productos && otra_forma && otra_forma(valor))) {
          valor_invalido = DbError(std::move(r).error());
        }
      }
      if (destino != nullptr) VELMORA_PROBAR(destino->entrada(clave, valor));
    }
    total += cuenta;
  }

  // Trailer: everything after the last section.
  const std::uint64_t largo_trailer = entrada.restantes();
  if (largo_trailer > kTrailerMaximo) {
    return std::unexpected(datos_invalidos("Metadatos de backup demasiado largos"));
  }
  VELMORA_LEER(trailer, leer_bytes(entrada, largo_trailer, false));
  auto metadata = decodificar_backup_metadata(trailer);
  if (!metadata) return std::unexpected(trailer_ilegible(metadata.error()));
  if (metadata->version != 1) {
    return std::unexpected(
        datos_invalidos(fmt::format("Versión de backup no soportada: {}", metadata->version)));
  }
  if (entrada.terminar_hex() != metadata->checksum_sha256) {
    return std::unexpected(DbError(ErrorCodificacion{std::string(kChecksumInvalido)}));
  }

  for (std::size_t i = 0; i < kNumArboles; ++i) {
    if (!vistos.test(i)) {
      return std::unexpected(
          datos_invalidos(fmt::format("Falta el árbol {} en el backup", kArboles[i])));
    }
  }
  bool coincide = metadata->total_registros == total && metadata->arboles.size() == nombres.size();
  for (std::size_t i = 0; coincide && i < nombres.size(); ++i) {
    coincide = metadata->arboles[i] == nombres[i];
  }
  if (!coincide) {
    return std::unexpected(datos_invalidos("Metadatos de backup no coinciden con sus secciones"));
  }
  if (valor_invalido) return std::unexpected(std::move(*valor_invalido));

  resumen.metadata = std::move(*metadata);
  return resumen;
}

// Keeps every section and entry: the whole content in memory.
class Coleccion final : public DestinoRespaldo {
 public:
  Resultado<void> seccion(Arbol arbol, std::uint32_t cuenta) override {
    secciones.push_back(SeccionRespaldo{std::string(nombre_arbol(arbol)), {}});
    secciones.back().entradas.reserve(cuenta);
    return {};
  }
  Resultado<void> entrada(std::span<const std::uint8_t> clave,
                          std::span<const std::uint8_t> valor) override {
    secciones.back().entradas.push_back(
        EntradaRespaldo{Bytes(clave.begin(), clave.end()), Bytes(valor.begin(), valor.end())});
    return {};
  }

  std::vector<SeccionRespaldo> secciones;
};

template <class Entrada>
Resultado<ContenidoRespaldo> leer_todo(Entrada& entrada, const OtraFormaProducto& otra_forma) {
  Coleccion coleccion;
  VELMORA_LEER(resumen, leer_contenido(entrada, &coleccion, otra_forma, ComprobacionValores::Todos));
  return ContenidoRespaldo{resumen.cabecera, std::move(coleccion.secciones),
                           std::move(resumen.metadata)};
}

// Closes the descriptor when the read ends, however it ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::expected<ContenidoRespaldo, DbError> leer_respaldo(std::span<const std::uint8_t> datos,
                                                    const OtraFormaProducto& otra_forma) {
  EntradaMemoria entrada(datos);
  return leer_todo(entrada, otra_forma);
}

namespace {

// Opens a backup file for reading and hands its descriptor and length to `leer`.
template <class F>
auto abrir_y_leer(const std::string& ruta, F&& leer) -> decltype(leer(0, std::uint64_t{})) {
  // A FIFO or a device is refused before it is opened (opening a FIFO for
  // reading waits for a writer); the open itself does not wait either, and the
  // descriptor is checked again in case the path changed in between.
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) return std::unexpected(error_de_sistema(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(DbError::Io{std::string(kNoEsArchivoRegular)});
  Descriptor fd(::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return std::unexpected(error_de_sistema(errno));
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(error_de_sistema(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(DbError::Io{std::string(kNoEsArchivoRegular)});

  const off_t largo = ::lseek(fd.get(), 0, SEEK_END);
  if (largo < 0) return std::unexpected(error_de_sistema(errno));
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) return std::unexpected(error_de_sistema(errno));
  // Read once, front to back.
  (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return leer(fd.get(), static_cast<std::uint64_t>(largo));
}

}  // namespace

std::expected<ContenidoRespaldo, DbError> leer_archivo_respaldo(const std::string& ruta,
                                                            const OtraFormaProducto& otra_forma) {
  return abrir_y_leer(ruta, [&](int fd, std::uint64_t largo) {
    EntradaArchivo entrada(fd, largo);
    return leer_todo(entrada, otra_forma);
  });
}

std::expected<ResumenRespaldo, DbError> recorrer_archivo_respaldo(
    const std::string& ruta, DestinoRespaldo* destino, ComprobacionValores comprobacion,
    const OtraFormaProducto& otra_forma) {
  return abrir_y_leer(ruta, [&](int fd, std::uint64_t largo) {
    EntradaArchivo entrada(fd, largo);
    return leer_contenido(entrada, destino, otra_forma, comprobacion);
  });
}

}  // namespace velmora
