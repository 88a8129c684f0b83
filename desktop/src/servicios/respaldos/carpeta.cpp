/*
 * Finds the folder where backups go, creating it when needed. The process's executable,
 * environment and account give two bases, and the "Respaldos" folder beside the executable is
 * tried first: it must be created, accept a new file and carry an owner file naming this data
 * folder. Failing any of these falls through silently to the data folder, whose own failure is the
 * one reported. A path that is not UTF-8 ends the search at once in either place.
 */
#include "servicios/respaldos/carpeta.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "models/utf8.hpp"
#include "servicios/comun/escritura_durable.hpp"

namespace velmora {

namespace fs = std::filesystem;

namespace {

UIError error_carpeta(std::string_view diagnostico) {
  return UIError(kMensajeCarpetaRespaldos, diagnostico);
}

// Whether a file can be created in `carpeta`: the one test that also holds
// for access control lists, read-only mounts and a process running as root.
bool admite_escritura(const fs::path& carpeta) {
  // mkstemp overwrites the six X's in place, so the template must be a writable string; the
  // rewritten name is the one unlinked afterwards.
  std::string plantilla = (carpeta / ".velmora-escritura-XXXXXX").native();
  const int fd = ::mkstemp(plantilla.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(plantilla.c_str());
  return true;
}

// The owner file's content for the data folder `datos`.
std::string texto_propietario(const fs::path& datos) {
  // Owners are compared as text, so links are resolved first: two routes to one data folder must
  // give the same bytes. When resolving fails, the path is used as given.
  std::error_code ec;
  fs::path resuelta = fs::weakly_canonical(datos, ec);
  if (ec) resuelta = datos;
  return resuelta.lexically_normal().native() + "\n";
}

// The owner file's bytes; none when there is no regular file to read there.
// A path is at most PATH_MAX bytes, so a longer file names no data folder and
// is read no further.
std::optional<std::string> leer_propietario(const fs::path& archivo) {
  // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO without a writer
  // from blocking the open; fstat then rejects whatever is not a regular file.
  const int fd = ::open(archivo.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat estado {};
  std::string texto;
  bool leido = ::fstat(fd, &estado) == 0 && S_ISREG(estado.st_mode);
  char bloque[512];
  // The limit is checked between blocks: with a PATH_MAX of 4096, eight full blocks still allow a
  // ninth, so at most 4608 bytes are held.
  while (leido && texto.size() <= PATH_MAX) {
    const ssize_t n = ::read(fd, bloque, sizeof bloque);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) leido = false;
    if (n <= 0) break;
    texto.append(bloque, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!leido) return std::nullopt;
  return texto;
}

// Whether `carpeta` holds the backups of the data folder `datos`: its owner
// file names `datos`, or there was none and now there is, naming `datos`.
bool pertenece_a(const fs::path& carpeta, const fs::path& datos) {
  const std::string propio = texto_propietario(datos);
  const fs::path archivo = carpeta / kArchivoPropietario;
  // An owner file that can be read settles the matter, whether it matches or not; only when none
  // can be read is a claim attempted.
  if (auto dueno = leer_propietario(archivo)) return *dueno == propio;
  std::string plantilla = (carpeta / ".velmora-propietario-XXXXXX").native();
  const int fd = ::mkstemp(plantilla.data());
  if (fd < 0) return false;
  // The content is synced before the link gives it its final name, so that name is not attached to
  // bytes still waiting to be written.
  const bool escrito = escribir_todo(fd, propio) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  // link() never replaces: a claim made meanwhile by another program stands.
  const bool reclamada = escrito && ::link(plantilla.c_str(), archivo.c_str()) == 0;
  ::unlink(plantilla.c_str());
  if (reclamada) return true;
  // The link fails when the name is already taken. Reading again lets two processes of the same
  // data folder both succeed, since the winner wrote the same bytes.
  const auto dueno = leer_propietario(archivo);
  return dueno && *dueno == propio;
}

std::optional<fs::path> carpeta_del_ejecutable() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::optional<std::string> home_de_la_cuenta() {
  long tamano = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when the system states no limit; 16384 bytes are used then.
  std::vector<char> buffer(tamano > 0 ? static_cast<std::size_t>(tamano) : 16384);
  passwd cuenta{};
  passwd* encontrada = nullptr;
  if (::getpwuid_r(::getuid(), &cuenta, buffer.data(), buffer.size(), &encontrada) != 0 ||
      encontrada == nullptr || cuenta.pw_dir == nullptr || cuenta.pw_dir[0] == '\0') {
    return std::nullopt;
  }
  // pw_dir points into the local buffer, so the text is copied before the buffer goes away.
  return std::string(cuenta.pw_dir);
}

}  // namespace

std::string texto_error_io(const std::error_code& error) {
  return error.message();
}

std::optional<fs::path> carpeta_datos_aplicacion(const char* xdg_data_home, const char* home) {
  if (xdg_data_home != nullptr && xdg_data_home[0] != '\0') {
    const fs::path xdg(xdg_data_home);
    if (xdg.is_absolute()) return xdg / kIdAplicacion;
  }
  if (home != nullptr && home[0] != '\0') {
    return fs::path(home) / ".local" / "share" / kIdAplicacion;
  }
  return std::nullopt;
}

// Only the first component below the root is compared, and as a whole, after "." and ".." are
// folded: "/home/../usr/bin" becomes "/usr/bin" and matches "usr", while "/usrx/bin" does not. A
// relative path and "/" itself answer false.
bool es_carpeta_del_sistema(const fs::path& carpeta) {
  static const char* const kDelSistema[] = {"usr", "opt", "bin", "sbin", "lib", "lib64", "etc"};
  const fs::path normal = carpeta.lexically_normal();
  auto parte = normal.begin();
  if (parte == normal.end() || *parte != "/") return false;
  if (++parte == normal.end()) return false;
  return std::ranges::find(kDelSistema, parte->native()) != std::end(kDelSistema);
}

BasesRespaldo bases_del_proceso() {
  BasesRespaldo bases;
  bases.ejecutable = carpeta_del_ejecutable();
  if (bases.ejecutable && es_carpeta_del_sistema(*bases.ejecutable)) bases.ejecutable.reset();
  const char* home = std::getenv("HOME");
  // Declared outside the branch because `home` may point into it until the data folder has been
  // built.
  std::optional<std::string> home_cuenta;
  if (home == nullptr || home[0] == '\0') {
    home_cuenta = home_de_la_cuenta();
    home = home_cuenta ? home_cuenta->c_str() : nullptr;
  }
  if (auto datos = carpeta_datos_aplicacion(std::getenv("XDG_DATA_HOME"), home)) {
    bases.alternativa = std::move(*datos);
  } else {
    std::error_code ec;
    fs::path actual = fs::current_path(ec);
    bases.alternativa = ec ? fs::path(".") : std::move(actual);
  }
  return bases;
}

std::expected<std::string, UIError> carpeta_respaldos_en(const BasesRespaldo& bases) {
  if (bases.ejecutable) {
    const fs::path junto = *bases.ejecutable / kCarpetaRespaldos;
    if (!es_utf8_valido(junto.native())) {
      return std::unexpected(error_carpeta(kTextoRutaRespaldosNoUtf8));
    }
    std::error_code ec;
    fs::create_directories(junto, ec);
    // The order matters: the write probe runs before the claim, so a folder that refuses files is
    // never asked for an owner file.
    if (!ec && admite_escritura(junto) && pertenece_a(junto, bases.alternativa)) {
      return junto.native();
    }
  }
  const fs::path otra = bases.alternativa / kCarpetaRespaldos;
  if (!es_utf8_valido(otra.native())) {
    return std::unexpected(error_carpeta(kTextoRutaRespaldosNoUtf8));
  }
  std::error_code ec;
  fs::create_directories(otra, ec);
  if (ec) return std::unexpected(error_carpeta(texto_error_io(ec)));
  return otra.native();
}

std::expected<std::string, UIError> get_backup_dir() {
  return carpeta_respaldos_en(bases_del_proceso());
}

}  // namespace velmora
