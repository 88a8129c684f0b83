#include "tasa_bcv/portal_texto.hpp"

#include "models/utf8.hpp"

namespace velmora {

std::string utf8_con_reemplazo(std::string_view bytes) {
  static constexpr std::string_view kReemplazo = "\xEF\xBF\xBD";
  std::string texto;
  texto.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto fallo = buscar_fallo_utf8(bytes);
    if (!fallo) {
      texto.append(bytes);
      break;
    }
    texto.append(bytes.substr(0, fallo->valido_hasta));
    texto.append(kReemplazo);
    // A sequence cut short by the end of the bytes is one last subpart.
    const std::size_t saltar =
        fallo->longitud ? *fallo->longitud : bytes.size() - fallo->valido_hasta;
    bytes.remove_prefix(fallo->valido_hasta + saltar);
  }
  return texto;
}

}  // namespace velmora
