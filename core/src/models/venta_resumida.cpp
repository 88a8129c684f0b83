/*
 * Makes a short `VentaResumida` from either a stored record or a `Venta` in memory, without
 * building the full sale from the bytes. The stored form is walked field by field; unneeded fields
 * are still read, because that moves the reader on and lets damage show. Line totals are worked
 * out only for an open account, and asking any other summary for them ends in `fallo_interno`.
 * Payments go into a list the caller supplies. The summary's texts are views, so the record's
 * bytes or the `Venta` must outlive it.
 */
#include "models/venta_resumida.hpp"

#include <fmt/format.h>

#include "models/fallo_interno.hpp"
#include "models/propagar.hpp"

namespace velmora {
namespace {

// Each element of the six line lists checked as the full decoder checks it
// (venta.cpp, `leer_lineas`), none kept; an open account's quantities, prices
// and rates are kept for its totals.
Decodificado<LineasResumidas> leer_lineas(Lector& l, bool abierta) {
  VELMORA_LEER(skus, l.leer_cuenta());
  for (std::size_t i = 0; i < skus; ++i) VELMORA_PROBAR(l.leer_sku());
  VELMORA_LEER(nombres, l.leer_cuenta());
  for (std::size_t i = 0; i < nombres; ++i) VELMORA_PROBAR(l.leer_nombre());
  LineasVenta guardadas;
  // Returns the count read rather than leaving callers to use the list's size: for a sale that is
  // not an open account the list stays empty, and the length check below would have nothing to
  // compare.
  const auto decimales = [&](std::vector<Decimal>& lista) -> Decodificado<std::size_t> {
    VELMORA_LEER(n, l.leer_cuenta());
    for (std::size_t i = 0; i < n; ++i) {
      VELMORA_LEER(d, l.leer_decimal_elemento());
      if (abierta) lista.push_back(d);
    }
    return n;
  };
  VELMORA_LEER(cantidades, decimales(guardadas.cantidades));
  VELMORA_LEER(precios, decimales(guardadas.precios_usd));
  VELMORA_LEER(tasas, decimales(guardadas.tasas_bloqueadas));
  VELMORA_LEER(modos, l.leer_cuenta());
  for (std::size_t i = 0; i < modos; ++i) VELMORA_PROBAR(l.leer_vista_texto());
  // The same rule as in the full decoder, so both accept and refuse the same list lengths.
  if (nombres != skus || cantidades != skus || precios != skus || tasas != skus ||
      modos > skus) {
    return std::unexpected(ErrorCodificacion{fmt::format(
        "lineas de venta incoherentes: skus {}, nombres {}, cantidades {}, precios {}, tasas {}, "
        "modos {}",
        skus, nombres, cantidades, precios, tasas, modos)});
  }
  if (!abierta) return LineasResumidas();
  // A total that does not fit is kept as an error inside the result and does not fail the summary;
  // it appears when that total is asked for.
  return LineasResumidas(guardadas.total_usd(), guardadas.total_bs());
}

Decodificado<std::optional<std::string_view>> leer_vista_opcional(Lector& l) {
  return l.leer_opcional([](Lector& e) { return e.leer_vista_texto(); });
}

// Only the method is kept; the other five fields are read to reach the next payment.
Decodificado<PagoResumido> leer_pago(Lector& l) {
  VELMORA_LEER(metodo, l.leer_vista_texto());
  VELMORA_PROBAR(l.leer_vista_texto());  // moneda
  VELMORA_PROBAR(l.leer_decimal());      // monto_usd
  VELMORA_PROBAR(l.leer_decimal());      // monto_bs
  VELMORA_PROBAR(l.leer_decimal_opcional());
  VELMORA_PROBAR(leer_vista_opcional(l));
  return PagoResumido{metodo};
}

}  // namespace

std::expected<Decimal, ErrorDecimal> LineasResumidas::total_usd() const {
  // Stops a caller from taking totals that were never computed for a real sum.
  if (!leidas_) fallo_interno("LineasResumidas: totales de una venta que no es cuenta abierta");
  return usd_;
}

std::expected<Decimal, ErrorDecimal> LineasResumidas::total_bs() const {
  if (!leidas_) fallo_interno("LineasResumidas: totales de una venta que no es cuenta abierta");
  return bs_;
}

// The fields in stored order (venta.cpp, `leer_venta`).
Decodificado<VentaResumida> resumir_venta(std::span<const std::uint8_t> datos,
                                          std::vector<PagoResumido>& pagos) {
  // The caller's list can be reused from record to record; its old contents are dropped. After a
  // failed read it may hold the payments read so far.
  pagos.clear();
  Lector l(datos);
  VentaResumida v;
  VELMORA_LEER(id, l.leer_vista_texto());
  VELMORA_LEER(etiqueta, l.leer_vista_texto());
  VELMORA_LEER(es_cuenta, l.leer_bool());
  VELMORA_LEER(estado, l.leer_variante(kVariantesEstadoVenta));
  v.id = id;
  v.etiqueta = etiqueta;
  // `es_cuenta` and `estado` must be in `v` before the lines are read, since `es_cuenta_abierta`
  // is asked of `v` to decide whether to keep the figures.
  v.es_cuenta = es_cuenta;
  v.estado = static_cast<EstadoVenta>(estado);
  VELMORA_LEER(lineas, leer_lineas(l, v.es_cuenta_abierta()));
  v.lineas = lineas;
  VELMORA_PROBAR(l.leer_decimal());  // tasa_del_dia
  VELMORA_LEER(total_usd, l.leer_decimal());
  VELMORA_LEER(total_bs, l.leer_decimal());
  v.total_usd = total_usd;
  v.total_bs = total_bs;
  VELMORA_PROBAR(l.leer_decimal());  // monto_recibido_bs
  VELMORA_PROBAR(l.leer_decimal());  // vuelto_bs
  VELMORA_LEER(n_pagos, l.leer_cuenta());
  for (std::size_t i = 0; i < n_pagos; ++i) {
    VELMORA_LEER(pago, leer_pago(l));
    pagos.push_back(pago);
  }
  VELMORA_PROBAR(leer_vista_opcional(l));   // estado_vuelto
  VELMORA_PROBAR(leer_vista_opcional(l));   // metodo_vuelto
  VELMORA_PROBAR(l.leer_decimal_opcional());  // monto_vuelto_usd
  VELMORA_PROBAR(l.leer_decimal_opcional());  // tasa_vuelto
  VELMORA_LEER(apertura, l.leer_i64());
  VELMORA_LEER(fecha, l.leer_i64());
  v.fecha_apertura_unix = apertura;
  v.fecha_unix = fecha;
  VELMORA_PROBAR(l.leer_vista_texto());  // firma_sha256
  VELMORA_LEER(canal, l.leer_vista_texto());
  VELMORA_LEER(cliente, leer_vista_opcional(l));
  v.canal = canal;
  v.cliente = cliente;
  VELMORA_PROBAR(leer_vista_opcional(l));  // nota
  VELMORA_LEER(abonos_usd, l.leer_decimal_opcional());
  v.abonos_usd = abonos_usd;
  VELMORA_PROBAR(l.leer_decimal_opcional());  // abonos_bs
  // Set after the last `push_back`, when the list is complete and no longer moves as it grows.
  v.pagos = pagos;
  return v;
}

VentaResumida resumir_venta(const Venta& venta, std::vector<PagoResumido>& pagos) {
  pagos.clear();
  // By reference, because `PagoResumido` keeps a view of the method's text; a copied `p` would
  // leave it dangling.
  for (const PagoVenta& p : venta.pagos) pagos.push_back(PagoResumido{p.metodo});
  VentaResumida v;
  v.id = venta.id;
  v.etiqueta = venta.etiqueta;
  v.es_cuenta = venta.es_cuenta;
  v.estado = venta.estado;
  // The same condition as for stored bytes, so both overloads give totals for the same sales.
  if (v.es_cuenta_abierta()) v.lineas = LineasResumidas(venta.lineas.total_usd(), venta.lineas.total_bs());
  v.total_usd = venta.total_usd;
  v.total_bs = venta.total_bs;
  v.pagos = pagos;
  v.fecha_apertura_unix = venta.fecha_apertura_unix;
  v.fecha_unix = venta.fecha_unix;
  v.canal = venta.canal;
  if (venta.cliente) v.cliente = std::string_view(*venta.cliente);
  v.abonos_usd = venta.abonos_usd;
  return v;
}

}  // namespace velmora
