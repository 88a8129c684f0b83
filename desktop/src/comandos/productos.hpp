#pragma once
// The product catalogue: create, list, update and delete products of the
// tree `productos`, keyed by the bytes of the SKU text. Every command runs the
// set-up guard first; none needs a shift or a rate, none writes a stock
// movement: a product's stock is set here only at creation.
//
// SKUs from the page are trimmed and upper-cased with the full Unicode mapping
// (`normalizar_sku`), so " ab-1 " and "AB-1" are one product.
//
// - `crear_producto`: every check before the write (capabilities against the
//   business's, the SKU, the name, the three amounts, price above 0 and stock
//   not below 0); a SKU already stored is refused as "sku duplicado en el
//   catalogo: {}". The duplicate check and the insert are one store step.
// - `listar_productos`: every product in key order; a value that reads
//   neither as the binary nor as the older JSON form is left out.
// - `actualizar_producto`: merges the page's form into the stored record
//   (what is absent stays; the SKU and the stock never change) and writes it
//   back under the key it was read from, in the binary form.
// - `eliminar_producto`: removes the key; an unknown SKU is no error.
//
// No write is flushed: products become durable at the engine's periodic flush.
//
// Engine failures are answered "error db", "error actualizando producto" and
// "error eliminando" with the engine's text as the diagnosis, except a lack of
// space on the disk, which gets the full-disk notice instead
// (kDiagnosticoDiscoLleno).
//
// Thread safety: run by the frame on the main thread; each command takes the
// store mutex once, for its read-and-write step.
#include <string>

#include "servicios/app_state.hpp"
#include "servicios/comun/argumentos.hpp"
#include "servicios/comun/respuesta.hpp"

namespace velmora::comandos {

[[nodiscard]] Respuesta crear_producto(AppState& estado, ProductoInput input);
[[nodiscard]] Respuesta listar_productos(AppState& estado);
[[nodiscard]] Respuesta actualizar_producto(AppState& estado, ProductoInput input);
[[nodiscard]] Respuesta eliminar_producto(AppState& estado, std::string sku);

}  // namespace velmora::comandos
