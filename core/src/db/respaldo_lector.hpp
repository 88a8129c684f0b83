#pragma once
// Reads a whole backup file back into memory and verifies it (format and
// reading rules in respaldo.md): framing, versions, the fifteen trees each once,
// the trailer against the sections, the SHA-256 of the contents, and every
// value against the record decoder of its tree. Nothing here touches a store;
// `Ledger::restaurar_backup` reads a file twice this way (`recorrer_archivo_respaldo`).
//
// A backup file is outside input: every length in it is checked against the
// bytes that remain before anything is reserved for it, so a damaged file
// fails with a reading error and never drives an allocation larger than the
// file itself.
//
// Thread safety: free functions without state; callable from any thread. A
// file read takes its checksum on a worker thread of its own, which ends with
// the call; `destino` and `otra_forma` are called on the caller's thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/arboles.hpp"
#include "db/respaldo_escritor.hpp"
#include "models/backup.hpp"
#include "models/errores.hpp"

namespace velmora {

struct SeccionRespaldo {
  std::string nombre;
  std::vector<EntradaRespaldo> entradas;

  friend bool operator==(const SeccionRespaldo&, const SeccionRespaldo&) = default;
};

struct ContenidoRespaldo {
  BackupHeader cabecera;
  std::vector<SeccionRespaldo> secciones;  // in file order
  BackupMetadata metadata;               // the trailer

  friend bool operator==(const ContenidoRespaldo&, const ContenidoRespaldo&) = default;
};

// Texts of the refusals (each inside the error kind given in respaldo.md).
inline constexpr std::string_view kChecksumInvalido = "io error: Checksum de backup inválido";
inline constexpr std::string_view kNombreArbolInvalido = "Nombre árbol inválido";
inline constexpr std::string_view kFinDeArchivo = "unexpected end of file";
inline constexpr std::string_view kNoEsArchivoRegular = "El backup no es un archivo regular";
inline constexpr std::string_view kTrailerIncompleto =
    "Metadatos de backup incompletos (el archivo está cortado o dañado)";
inline constexpr std::string_view kTrailerIlegible = "Metadatos de backup ilegibles";

// A second reading of a `productos` value whose binary decoding failed: true
// when the bytes are a product in another stored form (the older JSON form,
// which only the desktop layer reads). Empty: the binary form alone.
using OtraFormaProducto = std::function<bool(std::span<const std::uint8_t>)>;

// What a streaming read hands over as it goes, before the file is verified:
// a receiver must be ready to undo what it did with it when the read fails.
class DestinoRespaldo {
 public:
  virtual ~DestinoRespaldo() = default;
  // A section of `cuenta` entries of that tree begins.
  [[nodiscard]] virtual std::expected<void, DbError> seccion(Arbol arbol, std::uint32_t cuenta) = 0;
  // One entry of the current section; its bytes live only for the call.
  [[nodiscard]] virtual std::expected<void, DbError> entrada(
      std::span<const std::uint8_t> clave, std::span<const std::uint8_t> valor) = 0;
};

// A verified backup without its sections.
struct ResumenRespaldo {
  BackupHeader cabecera;
  BackupMetadata metadata;
};

// Whether a read decodes every value with its tree's record decoder (a
// second read of a file that one full read verified, and whose checksum it
// then compares, needs not).
enum class ComprobacionValores { Todos, Ninguno };

// The whole backup held in `datos`.
[[nodiscard]] std::expected<ContenidoRespaldo, DbError> leer_respaldo(
    std::span<const std::uint8_t> datos, const OtraFormaProducto& otra_forma = {});

// The file at `ruta`, which must be a regular file (a FIFO, device or folder
// is refused without being read or waited on).
[[nodiscard]] std::expected<ContenidoRespaldo, DbError> leer_archivo_respaldo(
    const std::string& ruta, const OtraFormaProducto& otra_forma = {});

// The file at `ruta` read once, front to back, with the same rules and the
// same refusals, holding none of its entries: each goes to `destino` (when
// not null) as it is read, its bytes in place in the reading buffers where
// they lie in one. The result comes only once the whole file passed.
[[nodiscard]] std::expected<ResumenRespaldo, DbError> recorrer_archivo_respaldo(
    const std::string& ruta, DestinoRespaldo* destino, ComprobacionValores comprobacion,
    const OtraFormaProducto& otra_forma = {});

}  // namespace velmora
