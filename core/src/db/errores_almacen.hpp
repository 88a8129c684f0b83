#pragma once
// The store layer's errors, reached by every part of it without the store
// handle: an engine failure as the store's error, and the business-rule
// refusals of the stock steps. Each keeps what the user is shown of it: an
// engine failure its display text, a refusal the quantities it names.
//
// Thread safety: plain functions over values.
#include <kovra/kovra.hpp>

#include "models/decimal.hpp"
#include "models/errores.hpp"

namespace velmora {

// An engine failure as the store's error (its display text is kept).
[[nodiscard]] DbError error_almacenamiento(const kovra::Error& error);
// A failed system call (its `errno`) as the store's error: the system's
// text for it, by which `es_io_sin_espacio` knows a full disk.
[[nodiscard]] DbError error_de_sistema(int err);
// The business-rule refusals of the store's stock steps.
[[nodiscard]] DbError error_producto_inexistente();
[[nodiscard]] DbError error_stock_insuficiente(const Decimal& disponible,
                                               const Decimal& solicitado);
[[nodiscard]] DbError error_cantidad_invalida(const Decimal& cantidad);
[[nodiscard]] DbError error_negocio(ErrorNegocio error);

}  // namespace velmora
