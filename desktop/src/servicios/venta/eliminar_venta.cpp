#include "servicios/venta/eliminar_venta.hpp"

#include <algorithm>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "db/arboles.hpp"
#include "db/firmas.hpp"
#include "models/anulacion.hpp"
#include "models/centimos.hpp"
#include "models/movimiento_stock.hpp"
#include "models/producto.hpp"
#include "models/propagar.hpp"
#include "models/redondeo.hpp"
#include "models/tiempo_unix.hpp"
#include "models/uuid.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/identificadores.hpp"
#include "servicios/comun/montos.hpp"
#include "servicios/negocio/operadores_jornada.hpp"
#include "servicios/productos/productos_almacenados.hpp"
#include "servicios/venta/cobro.hpp"
#include "servicios/venta/lineas_venta.hpp"
#include "servicios/venta/registrar_redondeo.hpp"

namespace velmora {
namespace {

constexpr std::string_view kMotivoAnulacion = "ERROR OPERATIVO";
constexpr std::string_view kMetodoAnulacion = "ANULACION";

// `total` - `monto` exactly: a void takes out of its shift what its charge
// put in, whatever else the shift holds (a correction may have taken a total
// below zero).
Resultado<Decimal> restar_de_jornada(const Decimal& total, const Decimal& monto) {
  auto r = total.restar(monto);
  if (!r || supera(*r, kMontoMaximo)) {
    return err_de_db(DbError(ErrorCodificacion{"total de la jornada fuera de rango"}));
  }
  return *r;
}

// --- voiding (the caller holds the store) --------------------------------------

// One line's stock to give back, checked.
struct Devolucion {
  ProductoLeido producto;
  MovimientoStock movimiento;
};

// The base units per unit of `modo`, as the charge took them out (a sold
// "unidad" is one unit whatever the product's presentations are called).
Resultado<std::uint32_t> factor_devolucion(const Producto& p, std::string_view modo) {
  const Catalogo uno = Catalogo::desde_productos({p});
  VELMORA_LEER(precio, resolver_precio_presentacion(uno, 0, modo));
  return precio.factor;
}

// Every line's product read (either form) and checked, and its movement
// built, before anything is written. Lines of one product see the stock the
// lines before them give back.
Resultado<std::vector<Devolucion>> devoluciones(const Ledger& ledger, const Venta& venta) {
  std::vector<Devolucion> salida;
  const LineasVenta& l = venta.lineas;
  const std::size_t n = std::min(l.skus.size(), l.cantidades.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string sku(l.skus[i].como_texto());
    VELMORA_LEER(leido, mapear_error(cargar_producto(ledger, sku)));
    if (!leido) return regla(ErrorNegocio::ProductoInexistente{});
    if (leido->producto.sin_stock) continue;
    const std::string_view modo = i < l.modos_venta.size() ? std::string_view(l.modos_venta[i]) : "unidad";
    VELMORA_LEER(factor, factor_devolucion(leido->producto, modo));
    VELMORA_LEER(unidades, calculo(l.cantidades[i].multiplicar(Decimal::desde_entero(factor))));
    // The stock as the earlier lines of this product leave it.
    Decimal stock = leido->producto.stock;
    for (const Devolucion& d : salida) {
      if (d.movimiento.sku == sku) stock = d.producto.producto.stock;
    }
    VELMORA_LEER(nuevo, calculo(stock.sumar(unidades)));
    if (nuevo.signo() < 0) return regla(ErrorNegocio::StockInsuficiente{stock, unidades.negado()});
    VELMORA_PROBAR(exigir_stock_acotado(nuevo, unidades, /*devolucion=*/true));
    auto m = MovimientoStock::nuevo(sku, unidades, TipoMovimiento::Ajuste, venta.id);
    if (!m) return err_de_db(DbError(DbError::Io{std::move(m).error()}));
    leido->producto.stock = nuevo;
    salida.push_back(Devolucion{std::move(*leido), std::move(*m)});
  }
  return salida;
}

// The counter-roundings of the sale's kept changes: the roundings are walked
// newest first until one is older than the sale (none of its own can be).
Resultado<std::vector<Redondeo>> contra_redondeos(const Ledger& ledger, const Venta& venta,
                                                  const Jornada& jornada,
                                                  const std::optional<std::string>& operador) {
  std::vector<Redondeo> salida;
  VELMORA_LEER(t, mapear_error(ledger.arbol(Arbol::Redondeos)));
  kovra::Iter it = t.iter();
  while (auto entrada = it.next_back()) {
    if (!entrada->has_value()) return err_de_db(error_almacenamiento(entrada->error()));
    auto r = decodificar_redondeo((*entrada)->second.as_bytes());
    if (!r) return err_de_db(DbError(std::move(r).error()));
    if (r->fecha_unix < venta.fecha_unix) break;
    // A sale's own roundings are its cent rounding (either sign) and its
    // kept change; a counter-rounding is never one of them.
    if (r->venta_id != venta.id || r->monto_bs.es_cero() || r->metodo == kMetodoAnulacion) continue;
    VELMORA_LEER(id, uuid_nuevo());
    Redondeo contra;
    contra.id = std::move(id);
    contra.venta_id = venta.id;
    contra.monto_bs = r->monto_bs.negado();
    if (r->monto_usd) contra.monto_usd = r->monto_usd->negado();
    contra.tasa = r->tasa;
    contra.fecha_unix = ahora_unix();
    contra.jornada_id = jornada.id;
    contra.operador = operador;
    contra.metodo = std::string(kMetodoAnulacion);
    salida.push_back(std::move(contra));
  }
  return salida;
}

// The shift with the sale taken out of its totals, each by what the sale
// added to it. A part payment was never counted as a ticket.
Resultado<Jornada> jornada_sin_venta(Jornada j, const Venta& v) {
  auto c = al_centimo(v);
  VELMORA_LEER(usd, restar_de_jornada(j.ventasTotalUsd, v.total_usd));
  VELMORA_LEER(bs, restar_de_jornada(j.ventasTotalBs, c ? c->cobrado_bs : v.total_bs));
  j.ventasTotalUsd = usd;
  j.ventasTotalBs = bs;
  if (j.ticketsEmitidos > 0 && v.canal != kCanalAbono) j.ticketsEmitidos -= 1;
  if (v.canal == "deuda") {
    VELMORA_LEER(deudas, restar_de_jornada(j.deudasLiquidadasUsd, v.total_usd));
    j.deudasLiquidadasUsd = deudas;
  }
  if (v.estado_vuelto == kVueltoPagado) {
    VELMORA_LEER(pagado, restar_de_jornada(j.vueltoPagadoBs, vuelto_de_jornada(v)));
    j.vueltoPagadoBs = pagado;
  } else if (v.estado_vuelto == kVueltoRetenido) {
    VELMORA_LEER(retenido, restar_de_jornada(j.vueltoRetenidoBs, vuelto_de_jornada(v)));
    j.vueltoRetenidoBs = retenido;
  }
  return j;
}

// Whether the account a part payment was taken on (its id in the note) is
// still open.
Resultado<bool> cuenta_del_abono_abierta(const Ledger& ledger, const Venta& abono) {
  if (!abono.nota) return false;
  VELMORA_LEER(cuenta, mapear_error(ledger.cargar_venta(*abono.nota)));
  return cuenta && cuenta->es_cuenta && cuenta->estado == EstadoVenta::Abierta;
}

// Everything a void writes, built and checked.
struct Anulado {
  Bytes clave_anulacion;
  Bytes anulacion;
  Venta venta;
  std::vector<Redondeo> contra;
  std::vector<Devolucion> devoluciones;
  Jornada jornada;
};

Resultado<Anulado> preparar_anulacion(const Ledger& ledger, const std::string& venta_id) {
  VELMORA_LEER(abierta, mapear_error(ledger.cargar_jornada_abierta()));
  if (!abierta) {
    return std::unexpected(UIError("sin turno abierto",
                                   "Abra un turno antes de cobrar, liquidar o registrar movimientos de caja"));
  }
  VELMORA_LEER(leida, mapear_error(ledger.cargar_venta(venta_id)));
  if (!leida) return err_de_db(DbError(DbError::Io{"Venta no encontrada"}));
  Venta venta = std::move(*leida);
  if (venta.fecha_unix < abierta->inicioUnix) return regla(ErrorNegocio::FueraDeTurno{});
  // A part payment stands in its account's sums too: while the account is
  // open it is corrected there, where the correction is recorded as money of
  // its own. Once the account is settled or voided nothing can correct it
  // there, and it is voided as any sale is.
  if (venta.canal == kCanalAbono) {
    VELMORA_LEER(abierta_aun, cuenta_del_abono_abierta(ledger, venta));
    if (abierta_aun) {
      return std::unexpected(UIError("abono no anulable",
                                     "Corrija el saldo abonado desde la cuenta del cliente"));
    }
  }

  const std::optional<std::string> operador = operadores_de_jornada(*abierta);
  VELMORA_LEER(id, uuid_nuevo());
  Anulacion a;
  a.id = std::move(id);
  a.venta = venta;
  a.fecha_anulacion_unix = ahora_unix();
  a.jornada_id = abierta->id;
  a.jornada_anulacion_id = abierta->id;
  a.operador = operador;
  a.motivo = std::string(kMotivoAnulacion);
  a.firma_sha256 = calcular_firma_anulacion(a);

  VELMORA_LEER(contra, contra_redondeos(ledger, venta, *abierta, operador));
  VELMORA_LEER(vuelven, devoluciones(ledger, venta));
  VELMORA_LEER(jornada, jornada_sin_venta(*abierta, venta));
  return Anulado{clave_anulacion(a), codificar_anulacion(a), std::move(venta), std::move(contra),
                 std::move(vuelven), std::move(jornada)};
}

// The voided-sale record in, the sale out.
void mover_a_anulaciones(Tanda& tanda, Anulado& a) {
  tanda.escribir(Arbol::Anulaciones, a.clave_anulacion, std::move(a.anulacion));
  tanda.quitar(Arbol::Ventas, bytes_de(a.venta.id));
  if (a.venta.es_cuenta || a.venta.canal == "deuda") tanda.mover_deudas();
}

// Every line in the sale's order; a line of a product sees the stock the
// lines before it gave back.
Resultado<void> devolver_stock(const Ledger& ledger, Tanda& tanda,
                               std::vector<Devolucion>& vuelven) {
  for (Devolucion& d : vuelven) {
    if (d.producto.en_json) {
      Producto como_estaba = d.producto.producto;
      VELMORA_LEER(cantidad, calculo(como_estaba.stock.restar(d.movimiento.cantidad)));
      como_estaba.stock = cantidad;
      pasar_a_binario(tanda, como_estaba);
      d.producto.en_json = false;
    }
    const Decimal unidades = d.movimiento.cantidad;
    const std::string sku = d.movimiento.sku;
    VELMORA_PROBAR(mapear_error(ledger.aplicar_movimiento(std::move(d.movimiento), tanda)));
    VELMORA_PROBAR(mapear_error(
        ledger.devolver_a_lote(sku, d.producto.producto.capacidades, unidades, tanda)));
  }
  return {};
}

}  // namespace

// Every write of the void (the voided-sale record, the sale out, the
// counter-roundings, the stock given back, the shift) goes into one tanda,
// written whole with one flush: a void is done entirely or not at all.
Resultado<bool> eliminar_venta(BaseDatos& base_datos, const std::string& venta_id) {
  auto acceso = base_datos.bloquear();
  const Ledger& ledger = *acceso;
  VELMORA_LEER(a, preparar_anulacion(ledger, venta_id));
  Tanda tanda;
  mover_a_anulaciones(tanda, a);
  for (const Redondeo& r : a.contra) VELMORA_PROBAR(mapear_error(ledger.guardar_redondeo(r, tanda)));
  VELMORA_PROBAR(devolver_stock(ledger, tanda, a.devoluciones));
  VELMORA_PROBAR(mapear_error(ledger.guardar_jornada(a.jornada, tanda)));
  VELMORA_PROBAR(mapear_error(ledger.asentar(std::move(tanda))));
  return true;
}

}  // namespace velmora
