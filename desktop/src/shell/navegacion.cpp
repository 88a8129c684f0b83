/*
 * Sorts a navigation target by plain, case-sensitive prefix comparison, trying the window's own
 * addresses before the web schemes and refusing what matches neither.
 */
#include "shell/navegacion.hpp"

namespace velmora {
namespace {

bool empieza(std::string_view texto, std::string_view prefijo) {
  return texto.substr(0, prefijo.size()) == prefijo;
}

}  // namespace

bool es_origen_propio(std::string_view uri) {
  if (!empieza(uri, kOrigenPagina)) return false;
  const std::string_view resto = uri.substr(kOrigenPagina.size());
  return resto.empty() || resto.front() == '/' || resto.front() == '?' || resto.front() == '#';
}

DecisionNavegacion decidir_navegacion(std::string_view uri, bool clic_usuario) {
  if (es_origen_propio(uri)) return DecisionNavegacion::Permitir;
  // Skips the 5 bytes of "blob:" and judges the origin inside, so another site's blob does not
  // pass.
  if (empieza(uri, "blob:") && es_origen_propio(uri.substr(5))) return DecisionNavegacion::Permitir;
  if (uri == "about:blank" || uri == "about:srcdoc") return DecisionNavegacion::Permitir;
  if (clic_usuario &&
      (empieza(uri, "https://") || empieza(uri, "http://") || empieza(uri, "mailto:"))) {
    return DecisionNavegacion::AbrirFuera;
  }
  return DecisionNavegacion::Rechazar;
}

}  // namespace velmora
