/*
 * Builds the application context from compiled-in constants, with the version text parsed into
 * numbers first. A version that cannot be read is treated as an internal failure, not as an error
 * for the caller.
 */
#include "app/contexto_generado.hpp"

#include <charconv>
#include <optional>

#include "app/watchdog.hpp"
#include "models/fallo_interno.hpp"

namespace velmora {

std::optional<VersionSemantica> leer_version(std::string_view texto) {
  std::uint64_t partes[3] = {};
  const char* p = texto.data();
  const char* fin = texto.data() + texto.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == fin || *p != '.') return std::nullopt;
      ++p;
    }
    // For an unsigned target `from_chars` accepts no sign and skips no blanks, and a number beyond
    // 64 bits is an error. In "1..0" the second pass starts at a dot, reads no digit and gives
    // none.
    auto [siguiente, ec] = std::from_chars(p, fin, partes[i]);
    if (ec != std::errc() || siguiente == p) return std::nullopt;
    p = siguiente;
  }
  if (p != fin) return std::nullopt;
  return VersionSemantica{partes[0], partes[1], partes[2]};
}

ContextoAplicacion generated_context(const TablaEmbebida& archivos) {
  auto version = leer_version(kVersion);
  if (!version) fallo_interno("version compilada ilegible");

  ConfiguracionVentana principal;
  principal.etiqueta = std::string(kEtiquetaVentanaPrincipal);
  principal.titulo = "Velmora";
  principal.pagina = "demo/index.html";
  principal.ancho = 1280;
  principal.alto = 850;
  principal.ancho_minimo = 1024;
  principal.alto_minimo = 700;
  principal.argumentos_navegador = {"--disable-gpu"};

  ContextoAplicacion contexto;
  contexto.nombre_producto = std::string(kNombreProducto);
  contexto.version = *version;
  contexto.identificador = std::string(kIdentificador);
  contexto.ventanas.push_back(std::move(principal));
  // Only the address is kept, so the table must outlive the context and its copies.
  contexto.archivos = &archivos;
  contexto.lado_icono = kLadoIcono;
  contexto.icono_rgba = icono_ventana();
  return contexto;
}

}  // namespace velmora
