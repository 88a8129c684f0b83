// The sale records: one sale by its id, the lists of sales (the newest, the
// open accounts) read through the kept lists or the summary, a sale written
// alone or into a tanda, a sale removed.
//
// What must hold: a list reads from the tree only the sales it answers with,
// and answers them as the tree holds them: a row of a list that names a
// record the tree does not hold as it says drops the summary and the kept
// lists and reads again, once. A sale that moves the debts (an account, a
// debt) marks its write so.
#include "db/ledger.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "db/firmas.hpp"
#include "db/ledger_lecturas.hpp"
#include "db/ledger_memoria.hpp"
#include "models/propagar.hpp"

namespace velmora {

using namespace ledger_lecturas;

namespace {

bool mueve_deudas(const Venta& venta) {
  return venta.es_cuenta || venta.canal == "deuda";
}

// The sales of `lista` (ledger.hpp's `recorrer_lista`: the lists' order,
// `fecha_unix` descending, then the id's bytes descending, equal ones in key
// order) from the newest down to the first older than `desde`, at most
// `limite` of them; only those are read from the tree and decoded. One value
// of the tree that does not decode fails the read, as it would fail a read of
// the whole tree.
template <class Olvidar>
Resultado<std::vector<Venta>> leer_ventas(const Ledger& ledger, Olvidar&& olvidar, ListaVentas lista,
                                          std::uint64_t limite, std::int64_t desde) {
  auto t = ledger.arbol(Arbol::Ventas);
  if (!t) return std::unexpected(std::move(t).error());
  std::optional<DbError> fallo;
  for (int intento = 0; intento < 2; ++intento) {
    std::vector<Venta> ventas;
    // A limited list takes its room at once; an unlimited one is filtered
    // and stays small.
    if (limite != Ledger::kTodos) {
      ventas.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limite, 4096)));
    }
    fallo.reset();
    bool desfasado = false;
    VELMORA_PROBAR(ledger.recorrer_lista(
        lista, [&](std::span<const std::uint8_t> clave, const VentaResumida& v) {
          if (ventas.size() >= limite || v.fecha_unix < desde) return false;
          auto valor = t->get(clave);
          if (!valor) {
            fallo = error_almacenamiento(valor.error());
            return false;
          }
          auto venta = *valor ? decodificar_venta((**valor).as_bytes())
                              : std::expected<Venta, ErrorCodificacion>(
                                    std::unexpected(ErrorCodificacion{}));
          if (!venta) {
            desfasado = true;
            return false;
          }
          ventas.push_back(std::move(*venta));
          return true;
        }));
    if (fallo) return std::unexpected(std::move(*fallo));
    if (!desfasado) return ventas;
    // The rows named a record the tree does not hold as they said: the
    // summary is read again, once, from the sales (the store's copies said
    // the same), and the kept lists are dropped.
    olvidar();
  }
  return std::unexpected(DbError(DbError::Io{"el resumen de ventas no coincide con el arbol"}));
}

constexpr std::int64_t kDesdeSiempre = std::numeric_limits<std::int64_t>::min();

}  // namespace

std::expected<std::optional<Venta>, DbError> Ledger::cargar_venta(std::string_view id) const {
  return leer_uno(*this, Arbol::Ventas, bytes_de(id), decodificar_venta);
}

std::expected<std::vector<Venta>, DbError> Ledger::cargar_ventas(std::uint64_t limite) const {
  return cargar_ventas_desde(limite, kDesdeSiempre);
}

std::expected<std::vector<Venta>, DbError> Ledger::cargar_ventas_desde(std::uint64_t limite,
                                                                     std::int64_t desde) const {
  auto leidas =
      leer_ventas(*this, [this] { olvidar_resumen(); }, ListaVentas::Recientes, limite, desde);
  if (leidas) memoria_->ventas_leidas_listas += leidas->size();
  return leidas;
}

std::expected<std::vector<Venta>, DbError> Ledger::cargar_cuentas_abiertas() const {
  auto leidas = leer_ventas(*this, [this] { olvidar_resumen(); }, ListaVentas::CuentasAbiertas,
                           kTodos, kDesdeSiempre);
  if (leidas) memoria_->ventas_leidas_listas += leidas->size();
  return leidas;
}

std::expected<Venta, DbError> Ledger::guardar_venta(Venta venta) const {
  Tanda tanda;
  auto guardada = guardar_venta(std::move(venta), tanda);
  if (!guardada) return guardada;
  // A failed insert may still have changed the tree, so the counter moves
  // either way (`asentar`); a needless rebuild of the debt rows costs only
  // time.
  if (auto r = asentar(std::move(tanda)); !r) return std::unexpected(std::move(r).error());
  return guardada;
}

std::expected<Venta, DbError> Ledger::guardar_venta(Venta venta, Tanda& tanda) const {
  auto firma = calcular_firma_venta(venta);
  if (!firma) {
    return std::unexpected(DbError(ErrorCodificacion{std::string(describir(firma.error()))}));
  }
  venta.firma_sha256 = std::move(*firma);
  tanda.escribir(Arbol::Ventas, bytes_de(venta.id), codificar_venta(venta));
  if (mueve_deudas(venta)) tanda.mover_deudas();
  return venta;
}

std::expected<void, DbError> Ledger::quitar_venta(std::string_view id) const {
  Tanda tanda;
  tanda.quitar(Arbol::Ventas, bytes_de(id));
  return asentar(std::move(tanda));
}

}  // namespace velmora
