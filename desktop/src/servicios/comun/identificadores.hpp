#pragma once
// The short identifiers and names of the shop's small records (operators,
// categories, tax rates, shifts): an id made of a prefix and the leading hex
// digits of a fresh random UUID, and a name trimmed and limited in bytes.
//
// Thread safety: free functions; the ids read the randomness seam
// (models/aleatorio.hpp).
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "json/ui_error.hpp"

namespace velmora {

// A fresh random version-4 UUID text, the id of a new sale, account, batch or
// credit balance. A random source that gives no bytes is answered as a store
// error of kind file input/output with its cause.
[[nodiscard]] std::expected<std::string, UIError> uuid_nuevo();

// `prefijo` and the first `cifras` (at most 8) lower-case hex digits of a
// fresh random version-4 UUID text (`uuid_nuevo`).
[[nodiscard]] std::expected<std::string, UIError> id_aleatorio(std::string_view prefijo,
                                                               std::size_t cifras = 8);

// `nombre` trimmed of Unicode white space; refused with "nombre invalido" /
// `diagnostico` when the trimmed text is empty or longer than `maximo` bytes,
// and with "nombre invalido" / "El nombre no puede tener caracteres de
// control" when it holds one (textos.hpp).
[[nodiscard]] std::expected<std::string, UIError> nombre_recortado(std::string_view nombre,
                                                                   std::size_t maximo,
                                                                   std::string_view diagnostico);

// An operator's name as `crear_operador` takes one and every shift command
// names one: `nombre_recortado` of 1 to 30 bytes ("nombre invalido" /
// "1-30 caracteres").
[[nodiscard]] std::expected<std::string, UIError> nombre_de_operador(std::string_view nombre);

}  // namespace velmora
