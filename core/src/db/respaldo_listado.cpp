#include "db/respaldo_listado.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


// Invariant: every length read from a file is checked against the bytes that
// remain, in signed 64-bit arithmetic, before it is used; a damaged file never
// drives an allocation larger than its own length (and the trailer never more
// than 1 MiB).

namespace velmora {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kTrailerMaximo = (std::int64_t{1} << 20) - 1;
constexpr std::int64_t kHeaderMinimo = 16;

DbError error_io(const std::error_code& ec) {
  return DbError::Io{ec.message()};
}
DbError error_io(const std::string& texto) {
  return DbError::Io{texto};
}

// Why a file is not listed, or why the listing as a whole fails.
enum class Fallo { Omitir, Io };

// A backup file read forwards through a buffer of its own: a move over the
// keys and values that stays inside what the buffer holds costs no call of
// the system, so a walk over a file of many small entries reads it once, in
// large pieces, instead of once per move.
class Archivo {
 public:
  Archivo(int fd, std::int64_t largo) : fd_(fd), largo_(largo), buffer_(kBuffer) {}

  std::optional<std::uint32_t> u32() {
    std::array<std::uint8_t, 4> b;
    if (!tomar(b.data(), 4)) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{b[static_cast<std::size_t>(i)]} << (8 * i);
    return v;
  }
  bool saltar(std::uint32_t n) {
    // Moving past the end is no failure by itself: the next read fails.
    pos_ += n;
    if (pos_ > largo_) return true;
    const std::size_t quedan = hasta_ - desde_;
    if (n <= quedan) {
      desde_ += n;
      return true;
    }
    desde_ = hasta_ = 0;
    return ::lseek(fd_, static_cast<off_t>(pos_), SEEK_SET) == static_cast<off_t>(pos_);
  }
  std::optional<Bytes> leer(std::int64_t n) {
    if (n < 0 || n > largo_ - pos_) return std::nullopt;
    Bytes b(static_cast<std::size_t>(n));
    if (!tomar(b.data(), b.size())) return std::nullopt;
    return b;
  }
  std::int64_t posicion() const { return pos_; }
  std::int64_t largo() const { return largo_; }

 private:
  static constexpr std::size_t kBuffer = std::size_t{1} << 16;

  // The next `n` bytes into `destino`; false when the file ends first.
  bool tomar(std::uint8_t* destino, std::size_t n) {
    while (n > 0) {
      if (desde_ == hasta_) {
        const ssize_t leidos = ::read(fd_, buffer_.data(), buffer_.size());
        if (leidos < 0 && errno == EINTR) continue;
        if (leidos <= 0) return false;
        desde_ = 0;
        hasta_ = static_cast<std::size_t>(leidos);
      }
      const std::size_t parte = std::min(n, hasta_ - desde_);
      std::memcpy(destino, buffer_.data() + desde_, parte);
      desde_ += parte;
      destino += parte;
      n -= parte;
      pos_ += static_cast<std::int64_t>(parte);
    }
    return true;
  }

  int fd_;
  std::int64_t largo_;
  std::int64_t pos_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::size_t desde_ = 0;  // the unread part of buffer_
  std::size_t hasta_ = 0;
};

std::expected<BackupMetadata, Fallo> leer_trailer(Archivo& a) {
  const auto h = a.u32();
  if (!h || *h < kHeaderMinimo || std::int64_t{*h} > a.largo())
    return std::unexpected(Fallo::Omitir);
  const auto header_bytes = a.leer(*h);
  if (!header_bytes) return std::unexpected(Fallo::Omitir);
  const auto header = decodificar_backup_header(*header_bytes);
  if (!header) return std::unexpected(Fallo::Omitir);
  for (std::uint32_t s = 0; s < header->cantidad_arboles; ++s) {
    const auto nombre = a.u32();
    if (!nombre || !a.saltar(*nombre)) return std::unexpected(Fallo::Omitir);
    const auto cuenta = a.u32();
    if (!cuenta) return std::unexpected(Fallo::Omitir);
    for (std::uint32_t e = 0; e < *cuenta; ++e) {
      const auto clave = a.u32();
      if (!clave || !a.saltar(*clave)) return std::unexpected(Fallo::Omitir);
      const auto valor = a.u32();
      if (!valor || !a.saltar(*valor)) return std::unexpected(Fallo::Omitir);
    }
  }
  const std::int64_t resto = a.largo() - a.posicion();
  if (resto < 1 || resto > kTrailerMaximo) return std::unexpected(Fallo::Omitir);
  const auto cola = a.leer(resto);
  if (!cola) return std::unexpected(Fallo::Omitir);
  auto meta = decodificar_backup_metadata(*cola);
  if (!meta) return std::unexpected(Fallo::Omitir);
  return std::move(*meta);
}

// What each file read by a listing listed as (its trailer, or none when it
// was left out), under the identity the file had when it was read: device,
// inode, length and the times of its last change of content and of state. A
// file written, truncated, replaced or renamed over has another identity and
// is read again; a file unchanged lists as it did without being opened.
struct Identidad {
  dev_t dispositivo = 0;
  ino_t nodo = 0;
  off_t largo = 0;
  std::int64_t modificado_ns = 0;
  std::int64_t cambiado_ns = 0;

  friend bool operator==(const Identidad&, const Identidad&) = default;
};

Identidad identidad_de(const struct stat& st) {
  const auto ns = [](const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  return {st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

struct Leido {
  Identidad identidad;
  std::optional<BackupMetadata> metadata;
};

// At most this many files are remembered; beyond it the memory starts over.
constexpr std::size_t kLeidosMaximos = 4096;

std::mutex leidos_mutex;
std::unordered_map<std::string, Leido> leidos;
std::uint64_t archivos_recorridos = 0;

// The listing of `ruta` as it was when last read, when its identity is the
// same now.
std::optional<std::optional<BackupMetadata>> ya_leido(const fs::path& ruta) {
  struct stat st{};
  if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
  std::lock_guard lock(leidos_mutex);
  const auto it = leidos.find(ruta.native());
  if (it == leidos.end() || !(it->second.identidad == identidad_de(st))) return std::nullopt;
  return it->second.metadata;
}

// What `ruta`, of identity `st`, lists as. The caller holds `leidos_mutex`.
void guardar_leido(const std::string& ruta, const struct stat& st,
                   const std::optional<BackupMetadata>& metadata) {
  if (leidos.size() >= kLeidosMaximos) leidos.clear();
  leidos.insert_or_assign(ruta, Leido{identidad_de(st), metadata});
}

// Remembers what the file open as `fd` listed as. The identity is taken from
// the open file after its walk, so a change made meanwhile leaves an identity
// that the next look does not find.
void recordar(const fs::path& ruta, int fd, const std::optional<BackupMetadata>& metadata) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return;
  std::lock_guard lock(leidos_mutex);
  ++archivos_recorridos;
  guardar_leido(ruta.native(), st, metadata);
}

}  // namespace

void anotar_respaldo_escrito(const std::string& ruta, const BackupMetadata& metadata) {
  struct stat st{};
  if (::stat(ruta.c_str(), &st) != 0) return;
  std::lock_guard lock(leidos_mutex);
  guardar_leido(ruta, st, metadata);
}

std::uint64_t respaldos_recorridos() {
  std::lock_guard lock(leidos_mutex);
  return archivos_recorridos;
}

std::expected<std::vector<ArchivoRespaldo>, DbError> listar_archivos_backup(
    const std::string& carpeta) {
  std::error_code ec;
  fs::directory_iterator it(carpeta, ec);
  if (ec) return std::unexpected(error_io(ec));
  std::vector<ArchivoRespaldo> lista;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(error_io(ec));
    const fs::path& ruta = it->path();
    if (ruta.extension().native() != ".backup") continue;
    // Only regular files are backups: opening a FIFO would wait for a writer,
    // and a folder or device named so would fail the whole listing.
    std::error_code tipo;
    if (!it->is_regular_file(tipo)) continue;
    // The name's bytes as the folder holds them, UTF-8 or not: it must name
    // this file and no other (the commands show it escaped).
    std::string nombre = ruta.filename().native();

    // A file listed before, unchanged since, lists as it did.
    if (auto visto = ya_leido(ruta)) {
      if (*visto) lista.push_back({std::move(nombre), std::move(**visto)});
      continue;
    }
    const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(error_io(std::error_code(errno, std::system_category())));
    const off_t largo = ::lseek(fd, 0, SEEK_END);
    if (largo < 0) {
      ::close(fd);
      return std::unexpected(error_io("no se pudo ir al final"));
    }
    if (::lseek(fd, 0, SEEK_SET) != 0) {
      ::close(fd);
      return std::unexpected(error_io("no se pudo volver al inicio"));
    }
    Archivo archivo(fd, largo);
    auto meta = leer_trailer(archivo);
    std::optional<BackupMetadata> listado;
    if (meta) listado = std::move(*meta);
    recordar(ruta, fd, listado);
    ::close(fd);
    if (listado) lista.push_back({std::move(nombre), std::move(*listado)});
  }
  if (ec) return std::unexpected(error_io(ec));
  std::stable_sort(lista.begin(), lista.end(), [](const ArchivoRespaldo& a, const ArchivoRespaldo& b) {
    return a.metadata.timestamp_unix > b.metadata.timestamp_unix;
  });
  return lista;
}

}  // namespace velmora
