/*
 * Holds the batches as parallel lists and picks rows by expiry. A choice is a plain scan, and its
 * strict comparisons let the lower row win a tie. Of the two choices only `descontar_fefo` changes
 * the table, taking from one batch per pass until the quantity is covered; `lote_para_devolver`
 * just names a row.
 */
#include "db/tabla_lotes.hpp"

#include "models/fallo_interno.hpp"

namespace velmora {

// Rows keep the order of the calls, so positions follow the ids only if the caller adds batches in
// id order.
void TablaLotes::agregar(const Lote& lote) {
  ids.push_back(lote.id);
  skus.push_back(lote.sku);
  disponibles.push_back(lote.disponible);
  caducidades.push_back(lote.caduce_unix);
}

void TablaLotes::reponer(std::size_t i, const Lote& lote) {
  if (i >= size()) fallo_interno("TablaLotes: fila fuera de la tabla");
  ids[i] = lote.id;
  skus[i] = lote.sku;
  disponibles[i] = lote.disponible;
  caducidades[i] = lote.caduce_unix;
}

std::expected<std::vector<LoteTocado>, ErrorNegocio> TablaLotes::descontar_fefo(
    std::string_view sku, const Decimal& cantidad, std::int64_t ahora) {
  const Decimal cero;
  Decimal restante = cantidad;
  std::vector<LoteTocado> tocados;
  // Each pass either empties the chosen batch or brings `restante` to zero, so the loop ends and
  // no batch is listed twice. Wanting 4 with 3 in the earliest batch and 5 in the next takes 3,
  // then 1. A quantity of zero or less takes nothing and gives an empty list.
  while (restante > cero) {
    std::optional<std::size_t> elegido;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (skus[i] != sku || !(disponibles[i] > cero) || caducidades[i] <= ahora) continue;
      if (!elegido || caducidades[i] < caducidades[*elegido]) elegido = i;
    }
    if (!elegido) {
      return std::unexpected(ErrorNegocio{ErrorNegocio::StockInsuficiente{cero, restante}});
    }
    const std::size_t i = *elegido;
    const Decimal tomado = restante <= disponibles[i] ? restante : disponibles[i];
    // Both differences stay within the operands' range; a failure could only
    // come from aligning scales beyond the decimal type, outside the shop's
    // quantities.
    auto queda_lote = disponibles[i].restar(tomado);
    auto queda = restante.restar(tomado);
    // Both differences are checked before either is stored, so a failure here leaves this row as
    // it was; rows taken from in earlier passes stay changed.
    if (!queda_lote || !queda) {
      return std::unexpected(ErrorNegocio{ErrorNegocio::CantidadInvalida{cantidad}});
    }
    disponibles[i] = *queda_lote;
    restante = *queda;
    tocados.push_back(LoteTocado{ids[i], tomado});
  }
  return tocados;
}

std::optional<std::size_t> TablaLotes::lote_para_devolver(std::string_view sku,
                                                          std::int64_t ahora) const {
  std::optional<std::size_t> vigente;
  std::optional<std::size_t> vencido;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (skus[i] != sku) continue;
    if (caducidades[i] > ahora) {
      if (!vigente || caducidades[i] < caducidades[*vigente]) vigente = i;
    } else if (!vencido || caducidades[i] > caducidades[*vencido]) {
      vencido = i;
    }
  }
  if (vigente) return vigente;
  // Every batch of the code has expired: the latest expiry among them all.
  return vencido;
}

std::optional<std::pair<std::string, Decimal>> buscar_lote(const TablaLotes& tabla,
                                                           std::string_view id) {
  for (std::size_t i = 0; i < tabla.ids.size(); ++i) {
    if (tabla.ids[i] == id) return std::pair{tabla.ids[i], tabla.disponibles[i]};
  }
  return std::nullopt;
}

}  // namespace velmora
