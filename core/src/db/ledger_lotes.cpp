// The bakery batch records: the batch table over the kept batches, as a
// tanda leaves it (whole, or only the rows of some codes), and one batch's
// quantity rewritten into a tanda. The steps that take stock out of the
// batches and put it back are in descontar_linea.cpp and devolver_lote.cpp.
//
// What must hold: every table answered holds the batches in key order as
// the tanda leaves the tree, so that a batch's position breaks ties as it
// would over every batch.
#include "db/ledger.hpp"

#include <algorithm>
#include <map>
#include <span>
#include <string>

#include "db/ledger_lecturas.hpp"
#include "db/ledger_memoria.hpp"
#include "models/propagar.hpp"

namespace velmora {

using namespace ledger_lecturas;

std::expected<TablaLotes, DbError> Ledger::cargar_lotes() const {
  VELMORA_PROBAR(en_memoria(*this, Arbol::Lotes, memoria_->lotes));
  return memoria_->lotes_construidos().tabla;
}

std::expected<TablaLotes, DbError> Ledger::cargar_lotes(const Tanda& tanda) const {
  if (tanda.cambios(Arbol::Lotes).empty()) return cargar_lotes();
  TablaLotes tabla;
  VELMORA_PROBAR(recorrer_con_tanda(*this, Arbol::Lotes, memoria_->lotes, tanda, decodificar_lote,
                                    [&](const Lote& lote) { tabla.agregar(lote); }));
  return tabla;
}

std::expected<TablaLotes, DbError> Ledger::cargar_lotes_de(std::span<const std::string> skus,
                                                           const Tanda& tanda) const {
  VELMORA_LEER(lotes, en_memoria(*this, Arbol::Lotes, memoria_->lotes));
  const Memoria::Lotes& guardados = memoria_->lotes_construidos();
  const Tanda::Cambios& cambios = tanda.cambios(Arbol::Lotes);
  const auto nombrado = [&skus](std::string_view sku) {
    return std::find(skus.begin(), skus.end(), sku) != skus.end();
  };
  // By key: the tanda's writes of the codes named, then the kept rows of
  // those codes that the tanda does not touch. The keys are views into the
  // tanda and the kept entries, which outlive the map.
  std::map<std::span<const std::uint8_t>, Lote, Tanda::OrdenBytes> filas;
  for (const auto& [clave, valor] : cambios) {
    if (!valor) continue;
    auto lote = decodificar_lote(*valor);
    if (!lote) return std::unexpected(DbError(std::move(lote).error()));
    if (nombrado(lote->sku)) filas.emplace(clave, std::move(*lote));
  }
  for (const std::string& sku : skus) {
    const auto it = guardados.por_sku.find(sku);
    if (it == guardados.por_sku.end()) continue;
    for (std::size_t fila : it->second) {
      const auto& e = lotes->entradas()[fila];
      if (!cambios.contains(e.clave)) filas.emplace(e.clave, *e.registro);
    }
  }
  TablaLotes tabla;
  for (const auto& [clave, lote] : filas) tabla.agregar(lote);
  return tabla;
}

std::expected<void, DbError> Ledger::actualizar_disponible_lote(std::string_view id,
                                                                const Decimal& disponible,
                                                                Tanda& tanda) const {
  auto lote =
      leer_uno_con_tanda(*this, Arbol::Lotes, memoria_->lotes, bytes_de(id), tanda, decodificar_lote);
  if (!lote) return std::unexpected(std::move(lote).error());
  if (!*lote) return std::unexpected(error_producto_inexistente());
  (*lote)->disponible = disponible;
  tanda.escribir(Arbol::Lotes, bytes_de(id), codificar_lote(**lote));
  return {};
}

}  // namespace velmora
