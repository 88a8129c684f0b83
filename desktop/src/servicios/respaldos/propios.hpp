#pragma once
// The backup files the program itself wrote in a folder, in the order it
// wrote them: what its rotations may remove, and what tells its copies taken
// before restores from any other file. A file name or the time inside a
// file says nothing here: anyone can upload a file named "velmi_1.backup" or
// dated 2100.
//
// The index ".velmora-propios" in the folder, one line per file, oldest
// first, each line "{tipo} {dispositivo} {nodo} {largo} {s} {ns} {nombre}"
// and a line feed, the numbers in decimal digits:
//
//   | field        | content                                                  |
//   |--------------|----------------------------------------------------------|
//   | tipo         | "auto" (an automatic backup) or "previa" (the store as a |
//   |              | restore found it)                                        |
//   | dispositivo, | the file's device and inode when it was written          |
//   | nodo         |                                                          |
//   | largo        | its length in bytes                                      |
//   | s, ns        | the time of its last change (seconds, nanoseconds)       |
//   | nombre       | its name, to the end of the line (the program's names    |
//   |              | hold no line feed)                                       |
//
// For example "auto 2049 1835012 53248 1700000000 120000000 velmi_1700000000.backup\n".
// A line counts only while the file of that name is still the file written
// (device, inode, length and time the same): a file removed by hand, or
// replaced by an upload of the same name, is no longer the program's. The
// index is written whole under a temporary name and renamed over the old
// one, so it is read whole or not at all; it does not end in ".backup", so
// no listing shows it, and no upload may take a name beginning with ".".
//
// A folder without an index (one the program used before it kept one) takes
// as its own the files named as it names them ("velmi_{s}.backup",
// "velmi_antes_de_restaurar_{s}.backup"), in the order of {s}, once: from
// the first index written there on, only the index counts.
//
// Thread safety: callers hold the backup work's mutex (respaldos.hpp), which
// keeps one writer of the index at a time in the process.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velmora {

inline constexpr std::string_view kArchivoPropios = ".velmora-propios";

enum class TipoPropio { Automatico, CopiaPrevia };

// The files of `tipo` that are still the program's in `carpeta`, oldest
// first.
[[nodiscard]] std::vector<std::string> archivos_propios(const std::filesystem::path& carpeta,
                                                        TipoPropio tipo);

// Whether the file `nombre` of `carpeta` is the program's, of `tipo`.
[[nodiscard]] bool es_propio(const std::filesystem::path& carpeta, TipoPropio tipo,
                             std::string_view nombre);

// Records that the program just wrote the file `nombre` of `carpeta` whole,
// as `tipo` (an earlier line of the same name goes, and so do the lines of
// files that are no longer the program's).
[[nodiscard]] std::expected<void, std::error_code> anotar_propio(
    const std::filesystem::path& carpeta, TipoPropio tipo, const std::string& nombre);

// Writes the index of a folder that has none yet (with the files it takes as
// the program's, above), so that a file put there from now on by anyone but
// the program is never taken for one of its own. Nothing when it exists.
[[nodiscard]] std::expected<void, std::error_code> iniciar_propios(
    const std::filesystem::path& carpeta);

// The files of `tipo` that a rotation removes so that the newest `conservar`
// remain (1 when `conservar` is 0), oldest first: only the program's.
[[nodiscard]] std::vector<std::string> propios_a_rotar(const std::filesystem::path& carpeta,
                                                       TipoPropio tipo, std::uint64_t conservar);

}  // namespace velmora
