#include "db/respaldo_listado.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "models/utf8.hpp"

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

class Archivo {
 public:
  Archivo(std::ifstream& f, std::int64_t largo) : f_(f), largo_(largo) {}

  std::optional<std::uint32_t> u32() {
    std::array<char, 4> b;
    if (!f_.read(b.data(), 4)) return std::nullopt;
    pos_ += 4;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<std::uint8_t>(b[i])} << (8 * i);
    return v;
  }
  bool saltar(std::uint32_t n) {
    // Moving past the end is no failure by itself: the next read fails.
    pos_ += n;
    if (pos_ > largo_) return true;
    return static_cast<bool>(f_.seekg(n, std::ios::cur));
  }
  std::optional<Bytes> leer(std::int64_t n) {
    if (n < 0 || n > largo_ - pos_) return std::nullopt;
    Bytes b(static_cast<std::size_t>(n));
    if (!f_.read(reinterpret_cast<char*>(b.data()), n)) return std::nullopt;
    pos_ += n;
    return b;
  }
  std::int64_t posicion() const { return pos_; }
  std::int64_t largo() const { return largo_; }

 private:
  std::ifstream& f_;
  std::int64_t largo_;
  std::int64_t pos_ = 0;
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

}  // namespace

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
    std::string nombre = ruta.filename().native();
    if (!es_utf8_valido(nombre)) nombre.clear();

    std::ifstream f(ruta, std::ios::binary);
    if (!f) return std::unexpected(error_io(std::error_code(errno, std::system_category())));
    std::array<char, 8192> buffer;
    f.rdbuf()->pubsetbuf(buffer.data(), buffer.size());
    if (!f.seekg(0, std::ios::end)) return std::unexpected(error_io("no se pudo ir al final"));
    const std::int64_t largo = f.tellg();
    if (largo < 0 || !f.seekg(0, std::ios::beg)) {
      return std::unexpected(error_io("no se pudo volver al inicio"));
    }
    Archivo archivo(f, largo);
    auto meta = leer_trailer(archivo);
    if (meta) lista.push_back({std::move(nombre), std::move(*meta)});
  }
  if (ec) return std::unexpected(error_io(ec));
  std::stable_sort(lista.begin(), lista.end(), [](const ArchivoRespaldo& a, const ArchivoRespaldo& b) {
    return a.metadata.timestamp_unix > b.metadata.timestamp_unix;
  });
  return lista;
}

}  // namespace velmora
