#pragma once
// The open shift's counts of what was done to the stock and the prices
// while it ran (`entradasStockReg`, `mermasStockReg`, `cambiosPrecioReg`),
// written in the same tanda as the change they count, so that a count and
// its change are stored together or not at all.
//
// Thread safety: the caller holds the store mutex for the whole operation.
#include <expected>

#include "db/ledger.hpp"
#include "models/errores.hpp"

namespace velmora {

enum class RegistroJornada {
  EntradaStock,  // a purchase, or a new batch with its stock
  Merma,         // a shrinkage, of a product or of one of its batches
  CambioPrecio,  // an edit that changes a selling price
};

// One more of `que` in the open shift as `tanda` leaves it, collected there.
// No open shift, or one that cannot be read, counts nothing and is no error
// (the change it would count is not refused for it), as a sale outside a
// shift adds to no shift.
[[nodiscard]] std::expected<void, DbError> contar_en_jornada(const Ledger& ledger, Tanda& tanda,
                                                            RegistroJornada que);

}  // namespace velmora
