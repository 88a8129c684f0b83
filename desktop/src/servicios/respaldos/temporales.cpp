/*
 * Reads the writing process's id out of a temporary's name and clears from a folder the regular
 * files whose process has ended. The sweep passes each entry's bare name to the parser, skips
 * those with no id, its own id or a running one, and looks at the file type last, just before
 * removing.
 */
#include "servicios/respaldos/temporales.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMarcaEscritor = ".tmp-";
constexpr std::string_view kPrefijoSubida = ".subida-";
constexpr std::size_t kLetrasMkstemp = 6;

bool son_digitos(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<pid_t> como_pid(std::string_view s) {
  if (!son_digitos(s)) return std::nullopt;
  pid_t pid = 0;
  const auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), pid);
  // 99999999999999999999 passes the digit check but overflows pid_t and is refused here. Zero is
  // refused too: kill would take it as the caller's own process group.
  if (ec != std::errc() || fin != s.data() + s.size() || pid <= 0) return std::nullopt;
  return pid;
}

bool sigue_en_marcha(pid_t pid) {
  // Signal 0 delivers nothing and just tests that the process exists. EPERM means it exists under
  // another user, so its file must stay.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

std::optional<pid_t> proceso_de_temporal(std::string_view nombre) {
  if (nombre.starts_with(kPrefijoSubida)) {
    // ".subida-{pid}-XXXXXX"
    std::string_view resto = nombre.substr(kPrefijoSubida.size());
    const std::size_t guion = resto.find('-');
    // For "31337-a1B2c3" the dash is at 5 and the size is 12, which leaves 12 - 5 - 1 = 6 letters.
    if (guion == std::string_view::npos || resto.size() - guion - 1 != kLetrasMkstemp) {
      return std::nullopt;
    }
    return como_pid(resto.substr(0, guion));
  }
  // "{name}.tmp-{pid}-{n}", the name not empty.
  const std::size_t marca = nombre.rfind(kMarcaEscritor);
  // The last marker counts, so a base name that itself contains ".tmp-" still gives the id at its
  // end.
  if (marca == std::string_view::npos || marca == 0) return std::nullopt;
  std::string_view resto = nombre.substr(marca + kMarcaEscritor.size());
  const std::size_t guion = resto.find('-');
  if (guion == std::string_view::npos || !son_digitos(resto.substr(guion + 1))) {
    return std::nullopt;
  }
  return como_pid(resto.substr(0, guion));
}

std::size_t quitar_temporales_de_otras_corridas(const fs::path& carpeta) {
  const pid_t propio = ::getpid();
  std::size_t quitados = 0;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(carpeta, ec)) {
    const std::optional<pid_t> pid = proceso_de_temporal(e.path().filename().native());
    if (!pid || *pid == propio || sigue_en_marcha(*pid)) continue;
    std::error_code tipo;
    // symlink_status does not follow links, so a link to a regular file is left alone, as is an
    // entry whose status cannot be read.
    if (!fs::is_regular_file(e.symlink_status(tipo))) continue;
    std::error_code quitado;
    if (fs::remove(e.path(), quitado)) ++quitados;
  }
  return quitados;
}

}  // namespace velmora
