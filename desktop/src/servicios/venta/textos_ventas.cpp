#include "servicios/venta/textos_ventas.hpp"

#include <utility>

namespace velmora {
namespace {

std::string_view como_texto(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

std::expected<std::optional<std::string>, UIError> TextosVentas::arreglo(
    const kovra::Tree& ventas, std::span<const Elemento> elementos, const Escribir& escribir) {
  Mapa usados;
  usados.reserve(elementos.size());
  std::size_t bytes = 2;
  for (const Elemento& e : elementos) {
    const std::string_view clave = como_texto(e.clave);
    if (usados.contains(clave)) continue;  // not in a list the summary gives
    Texto texto;
    if (const auto it = textos_.find(clave); it != textos_.end() && it->second.sello == e.sello) {
      // Out of the kept ones at once: a refusal further on must not leave
      // a text behind that was moved away.
      texto = std::move(it->second);
      textos_.erase(it);
    } else {
      auto valor = ventas.get(e.clave);
      if (!valor || !*valor) return std::optional<std::string>();
      auto venta = decodificar_venta((**valor).as_bytes());
      if (!venta) return std::optional<std::string>();
      auto json = escribir(*venta);
      if (!json) return std::unexpected(std::move(json).error());
      texto = Texto{e.sello, std::move(*json)};
      ++escritos_;
    }
    bytes += texto.json.size() + 1;
    usados.emplace(std::string(clave), std::move(texto));
  }
  std::string salida;
  salida.reserve(bytes);
  salida.push_back('[');
  for (const Elemento& e : elementos) {
    if (salida.size() > 1) salida.push_back(',');
    salida.append(usados.find(como_texto(e.clave))->second.json);
  }
  salida.push_back(']');
  textos_ = std::move(usados);
  return std::optional<std::string>(std::move(salida));
}

}  // namespace velmora
