#pragma once
// The page files built into the executable: a table of entries, each the
// file's path from the page folder's root (beginning with "/") and its bytes
// compressed with Brotli, sorted by path so that a lookup is a binary search.
// The build packs a folder into such a table (desktop/tools/
// empaquetar_archivos.cpp writes it as a C++ source; format in
// archivos_embebidos.md); the shell serves the files decompressed under their
// paths.
//
// Invariant of a packed table: the paths are unique and strictly increasing
// in byte order; `TablaEmbebida::buscar` relies on it.
//
// Thread safety: tables are constants; every function here may be called from
// any thread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

struct ArchivoEmbebido {
  std::string_view ruta;            // "/demo/index.html"
  const std::uint8_t* comprimido;   // Brotli stream
  std::size_t longitud_comprimida;  // bytes at `comprimido`
  std::size_t longitud;             // bytes once decompressed
};

class TablaEmbebida {
 public:
  constexpr explicit TablaEmbebida(std::span<const ArchivoEmbebido> archivos)
      : archivos_(archivos) {}

  // The file at exactly `ruta`, or nullptr.
  [[nodiscard]] const ArchivoEmbebido* buscar(std::string_view ruta) const;
  [[nodiscard]] std::span<const ArchivoEmbebido> archivos() const { return archivos_; }

 private:
  std::span<const ArchivoEmbebido> archivos_;
};

// The file's bytes. Fails with a text when the stream does not decode to
// exactly `longitud` bytes (a table built by the packer always does).
[[nodiscard]] std::expected<std::string, std::string> descomprimir(const ArchivoEmbebido& archivo);

// The MIME type the page needs for a path, by its extension ("text/html",
// "text/javascript", ...); "application/octet-stream" for anything else.
[[nodiscard]] std::string_view tipo_mime(std::string_view ruta);

}  // namespace velmora
