#pragma once
// `TablaLotes`: every stored bakery batch as four parallel lists, in the key
// order of `lotes` (the byte order of the batch ids), and the in-memory
// choices made on it: taking a sold quantity out first-expiry-first-out
// (`descontar_fefo`) and choosing the batch that a quantity given back goes
// to (`lote_para_devolver`). Writing the changes back is the store's work
// (`Ledger::actualizar_disponible_lote`).
//
// A batch is valid at `ahora` when its expiry is later than `ahora` (a batch
// expiring in the present second is expired), and can give stock when it is
// also above zero. Position in the table breaks every tie: the lower wins.
//
// Invariant: the four lists have one length.
//
// Thread safety: a plain value, used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/decimal.hpp"
#include "models/errores.hpp"
#include "models/lote.hpp"

namespace velmora {

// One batch taken from by `descontar_fefo`, and how much.
struct LoteTocado {
  std::string id;
  Decimal cantidad;
};

struct TablaLotes {
  std::vector<std::string> ids;
  std::vector<std::string> skus;
  std::vector<Decimal> disponibles;
  std::vector<std::int64_t> caducidades;  // expiry, Unix seconds

  [[nodiscard]] std::size_t size() const { return ids.size(); }
  void agregar(const Lote& lote);
  // Row `i` becomes `lote` (a row number past the end is a fault that ends
  // the process).
  void reponer(std::size_t i, const Lote& lote);

  // Takes `cantidad` (base units) of `sku` out of the valid batches, the
  // earliest expiry first, changing `disponibles`; the result lists each batch
  // taken from once, in the order taken. When the valid batches do not cover
  // it, fails with StockInsuficiente {disponible 0, solicitado the quantity
  // still missing}; the batches taken before are then changed in memory only,
  // and the caller drops the table.
  [[nodiscard]] std::expected<std::vector<LoteTocado>, ErrorNegocio> descontar_fefo(
      std::string_view sku, const Decimal& cantidad, std::int64_t ahora);

  // Where a quantity of `sku` given back goes: among its batches still valid
  // at `ahora` (empty ones too), the earliest expiry; when all have expired,
  // the latest expiry; none when the code has no batch.
  [[nodiscard]] std::optional<std::size_t> lote_para_devolver(std::string_view sku,
                                                              std::int64_t ahora) const;
};

// (id, disponible) of the first batch whose id equals `id` byte for byte.
[[nodiscard]] std::optional<std::pair<std::string, Decimal>> buscar_lote(const TablaLotes& tabla,
                                                                         std::string_view id);

}  // namespace velmora
