#pragma once
// The backup files of the backup commands: their names, which of them the
// rotation removes, where an export may go, and how an uploaded file is put
// into the backup folder.
//
// Names: a manual backup is "velmi_manual_{s}.backup", an automatic one
// "velmi_{s}.backup", the store as a restore found it
// "velmi_antes_de_restaurar_{s}.backup" ({s}: Unix seconds in decimal
// digits). Only automatic ones are deleted by the automatic rotation; the
// copies taken before restores have a rotation of their own, which keeps the
// newest `kCopiasPreviasConservadas` (a restore a day for a week and more,
// each as large as the store), so that neither kind ever pushes the other
// out. Which files are the program's automatic ones and copies, and in what
// order it wrote them, the commands take from the folder's record of them
// (propios.hpp), never from a name or a trailer's time alone: anyone can
// upload a file named or dated so. The name classifiers below are what a
// folder without that record is read by, once; the rotations over a listing
// below go by names and trailer times, and serve only a caller that has no
// such record.
//
// An uploaded file is outside input twice over: its bytes and its name. Its
// bytes go to a fresh hidden name in the backup folder (created exclusively,
// never an existing file) and are restored from there; only a file that
// restored is given its name, and never over an existing file.
//
// Thread safety: free functions; the file-system ones are safe to run
// concurrently with themselves (names are taken exclusively).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "db/respaldo_listado.hpp"
#include "json/ui_error.hpp"

namespace velmora {

inline constexpr std::string_view kExtensionRespaldo = ".backup";
inline constexpr std::string_view kPrefijoAutomatico = "velmi_";
inline constexpr std::string_view kPrefijoManual = "velmi_manual_";
inline constexpr std::string_view kPrefijoAntesDeRestaurar = "velmi_antes_de_restaurar_";
inline constexpr std::uint64_t kCopiasPreviasConservadas = 10;
inline constexpr std::size_t kLargoMaximoNombre = 255;

inline constexpr std::string_view kMensajeRutaExportacion = "ruta de respaldo invalida";
inline constexpr std::string_view kDiagnosticoSinExtension =
    "El archivo de respaldo debe terminar en .backup";
inline constexpr std::string_view kDiagnosticoDentroDelAlmacen =
    "El respaldo no puede guardarse dentro de la carpeta de la base de datos";
inline constexpr std::string_view kMensajeNombreArchivo = "nombre de archivo invalido";
inline constexpr std::string_view kDiagnosticoNombreVacio = "El nombre del archivo esta vacio";
inline constexpr std::string_view kDiagnosticoNombrePunto =
    "El nombre del archivo no puede empezar con un punto";
inline constexpr std::string_view kDiagnosticoNombreControl =
    "El nombre del archivo no puede tener caracteres de control";
inline constexpr std::string_view kDiagnosticoNombreLargo =
    "El nombre del archivo no puede pasar de 255 bytes";

[[nodiscard]] std::string nombre_respaldo_manual(std::int64_t segundos);
[[nodiscard]] std::string nombre_respaldo_automatico(std::int64_t segundos);
[[nodiscard]] std::string nombre_copia_previa(std::int64_t segundos);
// Begins with "velmi_" and neither with "velmi_manual_" nor with
// "velmi_antes_de_restaurar_".
[[nodiscard]] bool es_respaldo_automatico(std::string_view nombre);
// Begins with "velmi_antes_de_restaurar_".
[[nodiscard]] bool es_copia_previa(std::string_view nombre);

// The automatic files of `listado` (newest first) that the rotation deletes so
// that `maximo` automatic files remain (1 when `maximo` is 0): the file just
// written, `recien_escrito`, is always one of those kept, whatever the times
// the others carry; the rest are kept in listing order.
[[nodiscard]] std::vector<std::string> respaldos_a_rotar(
    const std::vector<ArchivoRespaldo>& listado, std::string_view recien_escrito,
    std::uint64_t maximo);
// The same for the copies taken before restores, keeping
// `kCopiasPreviasConservadas` of them.
[[nodiscard]] std::vector<std::string> copias_previas_a_rotar(
    const std::vector<ArchivoRespaldo>& listado, std::string_view recien_escrita);

// `nombre` in `carpeta` when no file has it, else "{stem}-{n}{ext}" with the
// first n from 1 that is free (for a caller that alone names such files).
[[nodiscard]] std::string nombre_libre(const std::filesystem::path& carpeta,
                                       const std::string& nombre);

// Nothing, or "ruta de respaldo invalida" when `ruta` does not end in
// ".backup" or lies inside `carpeta_almacen` (the folder itself included),
// compared after resolving the links of every folder above the file (the
// file itself is replaced, never followed).
[[nodiscard]] std::expected<void, UIError> validar_ruta_exportacion(
    const std::string& ruta, const std::optional<std::filesystem::path>& carpeta_almacen);

// The most automatic backups a folder keeps: a thousand days of them.
inline constexpr std::uint64_t kMaximoRespaldosAutomaticos = 1000;

// Nothing, or "maxBackups fuera de rango: {n}" / "Se conservan hasta 1000
// respaldos automaticos" when `maximo` is above kMaximoRespaldosAutomaticos.
[[nodiscard]] std::expected<void, UIError> validar_maximo_respaldos(std::uint64_t maximo);

// Nothing, or "ruta de respaldo invalida" with why: the folder `carpeta` is
// blank, holds a control or invisible format character (textos.hpp), or is
// not an absolute path (the page sends the folder the program gave it; a
// relative one would land wherever the program was started); or "El
// respaldo no puede guardarse dentro de la carpeta de la base de datos"
// when it is
// `carpeta_almacen` or lies inside it, compared after resolving the links of
// every part of both that exists (the folder need not exist yet).
[[nodiscard]] std::expected<void, UIError> validar_carpeta_respaldo(
    const std::string& carpeta, const std::optional<std::filesystem::path>& carpeta_almacen);

// The name an uploaded file is kept under: every "/", "\" and NUL becomes
// "_", nothing else changes; refused ("nombre de archivo invalido") when the
// result is empty, begins with ".", holds a control character (U+0000-U+001F,
// U+007F-U+009F), is longer than 255 bytes or does not end in ".backup"
// (the extension the listings show, compared exactly).
[[nodiscard]] std::expected<std::string, UIError> nombre_de_subida(std::string_view nombre);

// A file name as the listings show it: a name that is valid UTF-8 as it is;
// in any other, each byte that is not part of a valid UTF-8 sequence as
// "\xHH" (two upper-case hexadecimal digits) and each "\" as "\\", so that
// the text names that one file and no other ("a\xFF.backup" for the bytes
// 61 FF 2E ...).
[[nodiscard]] std::string nombre_mostrado(std::string_view nombre);
// The file name a shown name stands for: the bytes back for a text written
// as `nombre_mostrado` writes a name that is not UTF-8; none for any other
// text (a valid name is shown as it is).
[[nodiscard]] std::optional<std::string> nombre_de_mostrado(std::string_view mostrado);

// Writes `bytes` to a new file with a fresh hidden name in `carpeta`, synced;
// its path. A failed write removes the file.
[[nodiscard]] std::expected<std::filesystem::path, std::error_code> escribir_subida_temporal(
    const std::filesystem::path& carpeta, std::span<const std::uint8_t> bytes);

// Gives `temporal` the name `nombre` in `carpeta`, or "{stem}-{n}{ext}" with
// the first n from 1 whose name is free when that one exists; never replaces
// a file. The name it got.
[[nodiscard]] std::expected<std::string, std::error_code> nombrar_sin_reemplazar(
    const std::filesystem::path& temporal, const std::filesystem::path& carpeta,
    const std::string& nombre);

}  // namespace velmora
