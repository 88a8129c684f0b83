/*
 * Names backup files, picks the ones a rotation removes, checks where a backup may go, and brings
 * an uploaded file into a folder. An upload passes through three steps in order:
 * `nombre_de_subida` cleans or refuses its name, `escribir_subida_temporal` writes the bytes under
 * a hidden name, and `nombrar_sin_reemplazar` takes that path and gives it the cleaned name. The
 * path checks resolve links first and then compare component by component. Nothing is kept in
 * memory between calls; the folder on disk is the shared state, so names are claimed there by
 * exclusive system calls.
 */
#include "servicios/respaldos/archivos.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include <fmt/format.h>

#include "models/recortar.hpp"
#include "models/utf8.hpp"
#include "servicios/comun/escritura_durable.hpp"
#include "servicios/comun/textos.hpp"

namespace velmora {

namespace fs = std::filesystem;

namespace {

// The number is a parameter rather than read from errno here, so a caller can save it before a
// cleanup call overwrites it.
std::error_code error_del_sistema(int err) {
  return {err, std::system_category()};
}

// 0 or the error number. A signal may interrupt the wait, so EINTR tries again; any other error
// ends the loop at once.
int sincronizar(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// An absolute path with every link and "." or ".." of the folders above the
// last component resolved (as far as they exist); the last component as given.
fs::path resolver_carpetas(const fs::path& ruta) {
  std::error_code ec;
  fs::path absoluta = fs::absolute(ruta, ec);
  // Making a path absolute fails when the current folder cannot be read; the path then goes on as
  // given.
  if (ec) absoluta = ruta;
  const fs::path nombre = absoluta.filename();
  fs::path carpeta = fs::weakly_canonical(absoluta.parent_path(), ec);
  // The fallback works on the text alone: ".." is folded away but links stay unresolved.
  if (ec) carpeta = absoluta.parent_path().lexically_normal();
  return carpeta / nombre;
}

// Follows the last component too, unlike `resolver_carpetas`: a folder that is itself a link must
// be compared as the folder it leads to.
fs::path resolver(const fs::path& ruta) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(ruta, ec);
  if (ec) return fs::absolute(ruta, ec).lexically_normal();
  return r;
}

// Both paths must have been resolved beforehand. Whole components are compared, not text, so
// "/t/db.backup" is not inside "/t/db"; a path equal to the folder counts as inside.
bool esta_dentro(const fs::path& ruta, const fs::path& carpeta) {
  auto r = ruta.begin();
  for (auto c = carpeta.begin(); c != carpeta.end(); ++c, ++r) {
    // A trailing separator gives an empty last component.
    if (c->empty() && std::next(c) == carpeta.end()) return true;
    // A path that runs out first is a parent of the folder, not something within it.
    if (r == ruta.end() || *r != *c) return false;
  }
  return true;
}

// 0 once `a` is named `b`, where nothing was named `b` before; else the
// system's error number.
int renombrar_sin_reemplazar(const fs::path& a, const fs::path& b) {
  // The kernel checks and renames in one step; looking first and renaming after would leave a
  // moment in which another file could take the name.
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These two mean that the flag or the call is not supported. Everything else goes back to the
  // caller, EEXIST included, which `nombrar_sin_reemplazar` needs in order to try the next name.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link never replaces either.
  if (::link(a.c_str(), b.c_str()) != 0) return errno;
  ::unlink(a.c_str());
  return 0;
}

}  // namespace

std::string nombre_respaldo_manual(std::int64_t segundos) {
  return fmt::format("{}{}{}", kPrefijoManual, segundos, kExtensionRespaldo);
}

std::string nombre_respaldo_automatico(std::int64_t segundos) {
  return fmt::format("{}{}{}", kPrefijoAutomatico, segundos, kExtensionRespaldo);
}

std::string nombre_copia_previa(std::int64_t segundos) {
  return fmt::format("{}{}{}", kPrefijoAntesDeRestaurar, segundos, kExtensionRespaldo);
}

bool es_respaldo_automatico(std::string_view nombre) {
  // The automatic prefix also begins the other two kinds, so both have to be excluded by name.
  return nombre.starts_with(kPrefijoAutomatico) && !nombre.starts_with(kPrefijoManual) &&
         !es_copia_previa(nombre);
}

bool es_copia_previa(std::string_view nombre) {
  return nombre.starts_with(kPrefijoAntesDeRestaurar);
}

namespace {

// Walks the listing in its order and spares the first `otros` files of the kind. With automatic
// files 9, 7, 6, 5, file 9 just written and `maximo` 2, `otros` is 1: 7 is spared, 6 and 5 are
// returned. A `maximo` of 0 is raised to 1 before the subtraction, which would otherwise wrap
// around to a huge unsigned number.
std::vector<std::string> a_rotar(const std::vector<ArchivoRespaldo>& listado,
                                 std::string_view recien_escrito, std::uint64_t maximo,
                                 bool (*del_tipo)(std::string_view)) {
  // The file just written takes one of the places.
  std::uint64_t otros = std::max<std::uint64_t>(maximo, 1) - 1;
  std::vector<std::string> borrar;
  for (const ArchivoRespaldo& a : listado) {
    // Files of another kind and the new file are skipped before the count, so they use up none of
    // the remaining places.
    if (!del_tipo(a.nombre) || a.nombre == recien_escrito) continue;
    if (otros > 0) {
      --otros;
      continue;
    }
    borrar.push_back(a.nombre);
  }
  return borrar;
}

}  // namespace

std::vector<std::string> respaldos_a_rotar(const std::vector<ArchivoRespaldo>& listado,
                                           std::string_view recien_escrito, std::uint64_t maximo) {
  return a_rotar(listado, recien_escrito, maximo, es_respaldo_automatico);
}

std::vector<std::string> copias_previas_a_rotar(const std::vector<ArchivoRespaldo>& listado,
                                                std::string_view recien_escrita) {
  return a_rotar(listado, recien_escrita, kCopiasPreviasConservadas, es_copia_previa);
}

std::string nombre_libre(const fs::path& carpeta, const std::string& nombre) {
  const fs::path base(nombre);
  std::string candidato = nombre;
  std::error_code ec;
  // The status is that of the entry itself, so a link to nothing counts as taken. Each suffix is
  // put on the original stem: "a-1", then "a-2", never "a-1-2".
  for (unsigned n = 1; fs::exists(fs::symlink_status(carpeta / candidato, ec)); ++n) {
    candidato = fmt::format("{}-{}{}", base.stem().native(), n, base.extension().native());
  }
  return candidato;
}

std::expected<void, UIError> validar_ruta_exportacion(
    const std::string& ruta, const std::optional<fs::path>& carpeta_almacen) {
  const fs::path destino(ruta);
  // A bare ".backup" is refused here as well: the library reads a leading dot as part of the stem,
  // which leaves the extension empty.
  if (destino.extension().native() != kExtensionRespaldo) {
    return std::unexpected(UIError(kMensajeRutaExportacion, kDiagnosticoSinExtension));
  }
  if (carpeta_almacen && esta_dentro(resolver_carpetas(destino), resolver(*carpeta_almacen))) {
    return std::unexpected(UIError(kMensajeRutaExportacion, kDiagnosticoDentroDelAlmacen));
  }
  return {};
}

std::expected<void, UIError> validar_maximo_respaldos(std::uint64_t maximo) {
  // Zero passes; the rotation reads it as one.
  if (maximo <= kMaximoRespaldosAutomaticos) return {};
  return std::unexpected(UIError(fmt::format("maxBackups fuera de rango: {}", maximo),
                                 fmt::format("Se conservan hasta {} respaldos automaticos",
                                             kMaximoRespaldosAutomaticos)));
}

std::expected<void, UIError> validar_carpeta_respaldo(
    const std::string& carpeta, const std::optional<fs::path>& carpeta_almacen) {
  if (recortar(carpeta).empty()) {
    return std::unexpected(
        UIError(kMensajeRutaExportacion, "La carpeta de respaldo no puede estar en blanco"));
  }
  if (auto r = exigir_sin_control(carpeta, "La carpeta de respaldo", kMensajeRutaExportacion);
      !r) {
    return r;
  }
  // Has to come before the comparison below, because `resolver` would turn a relative path into an
  // absolute one and hide the difference.
  if (!fs::path(carpeta).is_absolute()) {
    return std::unexpected(
        UIError(kMensajeRutaExportacion, "La carpeta de respaldo debe ser una ruta absoluta"));
  }
  if (carpeta_almacen && esta_dentro(resolver(carpeta), resolver(*carpeta_almacen))) {
    return std::unexpected(UIError(kMensajeRutaExportacion, kDiagnosticoDentroDelAlmacen));
  }
  return {};
}

std::expected<std::string, UIError> nombre_de_subida(std::string_view nombre) {
  auto refusar = [](std::string_view diagnostico) {
    return std::unexpected(UIError(kMensajeNombreArchivo, diagnostico));
  };
  std::string limpio(nombre);
  std::replace_if(
      limpio.begin(), limpio.end(), [](char c) { return c == '/' || c == '\\' || c == '\0'; }, '_');
  // Comes first because `front()` below needs at least one character. The replacement swaps byte
  // for byte, so the length checked is also that of the name received.
  if (limpio.empty()) return refusar(kDiagnosticoNombreVacio);
  if (limpio.size() > kLargoMaximoNombre) return refusar(kDiagnosticoNombreLargo);
  if (limpio.front() == '.') return refusar(kDiagnosticoNombrePunto);
  if (tiene_caracter_de_control(limpio)) return refusar(kDiagnosticoNombreControl);
  // The listings show only such files: under any other name an upload would
  // stay in the folder unseen.
  if (fs::path(limpio).extension().native() != kExtensionRespaldo) {
    return refusar(kDiagnosticoSinExtension);
  }
  return limpio;
}

namespace {

// The length of the valid UTF-8 sequence at the start of `s`, 0 when there is none.
std::size_t secuencia_utf8(std::string_view s) {
  // `s` must not be empty. The first byte gives the expected length; 0x80 to 0xC1 and 0xF5 upwards
  // can start no sequence and leave it at 0. The bytes that follow are judged by `es_utf8_valido`.
  const auto b = static_cast<unsigned char>(s.front());
  std::size_t largo = 0;
  if (b < 0x80) {
    largo = 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    largo = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    largo = 3;
  } else if (b >= 0xF0 && b <= 0xF4) {
    largo = 4;
  }
  if (largo == 0 || largo > s.size() || !es_utf8_valido(s.substr(0, largo))) return 0;
  return largo;
}

// Lower-case digits give -1, since `nombre_mostrado` writes upper-case ones.
int valor_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string nombre_mostrado(std::string_view nombre) {
  if (es_utf8_valido(nombre)) return std::string(nombre);
  std::string mostrado;
  while (!nombre.empty()) {
    const std::size_t largo = secuencia_utf8(nombre);
    // One byte is dropped, not the length its value promised, so what follows a broken start is
    // still read: C3 41 is shown as "\xC3A".
    if (largo == 0) {
      mostrado += fmt::format("\\x{:02X}", static_cast<unsigned char>(nombre.front()));
      nombre.remove_prefix(1);
    } else if (nombre.front() == '\\') {
      mostrado += "\\\\";
      nombre.remove_prefix(1);
    } else {
      mostrado += nombre.substr(0, largo);
      nombre.remove_prefix(largo);
    }
  }
  return mostrado;
}

// Undoes the escapes, then shows the result again and compares. That last step refuses texts that
// decode but would never be written: "\x41\xFF" gives the bytes 41 FF, whose shown form is
// "A\xFF".
std::optional<std::string> nombre_de_mostrado(std::string_view mostrado) {
  std::string nombre;
  for (std::size_t i = 0; i < mostrado.size(); ++i) {
    if (mostrado[i] != '\\') {
      nombre += mostrado[i];
      continue;
    }
    if (i + 1 < mostrado.size() && mostrado[i + 1] == '\\') {
      nombre += '\\';
      ++i;
      continue;
    }
    // An escape takes four characters. In "a\xFF.backup" the one at index 1 gives 15 * 16 + 15 =
    // 255, and the reading goes on at index 5.
    if (i + 3 >= mostrado.size()) return std::nullopt;
    if (mostrado[i + 1] != 'x') return std::nullopt;
    const int alto = valor_hex(mostrado[i + 2]);
    const int bajo = valor_hex(mostrado[i + 3]);
    if (alto < 0 || bajo < 0) return std::nullopt;
    nombre += static_cast<char>(alto * 16 + bajo);
    i += 3;
  }
  // Only a name that is not UTF-8 is shown escaped: a text that gives one
  // is its shown form exactly, and any other text is a name of its own.
  if (es_utf8_valido(nombre) || nombre_mostrado(nombre) != mostrado) return std::nullopt;
  return nombre;
}

std::expected<fs::path, std::error_code> escribir_subida_temporal(
    const fs::path& carpeta, std::span<const std::uint8_t> bytes) {
  // Hidden, and no upload may take a name beginning with "."; not listed as a
  // backup either, having no ".backup" extension. The process's id tells a
  // later run that a file left by a kill is not of work under way
  // (temporales.hpp).
  std::string plantilla = (carpeta / fmt::format(".subida-{}-XXXXXX", ::getpid())).native();
  // The X's are replaced in place, so `plantilla` holds the real name only after this call.
  const int fd = ::mkostemp(plantilla.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(error_del_sistema(errno));
  const fs::path ruta(plantilla);
  auto fracaso = [&](int err) -> std::expected<fs::path, std::error_code> {
    ::close(fd);
    ::unlink(ruta.c_str());
    return std::unexpected(error_del_sistema(err));
  };
  const std::string_view texto(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (const int err = escribir_todo(fd, texto); err != 0) return fracaso(err);
  // Synced while still hidden, so that the file gets its visible name with its bytes already on
  // disk.
  if (const int err = sincronizar(fd); err != 0) return fracaso(err);
  // Not left to `fracaso`, which would close the descriptor a second time: Linux releases it even
  // when close reports an error.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(ruta.c_str());
    return std::unexpected(error_del_sistema(err));
  }
  return ruta;
}

std::expected<std::string, std::error_code> nombrar_sin_reemplazar(const fs::path& temporal,
                                                                   const fs::path& carpeta,
                                                                   const std::string& nombre) {
  const fs::path base(nombre);
  const std::string tronco = base.stem().native();
  const std::string extension = base.extension().native();
  constexpr unsigned kIntentos = 1000;
  // Tries the name itself, then suffixes 1 to 999, and gives EEXIST when all are taken. The rename
  // itself is the test for a free name.
  for (unsigned n = 0; n < kIntentos; ++n) {
    std::string candidato = n == 0 ? nombre : fmt::format("{}-{}{}", tronco, n, extension);
    const int err = renombrar_sin_reemplazar(temporal, carpeta / candidato);
    if (err == 0) {
      // The new name is an entry of the folder, which needs its own sync to survive a power cut.
      sincronizar_carpeta(carpeta);
      return candidato;
    }
    // Another name would not help against any other error. The temporary file stays where it is,
    // for the caller to deal with.
    if (err != EEXIST) return std::unexpected(error_del_sistema(err));
  }
  return std::unexpected(error_del_sistema(EEXIST));
}

}  // namespace velmora
