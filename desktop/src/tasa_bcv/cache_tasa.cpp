#include "tasa_bcv/cache_tasa.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "json/descripcion_dto.hpp"
#include "json/json_escritor.hpp"
#include "json/json_lector.hpp"
#include "json/json_valor.hpp"
#include "models/utf8.hpp"
#include "servicios/comun/escritura_durable.hpp"

namespace velmora {

namespace {

constexpr std::string_view kNombreRegistro = "struct CacheTasa";

// Every writer of the file in this process takes it, so two rate changes at
// the same moment (the hourly task and a manual rate) never interleave their
// bytes in the file.
std::mutex& mutex_escritura() {
  static std::mutex mutex;
  return mutex;
}

std::expected<std::int64_t, std::string> leer_i64(const JsonValor& valor) {
  if (valor.tipo() == JsonValor::Tipo::Numero && valor.es_entero()) {
    const std::string& literal = valor.como_texto();
    std::int64_t n = 0;
    auto [fin, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), n);
    if (ec == std::errc() && fin == literal.data() + literal.size()) return n;
  }
  return std::unexpected(error_tipo(valor, "i64"));
}

}  // namespace

std::filesystem::path ruta_cache_tasa(const std::filesystem::path& ruta_almacen) {
  std::filesystem::path ruta = ruta_almacen;
  ruta.replace_filename(kNombreCacheTasa);
  return ruta;
}

// The file's members in the order cache_tasa.md gives.
template <>
inline constexpr auto kDto<CacheTasa> = describir_dto<CacheTasa>(
    "CacheTasa", campo("valor", &CacheTasa::valor), campo("fecha_unix", &CacheTasa::fecha_unix),
    campo("fuente", &CacheTasa::fuente));

std::string serializar_cache_tasa(const CacheTasa& cache) {
  return texto_dto(cache);
}

namespace {

// Writes `texto` whole to `ruta` or fails with why. The caller holds the
// writers' mutex, so the temporary file's fixed name is never shared.
std::expected<void, std::string> reemplazar_archivo(const std::filesystem::path& ruta,
                                                    std::string_view texto) {
  std::filesystem::path temporal = ruta;
  temporal += ".tmp";
  const int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(fmt::format("no se pudo abrir {}", temporal.string()));
  bool escrito = escribir_todo(fd, texto) == 0;
  // The bytes reach the disk before the name points at them: after a crash
  // the file holds either the old record or the new one, never a torn one.
  escrito = escrito && ::fsync(fd) == 0;
  escrito = ::close(fd) == 0 && escrito;
  if (!escrito || ::rename(temporal.c_str(), ruta.c_str()) != 0) {
    ::unlink(temporal.c_str());
    return std::unexpected(fmt::format("no se pudo escribir {}", ruta.string()));
  }
  // The rename itself is made durable with the folder; a folder that cannot
  // be synced leaves the new file in place all the same.
  sincronizar_carpeta(ruta.has_parent_path() ? ruta.parent_path() : std::filesystem::path("."));
  return {};
}

}  // namespace

std::expected<void, std::string> guardar_cache_tasa(const std::filesystem::path& ruta,
                                                    const CacheTasa& cache) {
  const std::string texto = serializar_cache_tasa(cache);
  std::lock_guard guardia(mutex_escritura());
  return reemplazar_archivo(ruta, texto);
}

std::expected<void, std::string> guardar_cache_tasa_vigente(const ServicioTasa& servicio) {
  if (servicio.ruta_cache().empty()) return {};
  // The rate is read while the writers' mutex is held, so of two writers the
  // one that writes last also read last: the file ends with the rate that is
  // current, whatever order the writers' swaps and writes interleave in.
  std::lock_guard guardia(mutex_escritura());
  const std::optional<TasaActual> vigente = servicio.tasa_vigente();
  if (!vigente) return {};
  return reemplazar_archivo(servicio.ruta_cache(),
                            serializar_cache_tasa(CacheTasa{vigente->valor, vigente->fecha_unix,
                                                            vigente->fuente}));
}

std::expected<CacheTasa, std::string> leer_cache_tasa_json(std::string_view texto) {
  if (auto fallo = buscar_fallo_utf8(texto)) return std::unexpected(describir_fallo_utf8(*fallo));
  auto leido = leer_json(texto);
  if (!leido) return std::unexpected(std::move(leido.error()));
  const JsonValor& raiz = *leido;
  if (raiz.tipo() != JsonValor::Tipo::Objeto) {
    return std::unexpected(error_tipo(raiz, kNombreRegistro));
  }
  std::optional<Decimal> valor;
  std::optional<std::int64_t> fecha;
  std::optional<std::string> fuente;
  for (const MiembroJson& m : raiz.miembros()) {
    std::expected<void, std::string> r;
    if (m.clave == "valor") {
      if (valor) return std::unexpected(error_campo_duplicado("valor"));
      r = guardar(leer_decimal_json(m.valor), valor);
    } else if (m.clave == "fecha_unix") {
      if (fecha) return std::unexpected(error_campo_duplicado("fecha_unix"));
      r = guardar(leer_i64(m.valor), fecha);
    } else if (m.clave == "fuente") {
      if (fuente) return std::unexpected(error_campo_duplicado("fuente"));
      r = guardar(leer_texto(m.valor), fuente);
    }
    if (!r) return std::unexpected(std::move(r.error()));
  }
  if (!valor) return std::unexpected(error_campo_faltante("valor"));
  if (!fecha) return std::unexpected(error_campo_faltante("fecha_unix"));
  if (!fuente) return std::unexpected(error_campo_faltante("fuente"));
  return CacheTasa{*valor, *fecha, std::move(*fuente)};
}

std::expected<CacheTasa, std::string> leer_cache_tasa(const std::filesystem::path& ruta) {
  // Only a regular file is opened: a pipe or a device in its place would
  // block the start-up or feed it without end.
  std::error_code ec;
  const auto estado = std::filesystem::status(ruta, ec);
  if (ec || !std::filesystem::is_regular_file(estado)) {
    return std::unexpected(fmt::format("{} no es un archivo legible", ruta.string()));
  }
  std::ifstream archivo(ruta, std::ios::binary);
  if (!archivo) return std::unexpected(fmt::format("no se pudo abrir {}", ruta.string()));
  // One byte past the limit tells a file that is too large, whatever its size
  // said a moment ago.
  std::string texto(kTamanoMaximoCacheTasa + 1, '\0');
  archivo.read(texto.data(), static_cast<std::streamsize>(texto.size()));
  if (archivo.bad()) return std::unexpected(fmt::format("no se pudo leer {}", ruta.string()));
  texto.resize(static_cast<std::size_t>(archivo.gcount()));
  if (texto.size() > kTamanoMaximoCacheTasa) {
    return std::unexpected(
        fmt::format("{} supera {} bytes", ruta.string(), kTamanoMaximoCacheTasa));
  }
  return leer_cache_tasa_json(texto);
}

TasaActual tasa_de_cache(CacheTasa cache) {
  TasaActual t;
  t.fuente = std::move(cache.fuente);
  t.valor = cache.valor;
  t.fecha_unix = cache.fecha_unix;
  return t;
}

}  // namespace velmora
