/*
 * Finds a page file in the sorted table, unpacks its Brotli bytes and names its MIME type; the
 * three steps are independent and share no state.
 */
#include "shell/archivos_embebidos.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace velmora {

const ArchivoEmbebido* TablaEmbebida::buscar(std::string_view ruta) const {
  auto it =
      std::lower_bound(archivos_.begin(), archivos_.end(), ruta,
                       [](const ArchivoEmbebido& a, std::string_view r) { return a.ruta < r; });
  // lower_bound gives the first path not less than the one asked for, which may be a different
  // file, so equality is checked as well.
  if (it == archivos_.end() || it->ruta != ruta) return nullptr;
  return &*it;
}

std::expected<std::string, std::string> descomprimir(const ArchivoEmbebido& archivo) {
  std::string salida(archivo.longitud, '\0');
  // On the way in this is the room available, on the way out the bytes written. A stream that ends
  // early but validly is caught by comparing it with the recorded length.
  std::size_t longitud = salida.size();
  // One spare byte would show a stream longer than recorded; the decoder
  // reports that as a lack of room instead, which is refused the same way.
  const BrotliDecoderResult r =
      BrotliDecoderDecompress(archivo.longitud_comprimida, archivo.comprimido, &longitud,
                              reinterpret_cast<std::uint8_t*>(salida.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || longitud != archivo.longitud) {
    return std::unexpected("archivo embebido ilegible: " + std::string(archivo.ruta));
  }
  return salida;
}

std::string_view tipo_mime(std::string_view ruta) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTipos = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
  }};
  // The dot is part of each suffix, so ".mjs" does not match ".js" and the order of entries does
  // not matter. Matching is by case: "/a.PNG" gets the fallback type.
  for (const auto& [extension, tipo] : kTipos) {
    if (ruta.ends_with(extension)) return tipo;
  }
  return "application/octet-stream";
}

}  // namespace velmora
