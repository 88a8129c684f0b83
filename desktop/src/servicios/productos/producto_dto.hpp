#pragma once
// `ProductoDto`: one product as the listing (`listar_productos`) answers it:
// the stored `Producto` itself, its sixteen fields in their order, but each
// presentation as a `PresentacionDto` whose price is the decimal's text.
//
// JSON form, members in this order: "sku", "nombre" (texts; a code or name
// whose bytes are not UTF-8 is written as ""), "precioUsd", "impuestoPct",
// "stock" (decimal texts), "capacidades" (number), then, each omitted when
// absent (false for the two flags, empty for the list): "categoriaId",
// "precioBrutoUsd", "margenPct", "sinStock" (true), "unidad", "esCaja" (true),
// "unidadesPorCaja", "precioPaqueteUsd", "nombrePaquete", "presentaciones"
// ([{"nombre","precioUsd","unidades"}, ...]).
//
// Thread safety: plain values and free functions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json_escritor.hpp"
#include "models/producto.hpp"
#include "servicios/comun/argumentos.hpp"

namespace velmora {

struct ProductoDto : Producto {
  // The presentations as listed; the inherited `presentaciones` stay empty.
  std::vector<PresentacionDto> presentaciones_listadas;
};

// The product moves over whole; each presentation's price becomes its decimal text.
[[nodiscard]] ProductoDto producto_dto_de(Producto producto);

void escribir_producto_dto(EscritorJson& e, const ProductoDto& producto);

// The reply of the listing: a JSON array of the products in the order given.
[[nodiscard]] std::string serializar_productos(const std::vector<ProductoDto>& productos);

}  // namespace velmora
