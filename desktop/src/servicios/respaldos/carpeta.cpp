#include "servicios/respaldos/carpeta.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "models/utf8.hpp"

namespace velmora {

namespace fs = std::filesystem;

namespace {

UIError error_carpeta(std::string_view diagnostico) {
  return UIError(kMensajeCarpetaRespaldos, diagnostico);
}

// Whether a file can be created in `carpeta`: the one test that also holds
// for access control lists, read-only mounts and a process running as root.
bool admite_escritura(const fs::path& carpeta) {
  std::string plantilla = (carpeta / ".velmora-escritura-XXXXXX").native();
  const int fd = ::mkstemp(plantilla.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(plantilla.c_str());
  return true;
}

std::optional<fs::path> carpeta_del_ejecutable() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::optional<std::string> home_de_la_cuenta() {
  long tamano = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(tamano > 0 ? static_cast<std::size_t>(tamano) : 16384);
  passwd cuenta{};
  passwd* encontrada = nullptr;
  if (::getpwuid_r(::getuid(), &cuenta, buffer.data(), buffer.size(), &encontrada) != 0 ||
      encontrada == nullptr || cuenta.pw_dir == nullptr || cuenta.pw_dir[0] == '\0') {
    return std::nullopt;
  }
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

BasesRespaldo bases_del_proceso() {
  BasesRespaldo bases;
  bases.ejecutable = carpeta_del_ejecutable();
  const char* home = std::getenv("HOME");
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
    if (!ec && admite_escritura(junto)) return junto.native();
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
