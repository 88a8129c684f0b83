#pragma once
// Whether a stored value is a record of its tree: the one place that knows
// which record decoder reads the values of each of the fifteen trees (the
// restore checks a whole backup with it before anything is written).
//
// Thread safety: a free function without state; callable from any thread.
#include <expected>
#include <span>

#include "db/arboles.hpp"
#include "models/codificacion.hpp"

namespace velmora {

// Decodes `valor` with the record decoder of `arbol` and keeps only the
// verdict: nothing, or the decoder's failure. `sesiones` has no record type;
// every value of it passes.
[[nodiscard]] std::expected<void, ErrorCodificacion> comprobar_valor_arbol(
    Arbol arbol, std::span<const std::uint8_t> valor);

}  // namespace velmora
