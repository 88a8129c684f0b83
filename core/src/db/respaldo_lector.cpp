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
#include <system_error>

#include <fmt/format.h>

#include "db/arboles.hpp"
#include "db/sha256_flujo.hpp"
#include "db/valor_arbol.hpp"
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

DbError error_io(int err) {
  return DbError::Io{std::error_code(err, std::system_category()).message()};
}
DbError fin_de_archivo() {
  return DbError::Io{std::string(kFinDeArchivo)};
}
// A file whose bytes read but do not form a sound backup: an invalid-data I/O
// failure inside the serialization kind.
DbError datos_invalidos(std::string_view texto) {
  return ErrorCodificacion{fmt::format("io error: {}", texto)};
}

// The bytes of a backup already in memory.
class EntradaMemoria {
 public:
  explicit EntradaMemoria(std::span<const std::uint8_t> datos) : datos_(datos) {}

  [[nodiscard]] std::uint64_t restantes() const { return datos_.size() - pos_; }

  [[nodiscard]] Resultado<void> leer(std::span<std::uint8_t> destino) {
    if (destino.size() > restantes()) return std::unexpected(fin_de_archivo());
    if (!destino.empty()) std::memcpy(destino.data(), datos_.data() + pos_, destino.size());
    pos_ += destino.size();
    return {};
  }

 private:
  std::span<const std::uint8_t> datos_;
  std::size_t pos_ = 0;
};

// A backup file read through an 8 KiB buffer up to the length it had when it
// was opened; a file that shrinks meanwhile ends early, one that grows is read
// only to that length.
class EntradaArchivo {
 public:
  EntradaArchivo(int fd, std::uint64_t largo) : fd_(fd), largo_(largo) {}

  [[nodiscard]] std::uint64_t restantes() const { return largo_ - pos_; }

  [[nodiscard]] Resultado<void> leer(std::span<std::uint8_t> destino) {
    if (destino.size() > restantes()) return std::unexpected(fin_de_archivo());
    while (!destino.empty()) {
      if (inicio_ == fin_) {
        // A large piece goes straight to its place; small ones through the buffer.
        if (destino.size() >= buf_.size()) {
          VELMORA_LEER(n, leer_fd(destino));
          destino = destino.subspan(n);
          pos_ += n;
          continue;
        }
        VELMORA_LEER(n, leer_fd(buf_));
        inicio_ = 0;
        fin_ = n;
      }
      const std::size_t n = std::min(destino.size(), fin_ - inicio_);
      std::memcpy(destino.data(), buf_.data() + inicio_, n);
      inicio_ += n;
      destino = destino.subspan(n);
      pos_ += n;
    }
    return {};
  }

 private:
  Resultado<std::size_t> leer_fd(std::span<std::uint8_t> destino) {
    for (;;) {
      const ssize_t n = ::read(fd_, destino.data(), destino.size());
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0) return std::unexpected(fin_de_archivo());
      if (errno != EINTR) return std::unexpected(error_io(errno));
    }
  }

  int fd_;
  std::uint64_t largo_;
  std::uint64_t pos_ = 0;
  std::array<std::uint8_t, 8192> buf_{};
  std::size_t inicio_ = 0;
  std::size_t fin_ = 0;
};

template <class Entrada>
Resultado<std::uint32_t> leer_u32(Entrada& entrada) {
  std::array<std::uint8_t, 4> b{};
  VELMORA_PROBAR(entrada.leer(b));
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
         std::uint32_t{b[3]} << 24;
}

// `n` bytes, refused before anything is reserved when fewer remain.
template <class Entrada>
Resultado<Bytes> leer_bytes(Entrada& entrada, std::uint64_t n) {
  if (n > entrada.restantes()) return std::unexpected(fin_de_archivo());
  Bytes b(static_cast<std::size_t>(n));
  VELMORA_PROBAR(entrada.leer(b));
  return b;
}

std::optional<Arbol> arbol_de_nombre(std::string_view nombre) {
  const auto it = std::find(kArboles.begin(), kArboles.end(), nombre);
  if (it == kArboles.end()) return std::nullopt;
  return static_cast<Arbol>(it - kArboles.begin());
}

template <class Entrada>
Resultado<ContenidoRespaldo> leer_contenido(Entrada& entrada, const OtraFormaProducto& otra_forma) {
  ContenidoRespaldo contenido;
  Sha256Flujo suma;

  // Header: its length may exceed 16; every one of its bytes enters the
  // checksum and the record is decoded from their start.
  VELMORA_LEER(largo_header, leer_u32(entrada));
  VELMORA_LEER(header, leer_bytes(entrada, largo_header));
  suma.agregar(header);
  auto cabecera = decodificar_backup_header(header);
  if (!cabecera) return std::unexpected(DbError(std::move(cabecera).error()));
  if (cabecera->version != 1) {
    return std::unexpected(
        datos_invalidos(fmt::format("Versión de backup no soportada: {}", cabecera->version)));
  }
  contenido.cabecera = *cabecera;
  if (std::uint64_t{cabecera->cantidad_arboles} * kMinimoSeccion > entrada.restantes()) {
    return std::unexpected(fin_de_archivo());
  }

  // Sections: the fifteen trees, each once, in any order.
  std::bitset<kNumArboles> vistos;
  std::vector<Arbol> arboles;
  std::uint64_t total = 0;
  for (std::uint32_t s = 0; s < cabecera->cantidad_arboles; ++s) {
    VELMORA_LEER(largo_nombre, leer_u32(entrada));
    VELMORA_LEER(nombre, leer_bytes(entrada, largo_nombre));
    suma.agregar(nombre);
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
    arboles.push_back(*arbol);

    VELMORA_LEER(cuenta, leer_u32(entrada));
    suma.agregar_u32(cuenta);
    if (std::uint64_t{cuenta} * kMinimoEntrada > entrada.restantes()) {
      return std::unexpected(fin_de_archivo());
    }
    SeccionRespaldo seccion{std::string(texto), {}};
    seccion.entradas.reserve(cuenta);
    for (std::uint32_t e = 0; e < cuenta; ++e) {
      VELMORA_LEER(largo_clave, leer_u32(entrada));
      VELMORA_LEER(clave, leer_bytes(entrada, largo_clave));
      VELMORA_LEER(largo_valor, leer_u32(entrada));
      VELMORA_LEER(valor, leer_bytes(entrada, largo_valor));
      suma.agregar(clave);
      suma.agregar(valor);
      seccion.entradas.push_back(EntradaRespaldo{std::move(clave), std::move(valor)});
    }
    total += cuenta;
    contenido.secciones.push_back(std::move(seccion));
  }

  // Trailer: everything after the last section.
  const std::uint64_t largo_trailer = entrada.restantes();
  if (largo_trailer > kTrailerMaximo) {
    return std::unexpected(datos_invalidos("Metadatos de backup demasiado largos"));
  }
  VELMORA_LEER(trailer, leer_bytes(entrada, largo_trailer));
  auto metadata = decodificar_backup_metadata(trailer);
  if (!metadata) return std::unexpected(DbError(std::move(metadata).error()));
  if (metadata->version != 1) {
    return std::unexpected(
        datos_invalidos(fmt::format("Versión de backup no soportada: {}", metadata->version)));
  }
  if (suma.terminar_hex() != metadata->checksum_sha256) {
    return std::unexpected(DbError(ErrorCodificacion{std::string(kChecksumInvalido)}));
  }

  for (std::size_t i = 0; i < kNumArboles; ++i) {
    if (!vistos.test(i)) {
      return std::unexpected(
          datos_invalidos(fmt::format("Falta el árbol {} en el backup", kArboles[i])));
    }
  }
  bool coincide =
      metadata->total_registros == total && metadata->arboles.size() == contenido.secciones.size();
  for (std::size_t i = 0; coincide && i < contenido.secciones.size(); ++i) {
    coincide = metadata->arboles[i] == contenido.secciones[i].nombre;
  }
  if (!coincide) {
    return std::unexpected(datos_invalidos("Metadatos de backup no coinciden con sus secciones"));
  }

  // Every value must be a record of its tree, so that a restore never stores
  // bytes that the store's own readers would then refuse.
  for (std::size_t s = 0; s < contenido.secciones.size(); ++s) {
    for (const EntradaRespaldo& e : contenido.secciones[s].entradas) {
      auto r = comprobar_valor_arbol(arboles[s], e.valor);
      if (!r && !(arboles[s] == Arbol::Productos && otra_forma && otra_forma(e.valor))) {
        return std::unexpected(DbError(std::move(r).error()));
      }
    }
  }

  contenido.metadata = std::move(*metadata);
  return contenido;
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
  return leer_contenido(entrada, otra_forma);
}

std::expected<ContenidoRespaldo, DbError> leer_archivo_respaldo(const std::string& ruta,
                                                            const OtraFormaProducto& otra_forma) {
  // A FIFO or a device is refused before it is opened (opening a FIFO for
  // reading waits for a writer); the open itself does not wait either, and the
  // descriptor is checked again in case the path changed in between.
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) return std::unexpected(error_io(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(DbError::Io{std::string(kNoEsArchivoRegular)});
  Descriptor fd(::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return std::unexpected(error_io(errno));
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(error_io(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(DbError::Io{std::string(kNoEsArchivoRegular)});

  const off_t largo = ::lseek(fd.get(), 0, SEEK_END);
  if (largo < 0) return std::unexpected(error_io(errno));
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) return std::unexpected(error_io(errno));
  EntradaArchivo entrada(fd.get(), static_cast<std::uint64_t>(largo));
  return leer_contenido(entrada, otra_forma);
}

}  // namespace velmora
