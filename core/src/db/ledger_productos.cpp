// The product records: the catalogue built over the kept products (and kept
// while they stand), the kept products themselves, and one product as a
// tanda leaves it.
//
// What must hold: the catalogue answered is the one built from the products
// as the tree holds them now; a product that does not decode fails the
// reads of the whole tree.
#include "db/ledger.hpp"

#include <vector>

#include "db/ledger_lecturas.hpp"
#include "db/ledger_memoria.hpp"
#include "models/propagar.hpp"

namespace velmora {

using namespace ledger_lecturas;

std::expected<const Catalogo*, DbError> Ledger::catalogo_en_memoria() const {
  VELMORA_LEER(productos, en_memoria(*this, Arbol::Productos, memoria_->productos));
  auto& catalogo = memoria_->catalogo;
  if (!catalogo || catalogo->first != productos->generacion()) {
    std::vector<Producto> todos;
    todos.reserve(productos->entradas().size());
    for (const auto& e : productos->entradas()) {
      if (!e.registro) fallo_interno("Ledger: producto sin decodificar fuera de la cuenta de errores");
      todos.push_back(*e.registro);
    }
    catalogo.emplace(productos->generacion(), Catalogo::desde_productos(std::move(todos)));
  }
  return &catalogo->second;
}

std::expected<Catalogo, DbError> Ledger::cargar_catalogo() const {
  VELMORA_LEER(catalogo, catalogo_en_memoria());
  return *catalogo;
}

std::expected<const ArbolEnMemoria<Producto>*, DbError> Ledger::productos_en_memoria() const {
  auto t = arbol(Arbol::Productos);
  if (!t) return std::unexpected(std::move(t).error());
  VELMORA_PROBAR(memoria_->productos.al_dia(*t));
  return &memoria_->productos;
}

std::expected<std::optional<Producto>, DbError> Ledger::cargar_producto_binario(
    std::string_view sku, const Tanda& tanda) const {
  return leer_uno_con_tanda(*this, Arbol::Productos, memoria_->productos, bytes_de(sku), tanda,
                            decodificar_producto);
}

}  // namespace velmora
