#pragma once
// The older JSON form of a stored product. Stores written by earlier versions
// of the program hold some values of the tree `productos` as JSON text with the
// stored field names of `Producto` instead of the binary encoding; the product
// listing and the commands that read one product accept both forms. The form
// is described member by member, with an example, in producto_json.md.
//
// Thread safety: free functions without state.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "models/producto.hpp"

namespace velmora {

// Reads the older JSON form (object or array; nesting limit 128; duplicates
// refused). The error is the reader's text ("missing field `stock`",
// "SKU invalido: longitud 1-32", ...).
[[nodiscard]] std::expected<Producto, std::string> deserializar_producto_json(
    std::span<const std::uint8_t> bytes);

// A value of the tree `productos`: the binary encoding, else (its error
// dropped) the older JSON form, whose error is returned when both fail.
[[nodiscard]] std::expected<Producto, std::string> leer_producto_almacenado(
    std::span<const std::uint8_t> bytes);

}  // namespace velmora
