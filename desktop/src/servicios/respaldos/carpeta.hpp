#pragma once
// The backup folder: "Respaldos" beside the program's executable, where the
// manual backups go and the page's automatic ones are written.
//
// Beside the executable is preferred, but a program installed in a folder its
// user cannot write (a system-wide install) would then have no backups at
// all; so when "Respaldos" cannot be created there, or a file cannot be
// created inside it, the folder is "Respaldos" inside the application's data
// folder ($XDG_DATA_HOME/com.velmora.retail, else
// $HOME/.local/share/com.velmora.retail), and inside the current folder when
// not even a home folder is known.
//
// A program installed among the system's own files (below /usr, /opt,
// /bin, /sbin, /lib or /etc) never keeps backups beside itself, not even when
// run by a user who could write there (root): they go to the data folder.
//
// Each data folder holds its own store, and one executable may serve several
// (two users of one machine, or one user with two XDG_DATA_HOME values): a
// shared folder would list one shop's backups to another, restore another
// shop's newest backup and rotate away its automatic ones. So "Respaldos"
// beside the executable belongs to the first data folder that uses it, named
// in its owner file; for any other data folder it is not writable, and that
// data folder's own "Respaldos" is used. A folder that cannot be claimed or
// whose owner file cannot be read is another's.
//
// The owner file ".velmora-propietario", inside "Respaldos":
//
//   | bytes      | content                                                     |
//   |------------|-------------------------------------------------------------|
//   | 0 .. n-1   | the data folder's absolute path, links resolved, UTF-8      |
//   | n          | 0x0A                                                        |
//
// For the data folder /home/ana/.local/share/com.velmora.retail it is those 41
// bytes and a line feed, 42 in all. It is made under a fresh name and linked
// into place, so it is read whole or not at all, and of two programs claiming
// the folder at once exactly one succeeds. It does not end in ".backup", so no
// listing shows it.
//
// The answer is a text that callers join file names to and open again, so a
// folder whose path is not valid UTF-8 is refused as an I/O error: a path
// with replaced characters would name another folder.
//
// Thread safety: free functions; `get_backup_dir` reads the process's
// environment and the file system, and may run concurrently with itself
// (creating an existing folder is no error).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "json/ui_error.hpp"

namespace velmora {

inline constexpr std::string_view kCarpetaRespaldos = "Respaldos";
inline constexpr std::string_view kArchivoPropietario = ".velmora-propietario";
inline constexpr std::string_view kIdAplicacion = "com.velmora.retail";
inline constexpr std::string_view kMensajeCarpetaRespaldos =
    "error creando directorio de respaldos";
inline constexpr std::string_view kTextoRutaRespaldosNoUtf8 =
    "ruta de respaldos no es UTF-8 valido";

// An I/O error's text as the operating system gives it ("Permission denied").
[[nodiscard]] std::string texto_error_io(const std::error_code& error);

// The folders that may hold the backup folder, in order of preference.
struct BasesRespaldo {
  // The executable's folder, when its path could be read.
  std::optional<std::filesystem::path> ejecutable;
  // The application's data folder; the current folder (or ".") without one.
  // Its own "Respaldos" is the fallback, and it is the one owner the folder
  // beside the executable may have.
  std::filesystem::path alternativa = ".";
};

// The application's data folder from the values of XDG_DATA_HOME and HOME
// (null when unset). An empty or relative XDG_DATA_HOME is ignored, as the
// XDG base-directory rules say; none without a usable value.
[[nodiscard]] std::optional<std::filesystem::path> carpeta_datos_aplicacion(
    const char* xdg_data_home, const char* home);

// Whether `carpeta` (absolute) is one of the system's own folders or below
// one, where an installed program's files live.
[[nodiscard]] bool es_carpeta_del_sistema(const std::filesystem::path& carpeta);

// The bases of this process: /proc/self/exe's folder (none when it is a
// system folder), and the data folder of the environment (HOME unset: the
// password database's home folder).
[[nodiscard]] BasesRespaldo bases_del_proceso();

// The backup folder under `bases` (see above), created with its parents when
// missing; its path as text, or "error creando directorio de respaldos" with
// the I/O error's text (`kTextoRutaRespaldosNoUtf8` for a path that is not
// UTF-8, refused before anything is created).
[[nodiscard]] std::expected<std::string, UIError> carpeta_respaldos_en(const BasesRespaldo& bases);

// `carpeta_respaldos_en(bases_del_proceso())`.
[[nodiscard]] std::expected<std::string, UIError> get_backup_dir();

}  // namespace velmora
