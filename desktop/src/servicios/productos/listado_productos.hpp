#pragma once
// One step of the product listing (`listar_productos`): the next entry of the
// tree `productos`, in the engine's key order (byte order of the codes), as a
// `ProductoDto`. A value is read as the binary encoding, else as the older JSON
// form (producto_json.hpp); a value in neither form is left out silently, and
// so is an entry the engine cannot read, so one bad product never hides the
// others.
//
// The walk uses the engine's scan that skips unreadable entries. That scan
// hands back an error only when it repeats at the same position, where asking
// again would retry the same entry for ever; the listing ends there instead.
//
// Thread safety: the iterator belongs to the calling thread; the listing
// command holds the store mutex around the whole scan.
#include <optional>
#include <utility>

#include <kovra/kovra.hpp>

#include "servicios/productos/producto_dto.hpp"
#include "servicios/productos/producto_json.hpp"

namespace velmora {

// `Entradas` is `kovra::Iter` or anything with the same `next_ok()`.
template <class Entradas>
[[nodiscard]] std::optional<ProductoDto> siguiente_producto_listado(Entradas& entradas) {
  while (auto entrada = entradas.next_ok()) {
    if (!entrada->has_value()) return std::nullopt;  // an error that repeats: stop
    auto producto = leer_producto_almacenado((*entrada)->second.as_bytes());
    if (producto) return producto_dto_de(std::move(*producto));
  }
  return std::nullopt;
}

}  // namespace velmora
