#pragma once
// Test helper: files for the backup tests. A fresh folder under the system's
// temporary folder (removed with everything in it), a whole file read or
// written, and the standard Base64 text of some bytes, as the page's file
// reader makes it.
//
// Thread safety: one test thread.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace velmora::prueba {

class CarpetaTemporal {
 public:
  CarpetaTemporal() {
    std::string plantilla =
        (std::filesystem::temp_directory_path() / "velmora_archivos_XXXXXX").native();
    if (::mkdtemp(plantilla.data()) == nullptr) std::abort();
    ruta_ = plantilla;
  }
  ~CarpetaTemporal() {
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
  }
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

  const std::filesystem::path& ruta() const { return ruta_; }

 private:
  std::filesystem::path ruta_;
};

inline std::string leer_archivo(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void escribir_archivo(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Padded, in the "+" "/" alphabet.
inline std::string codificar_base64(std::string_view bytes) {
  constexpr std::string_view alfabeto =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string texto;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t grupo = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      grupo = (grupo << 8) | (j < n ? static_cast<std::uint8_t>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      texto.push_back(j <= n ? alfabeto[(grupo >> (18 - 6 * j)) & 63] : '=');
    }
  }
  return texto;
}

}  // namespace velmora::prueba
