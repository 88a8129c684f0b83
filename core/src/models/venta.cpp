/*
 * Writes a `Venta` to its stored bytes, reads it back, and sums its lines. Writing goes through
 * the `volcar` templates; `leer_venta`, `leer_lineas` and `leer_pago` take the fields in the same
 * order. No field names are written, so a change of order or type on one side must be made on the
 * other, and records already stored keep the old layout. `decodificar_venta` starts a reader on a
 * whole record, while `leer_venta` also serves a sale held inside a longer one. The line totals
 * are computed from the lists in memory and leave the stored `total_usd` and `total_bs` alone.
 */
#include "models/venta.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "models/propagar.hpp"

namespace velmora {
namespace {

// Must write exactly what `leer_pago` reads, in the same order.
template <class S>
void volcar_pago(S& s, const PagoVenta& p) {
  s.escribir_texto(p.metodo);
  s.escribir_texto(p.moneda);
  s.escribir_decimal(p.monto_usd);
  s.escribir_decimal(p.monto_bs);
  s.escribir_decimal_opcional(p.tasa_cambio);
  s.escribir_texto_opcional(p.referencia);
}

// Six separate lists rather than one list of lines, so nothing in the bytes ties their lengths
// together; `leer_lineas` compares them after reading.
template <class S>
void volcar_lineas(S& s, const LineasVenta& l) {
  s.escribir_lista(l.skus, [](S& o, const Sku& v) { o.escribir_sku(v); });
  s.escribir_lista(l.nombres, [](S& o, const Nombre& v) { o.escribir_nombre(v); });
  s.escribir_lista_decimales(l.cantidades);
  s.escribir_lista_decimales(l.precios_usd);
  s.escribir_lista_decimales(l.tasas_bloqueadas);
  s.escribir_lista_textos(l.modos_venta);
}

// One template for both output types, `Medidor` and `Escritor`, so the two cannot disagree about
// the fields. `resumir_venta` in venta_resumida.cpp walks the same layout by hand and has to
// change with it.
template <class S>
void volcar(S& s, const Venta& v) {
  s.escribir_texto(v.id);
  s.escribir_texto(v.etiqueta);
  s.escribir_bool(v.es_cuenta);
  // The numeric value of the state is what gets stored, so renumbering `EstadoVenta` would change
  // the meaning of existing records.
  s.escribir_variante(static_cast<std::uint32_t>(v.estado));
  volcar_lineas(s, v.lineas);
  s.escribir_decimal(v.tasa_del_dia);
  s.escribir_decimal(v.total_usd);
  s.escribir_decimal(v.total_bs);
  s.escribir_decimal(v.monto_recibido_bs);
  s.escribir_decimal(v.vuelto_bs);
  s.escribir_lista(v.pagos, [](S& o, const PagoVenta& p) { volcar_pago(o, p); });
  s.escribir_texto_opcional(v.estado_vuelto);
  s.escribir_texto_opcional(v.metodo_vuelto);
  s.escribir_decimal_opcional(v.monto_vuelto_usd);
  s.escribir_decimal_opcional(v.tasa_vuelto);
  s.escribir_i64(v.fecha_apertura_unix);
  s.escribir_i64(v.fecha_unix);
  s.escribir_texto(v.firma_sha256);
  s.escribir_texto(v.canal);
  s.escribir_texto_opcional(v.cliente);
  s.escribir_texto_opcional(v.nota);
  s.escribir_decimal_opcional(v.abonos_usd);
  s.escribir_decimal_opcional(v.abonos_bs);
}

Decodificado<PagoVenta> leer_pago(Lector& l) {
  VELMORA_LEER(metodo, l.leer_texto());
  VELMORA_LEER(moneda, l.leer_texto());
  VELMORA_LEER(monto_usd, l.leer_decimal());
  VELMORA_LEER(monto_bs, l.leer_decimal());
  VELMORA_LEER(tasa_cambio, l.leer_decimal_opcional());
  VELMORA_LEER(referencia, l.leer_texto_opcional());
  return PagoVenta{std::move(metodo), std::move(moneda), monto_usd,
                   monto_bs,          tasa_cambio,       std::move(referencia)};
}

Decodificado<LineasVenta> leer_lineas(Lector& l) {
  VELMORA_LEER(skus, l.leer_lista([](Lector& e) { return e.leer_sku(); }));
  VELMORA_LEER(nombres, l.leer_lista([](Lector& e) { return e.leer_nombre(); }));
  VELMORA_LEER(cantidades, l.leer_lista_decimales());
  VELMORA_LEER(precios, l.leer_lista_decimales());
  VELMORA_LEER(tasas, l.leer_lista_decimales());
  VELMORA_LEER(modos, l.leer_lista_textos());
  // Lines are read by index across the lists; lists of different lengths
  // come only from damage and would send every reader past their ends.
  const std::size_t n = skus.size();
  // With three SKUs, two modes pass, but two prices or four modes are refused.
  if (nombres.size() != n || cantidades.size() != n || precios.size() != n || tasas.size() != n ||
      modos.size() > n) {
    return std::unexpected(ErrorCodificacion{fmt::format(
        "lineas de venta incoherentes: skus {}, nombres {}, cantidades {}, precios {}, tasas {}, "
        "modos {}",
        n, nombres.size(), cantidades.size(), precios.size(), tasas.size(), modos.size())});
  }
  return LineasVenta{std::move(skus),    std::move(nombres), std::move(cantidades),
                     std::move(precios), std::move(tasas),   std::move(modos)};
}

}  // namespace

// Every value other than `Abierta` gives "Cerrada".
std::string_view texto_estado_venta(EstadoVenta estado) {
  return estado == EstadoVenta::Abierta ? "Abierta" : "Cerrada";
}

// Each value goes to the end of its own list, so the new line shares one index only if the six
// lists had equal lengths before the call.
void LineasVenta::agregar(const Sku& sku, const Nombre& nombre, const Decimal& cantidad,
                          const Decimal& precio_usd, const Decimal& tasa_bloqueada,
                          std::string modo) {
  skus.push_back(sku);
  nombres.push_back(nombre);
  cantidades.push_back(cantidad);
  precios_usd.push_back(precio_usd);
  tasas_bloqueadas.push_back(tasa_bloqueada);
  modos_venta.push_back(std::move(modo));
}

// Two units at 1.50 and three at 2 give 3 + 6 = 9. The first product or sum that fails ends the
// loop and its error is returned, never a partial total.
std::expected<Decimal, ErrorDecimal> LineasVenta::total_usd() const {
  Decimal total;
  // A `LineasVenta` filled in memory has not been through the length check of `leer_lineas`; the
  // shorter list bounds the loop so that no index runs past an end.
  const std::size_t n = std::min(cantidades.size(), precios_usd.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto linea = cantidades[i].multiplicar(precios_usd[i]);
    if (!linea) return linea;
    auto suma = total.sumar(*linea);
    if (!suma) return suma;
    total = *suma;
  }
  return total;
}

// The rate is applied line by line because each line has its own: 2 x 5 at 40 plus 1 x 10 at 50
// gives 400 + 500 = 900, which no single rate on the dollar total is sure to give.
std::expected<Decimal, ErrorDecimal> LineasVenta::total_bs() const {
  Decimal total;
  const std::size_t n = std::min({cantidades.size(), precios_usd.size(), tasas_bloqueadas.size()});
  for (std::size_t i = 0; i < n; ++i) {
    auto usd = cantidades[i].multiplicar(precios_usd[i]);
    if (!usd) return usd;
    auto linea = usd->multiplicar(tasas_bloqueadas[i]);
    if (!linea) return linea;
    auto suma = total.sumar(*linea);
    if (!suma) return suma;
    total = *suma;
  }
  return total;
}

// Goes over the lines twice, dollars first, so when both sums would fail the dollar error is the
// one returned.
std::expected<LineasVenta::Totales, ErrorDecimal> LineasVenta::totales() const {
  auto usd = total_usd();
  if (!usd) return std::unexpected(usd.error());
  auto bs = total_bs();
  if (!bs) return std::unexpected(bs.error());
  return Totales{*usd, *bs, skus.size()};
}

// The template is local to this file; these two overloads are what other records can call to write
// a sale inline.
void volcar_venta(Medidor& salida, const Venta& venta) {
  volcar(salida, venta);
}
void volcar_venta(Escritor& salida, const Venta& venta) {
  volcar(salida, venta);
}

Bytes codificar_venta(const Venta& venta) {
  // The generic lambda lets `codificar_exacto` pass its own output type to the same field list.
  return codificar_exacto(venta, [](auto& s, const Venta& v) { volcar(s, v); });
}

// Takes the fields one statement at a time, since each read starts where the last one ended. After
// the last field the reader stands just past the sale, so an enclosing record can go on from
// there.
Decodificado<Venta> leer_venta(Lector& l) {
  VELMORA_LEER(id, l.leer_texto());
  VELMORA_LEER(etiqueta, l.leer_texto());
  VELMORA_LEER(es_cuenta, l.leer_bool());
  // A state added to `EstadoVenta` needs `kVariantesEstadoVenta` raised with it, because the index
  // read here is cast straight to the enum below.
  VELMORA_LEER(estado, l.leer_variante(kVariantesEstadoVenta));
  VELMORA_LEER(lineas, leer_lineas(l));
  VELMORA_LEER(tasa_del_dia, l.leer_decimal());
  VELMORA_LEER(total_usd, l.leer_decimal());
  VELMORA_LEER(total_bs, l.leer_decimal());
  VELMORA_LEER(monto_recibido_bs, l.leer_decimal());
  VELMORA_LEER(vuelto_bs, l.leer_decimal());
  VELMORA_LEER(pagos, l.leer_lista(leer_pago));
  VELMORA_LEER(estado_vuelto, l.leer_texto_opcional());
  VELMORA_LEER(metodo_vuelto, l.leer_texto_opcional());
  VELMORA_LEER(monto_vuelto_usd, l.leer_decimal_opcional());
  VELMORA_LEER(tasa_vuelto, l.leer_decimal_opcional());
  VELMORA_LEER(fecha_apertura_unix, l.leer_i64());
  VELMORA_LEER(fecha_unix, l.leer_i64());
  VELMORA_LEER(firma_sha256, l.leer_texto());
  VELMORA_LEER(canal, l.leer_texto());
  VELMORA_LEER(cliente, l.leer_texto_opcional());
  VELMORA_LEER(nota, l.leer_texto_opcional());
  VELMORA_LEER(abonos_usd, l.leer_decimal_opcional());
  VELMORA_LEER(abonos_bs, l.leer_decimal_opcional());
  // Designated initializers must follow the order in which `Venta` declares its members.
  return Venta{
      .id = std::move(id),
      .etiqueta = std::move(etiqueta),
      .es_cuenta = es_cuenta,
      .estado = static_cast<EstadoVenta>(estado),
      .lineas = std::move(lineas),
      .tasa_del_dia = tasa_del_dia,
      .total_usd = total_usd,
      .total_bs = total_bs,
      .monto_recibido_bs = monto_recibido_bs,
      .vuelto_bs = vuelto_bs,
      .pagos = std::move(pagos),
      .estado_vuelto = std::move(estado_vuelto),
      .metodo_vuelto = std::move(metodo_vuelto),
      .monto_vuelto_usd = monto_vuelto_usd,
      .tasa_vuelto = tasa_vuelto,
      .fecha_apertura_unix = fecha_apertura_unix,
      .fecha_unix = fecha_unix,
      .firma_sha256 = std::move(firma_sha256),
      .canal = std::move(canal),
      .cliente = std::move(cliente),
      .nota = std::move(nota),
      .abonos_usd = abonos_usd,
      .abonos_bs = abonos_bs,
  };
}

Decodificado<Venta> decodificar_venta(std::span<const std::uint8_t> datos) {
  Lector l(datos);
  return leer_venta(l);
}

}  // namespace velmora
