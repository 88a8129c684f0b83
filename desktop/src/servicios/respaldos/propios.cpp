/*
 * Keeps the index of the backup files the program wrote, and answers from it which are still its
 * own and which a rotation may remove. Every question goes through vigentes, which reads the index
 * afresh, checks each line against the file on disk and falls back to the names when there is no
 * index. Changes rewrite the whole index from that checked list, so stale or malformed lines
 * disappear at the next write. Nothing is cached between calls, and nothing here deletes a backup:
 * propios_a_rotar only names them.
 */
#include "servicios/respaldos/propios.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "servicios/comun/escritura_durable.hpp"
#include "servicios/respaldos/archivos.hpp"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// All five values must match for a file to be the one written. Device and inode alone would not
// do, since a file system may give a deleted file's inode to a new one.
struct Identidad {
  std::uint64_t dispositivo = 0, nodo = 0, largo = 0;
  std::int64_t segundos = 0, nanos = 0;

  friend bool operator==(const Identidad&, const Identidad&) = default;
};

struct Linea {
  TipoPropio tipo;
  Identidad identidad;
  std::string nombre;
};

// The words stored in the index. tipo_de must read back exactly these: a line with another word is
// skipped, and its file stops counting as the program's.
std::string_view texto_de(TipoPropio tipo) {
  return tipo == TipoPropio::Automatico ? "auto" : "previa";
}

std::optional<TipoPropio> tipo_de(std::string_view texto) {
  if (texto == "auto") return TipoPropio::Automatico;
  if (texto == "previa") return TipoPropio::CopiaPrevia;
  return std::nullopt;
}

// The identity of a regular file that is not a link; none otherwise.
std::optional<Identidad> identidad_de(const fs::path& ruta) {
  struct stat st {};
  // lstat looks at the link itself, so a link to a backup has no identity, just as a folder or a
  // missing file has none.
  if (::lstat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Identidad{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec,
                   st.st_mtim.tv_nsec};
}

// Reads one field up to the next space and moves `resto` past it, only on success: "2049 1835012
// 53248" gives 2049 and leaves "1835012 53248". The whole field must be a number that fits the
// type, so "12x", an empty field or an overflow fails.
template <class T>
bool leer_numero(std::string_view& resto, T& valor) {
  const std::size_t espacio = resto.find(' ');
  if (espacio == std::string_view::npos) return false;
  const std::string_view campo = resto.substr(0, espacio);
  const auto [fin, ec] = std::from_chars(campo.data(), campo.data() + campo.size(), valor);
  if (ec != std::errc() || fin != campo.data() + campo.size()) return false;
  resto.remove_prefix(espacio + 1);
  return true;
}

std::optional<Linea> leer_linea(std::string_view linea) {
  const std::size_t espacio = linea.find(' ');
  if (espacio == std::string_view::npos) return std::nullopt;
  const std::optional<TipoPropio> tipo = tipo_de(linea.substr(0, espacio));
  if (!tipo) return std::nullopt;
  std::string_view resto = linea.substr(espacio + 1);
  Identidad id;
  // The order is that of the fields written by escribir_indice. What remains after the five
  // numbers is the name, which may therefore hold spaces but not be empty.
  if (!leer_numero(resto, id.dispositivo) || !leer_numero(resto, id.nodo) ||
      !leer_numero(resto, id.largo) || !leer_numero(resto, id.segundos) ||
      !leer_numero(resto, id.nanos) || resto.empty()) {
    return std::nullopt;
  }
  return Linea{*tipo, id, std::string(resto)};
}

// The seconds of a name the program gives, for a folder without an index.
std::optional<std::int64_t> segundos_del_nombre(std::string_view nombre, std::string_view prefijo) {
  if (!nombre.starts_with(prefijo) || !nombre.ends_with(kExtensionRespaldo)) return std::nullopt;
  // With the prefix "velmi_", "velmi_1700000000.backup" leaves "1700000000". The subtraction
  // relies on prefix and extension sharing no characters; an overlap would make the length wrap.
  const std::string_view digitos =
      nombre.substr(prefijo.size(), nombre.size() - prefijo.size() - kExtensionRespaldo.size());
  std::int64_t s = 0;
  const auto [fin, ec] = std::from_chars(digitos.data(), digitos.data() + digitos.size(), s);
  if (digitos.empty() || ec != std::errc() || fin != digitos.data() + digitos.size()) {
    return std::nullopt;
  }
  return s;
}

// What a folder used before the index holds of the program's, oldest first.
std::vector<Linea> adoptadas(const fs::path& carpeta) {
  struct Candidata {
    std::int64_t segundos;
    Linea linea;
  };
  std::vector<Candidata> halladas;
  std::error_code ec;
  // With `ec`, a folder that cannot be opened gives no entries instead of an exception.
  for (const fs::directory_entry& e : fs::directory_iterator(carpeta, ec)) {
    const std::string nombre = e.path().filename().native();
    std::optional<TipoPropio> tipo;
    // Tried first because the name of a copy taken before a restore also begins as an automatic
    // backup's does.
    std::optional<std::int64_t> s = segundos_del_nombre(nombre, kPrefijoAntesDeRestaurar);
    if (s) {
      tipo = TipoPropio::CopiaPrevia;
    } else if (es_respaldo_automatico(nombre)) {
      s = segundos_del_nombre(nombre, kPrefijoAutomatico);
      if (s) tipo = TipoPropio::Automatico;
    }
    if (!tipo) continue;
    const std::optional<Identidad> id = identidad_de(e.path());
    if (!id) continue;
    halladas.push_back({*s, Linea{*tipo, *id, nombre}});
  }
  // A directory is listed in no particular order. Comparing the numbers and not the names puts
  // second 999 before second 1000, which text order would not.
  std::stable_sort(halladas.begin(), halladas.end(),
                   [](const Candidata& a, const Candidata& b) { return a.segundos < b.segundos; });
  std::vector<Linea> lineas;
  for (Candidata& c : halladas) lineas.push_back(std::move(c.linea));
  return lineas;
}

// The index's lines whose files are still the ones written, oldest first.
std::vector<Linea> vigentes(const fs::path& carpeta) {
  std::ifstream f(carpeta / kArchivoPropios, std::ios::binary);
  // Adopting writes nothing: the names are judged again at each call until anotar_propio or
  // iniciar_propios writes an index.
  if (!f) return adoptadas(carpeta);
  std::vector<Linea> lineas;
  std::string texto;
  while (std::getline(f, texto)) {
    std::optional<Linea> l = leer_linea(texto);
    if (!l) continue;
    // A missing file has no identity, which also compares as different, so its line is dropped
    // here too.
    if (identidad_de(carpeta / l->nombre) != l->identidad) continue;
    lineas.push_back(std::move(*l));
  }
  return lineas;
}

std::error_code error_del_sistema(int err) {
  return {err, std::system_category()};
}

std::expected<void, std::error_code> escribir_indice(const fs::path& carpeta,
                                                     const std::vector<Linea>& lineas) {
  std::string texto;
  for (const Linea& l : lineas) {
    texto += fmt::format("{} {} {} {} {} {} {}\n", texto_de(l.tipo), l.identidad.dispositivo,
                         l.identidad.nodo, l.identidad.largo, l.identidad.segundos,
                         l.identidad.nanos, l.nombre);
  }
  // Named as the backup work's temporaries are (temporales.hpp), so that one
  // a kill left is removed with them.
  static std::atomic<std::uint64_t> escrituras{0};
  // Process id and counter give each write its own temporary, and being in the same folder keeps
  // the rename within one file system.
  const fs::path temporal =
      carpeta / fmt::format("{}.tmp-{}-{}", kArchivoPropios, ::getpid(), escrituras++);
  const int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(error_del_sistema(errno));
  // Takes the error as an argument because close and unlink may overwrite errno.
  auto fracaso = [&](int err) -> std::expected<void, std::error_code> {
    ::close(fd);
    ::unlink(temporal.c_str());
    return std::unexpected(error_del_sistema(err));
  };
  if (const int err = escribir_todo(fd, texto); err != 0) return fracaso(err);
  // The content must be on disk before the rename; otherwise a power cut could leave the index's
  // name on an empty or partial file.
  if (::fsync(fd) != 0) return fracaso(errno);
  // The descriptor is not closed a second time after a failed close, so this path does not use
  // `fracaso`.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temporal.c_str());
    return std::unexpected(error_del_sistema(err));
  }
  // Until this succeeds the old index is untouched, so any earlier failure leaves it as it was.
  if (::rename(temporal.c_str(), (carpeta / kArchivoPropios).c_str()) != 0) {
    const int err = errno;
    ::unlink(temporal.c_str());
    return std::unexpected(error_del_sistema(err));
  }
  // After the rename, since it is the folder's changed entry that has to last.
  sincronizar_carpeta(carpeta);
  return {};
}

}  // namespace

std::vector<std::string> archivos_propios(const fs::path& carpeta, TipoPropio tipo) {
  std::vector<std::string> nombres;
  for (Linea& l : vigentes(carpeta)) {
    if (l.tipo == tipo) nombres.push_back(std::move(l.nombre));
  }
  return nombres;
}

bool es_propio(const fs::path& carpeta, TipoPropio tipo, std::string_view nombre) {
  const std::vector<std::string> nombres = archivos_propios(carpeta, tipo);
  return std::find(nombres.begin(), nombres.end(), nombre) != nombres.end();
}

// Call it once the file is complete and closed: a later write changes its length or time, and the
// line no longer counts.
std::expected<void, std::error_code> anotar_propio(const fs::path& carpeta, TipoPropio tipo,
                                                   const std::string& nombre) {
  const std::optional<Identidad> id = identidad_de(carpeta / nombre);
  // A link or a folder of that name is reported as not found too.
  if (!id) return std::unexpected(error_del_sistema(ENOENT));
  std::vector<Linea> lineas = vigentes(carpeta);
  // The name goes to the end even if it was listed before, since position is age: rewriting the
  // oldest backup makes it the newest.
  std::erase_if(lineas, [&](const Linea& l) { return l.nombre == nombre; });
  lineas.push_back(Linea{tipo, *id, nombre});
  return escribir_indice(carpeta, lineas);
}

std::expected<void, std::error_code> iniciar_propios(const fs::path& carpeta) {
  std::error_code ec;
  // Looks at the entry itself, not at what it points to, so a dangling link of that name also
  // counts as an index and is left alone.
  if (fs::exists(fs::symlink_status(carpeta / kArchivoPropios, ec))) return {};
  return escribir_indice(carpeta, adoptadas(carpeta));
}

std::vector<std::string> propios_a_rotar(const fs::path& carpeta, TipoPropio tipo,
                                         std::uint64_t conservar) {
  std::vector<std::string> nombres = archivos_propios(carpeta, tipo);
  const std::uint64_t quedan = std::max<std::uint64_t>(conservar, 1);
  // Also guards the subtraction below, which is unsigned and would wrap with fewer files than are
  // kept.
  if (nombres.size() <= quedan) return {};
  // The newest are at the end, so cutting the tail spares them: of five files with `conservar` 2,
  // the first three are returned.
  nombres.resize(nombres.size() - quedan);
  return nombres;
}

}  // namespace velmora
