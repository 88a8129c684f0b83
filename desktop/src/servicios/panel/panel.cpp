/*
 * Works out the owner dashboard from one set of reads, with `construir_panel` calling the other
 * functions in turn. The 24-hour sales are summed first, because the best sellers, the cost
 * estimate and the profits all start from those sums. The catalogue is then summed per category,
 * and those sums are drained one by one into records. Decimal steps can fail, and a failure ends
 * the whole panel with an error rather than leaving out one figure.
 */
#include "servicios/panel/panel.hpp"

#include <algorithm>
#include <utility>

#include "db/totales_cuentas.hpp"
#include "models/propagar.hpp"
#include "servicios/venta/cobro.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/error_calculo.hpp"
#include "servicios/comun/pasos.hpp"
#include "servicios/comun/periodo.hpp"

namespace velmora {
namespace {

// Adds through a temporary, so `suma` keeps its old value when the addition fails.
Resultado<void> acumular(Decimal& suma, const Decimal& valor) {
  VELMORA_LEER(r, calculo(suma.sumar(valor)));
  suma = r;
  return {};
}

// The unit cost assumed without a usable cost price: 65 % of the price.
const Decimal& parte_costo() {
  // Parsed once, on the first call. The result is dereferenced unchecked, so the literal must stay
  // one that `parsear` accepts.
  static const Decimal d = *Decimal::parsear("0.65");
  return d;
}

// The share of the 24-hour sales taken off the gross profit.
const Decimal& deduccion_neta() {
  static const Decimal d = *Decimal::parsear("0.12");
  return d;
}

// The lower bound is inclusive: with `ahora` 100,000 the window starts at 13,600, so a sale
// stamped 13,600 counts and one stamped 13,599 does not.
bool cuenta_en_24h(const Venta& v, std::int64_t desde) {
  return v.estado == EstadoVenta::Cerrada && v.canal != "saldo_a_favor" && v.fecha_unix >= desde;
}

// Merges one sale's lines into the per-name totals held in `p`, which carry over from sale to
// sale.
Resultado<void> sumar_lineas(const LineasVenta& lineas, VentasPanel& p) {
  // The three columns are parallel; stopping at the shortest keeps every index valid when their
  // lengths differ.
  const std::size_t n = std::min({lineas.nombres.size(), lineas.cantidades.size(), lineas.precios_usd.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view nombre = lineas.nombres[i].como_texto();
    // `fin` ends the used part of the array, so a failed search leaves `e` on the next free slot,
    // which is filled in place below.
    const auto fin = p.nombres.begin() + p.cantidad_nombres;
    auto e = std::find_if(p.nombres.begin(), fin,
                           [&](const TopProductoDto& t) { return t.nombre == nombre; });
    if (e == fin) {
      // With all 32 slots used, `e` is the array's end and must not be written. The loop goes on
      // because later lines may carry a name already held.
      if (p.cantidad_nombres == kPanelNombresMax) continue;
      e->nombre = std::string(nombre);
      e->cantidad = Decimal();
      e->total_usd = Decimal();
      ++p.cantidad_nombres;
    }
    VELMORA_PROBAR(acumular(e->cantidad, lineas.cantidades[i]));
    VELMORA_LEER(subtotal, calculo(lineas.cantidades[i].multiplicar(lineas.precios_usd[i])));
    VELMORA_PROBAR(acumular(e->total_usd, subtotal));
  }
  return {};
}

}  // namespace

// Old sales are skipped, not taken as the end of the list, so the money and ticket sums do not
// depend on the order of `ventas`. The order does decide which 32 names are kept and how ties rank
// later.
Resultado<VentasPanel> sumar_ventas_24h(std::span<const Venta> ventas, std::int64_t ahora) {
  const std::int64_t desde = sumar_saturado(ahora, -kPanelVentana);
  VentasPanel p;
  for (const Venta& v : ventas) {
    if (!cuenta_en_24h(v, desde)) continue;
    // A part payment is money taken, not a ticket: its account's settlement
    // is the ticket, and together they make the account's lines.
    if (v.canal != kCanalAbono) ++p.tickets;
    VELMORA_PROBAR(acumular(p.usd, v.total_usd));
    // The bolivars as charged, at the cent, as the shift books them.
    VELMORA_LEER(cobro, mapear_error(al_centimo(v)));
    VELMORA_PROBAR(acumular(p.bs, cobro.cobrado_bs));
    VELMORA_PROBAR(sumar_lineas(v.lineas, p));
  }
  return p;
}

// Keeps a small sorted array of pointers into `ventas.nombres` and copies only the winners at the
// end. Quantities 3, 5, 5, 1, 2 give 5, 5, 3, 2, 1; a following 4 replaces the 1 and climbs past 2
// and 3, giving 5, 5, 4, 3, 2.
std::vector<TopProductoDto> mas_vendidos(const VentasPanel& ventas) {
  std::array<const TopProductoDto*, kPanelTopMax> top{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < ventas.cantidad_nombres; ++i) {
    const TopProductoDto* e = &ventas.nombres[i];
    std::size_t pos = 0;
    if (n < kPanelTopMax) {
      // While there is room the new name goes in last place, whatever its quantity, and then
      // climbs.
      pos = n++;
    } else if (e->cantidad > top[kPanelTopMax - 1]->cantidad) {
      pos = kPanelTopMax - 1;
    } else {
      continue;
    }
    top[pos] = e;
    // Up past every strictly smaller quantity: equals keep their order.
    for (; pos > 0 && top[pos - 1]->cantidad < top[pos]->cantidad; --pos) {
      std::swap(top[pos - 1], top[pos]);
    }
  }
  std::vector<TopProductoDto> r;
  r.reserve(n);
  for (std::size_t i = 0; i < n; ++i) r.push_back(*top[i]);
  return r;
}

std::vector<CriticoDto> productos_criticos(const Catalogo& catalogo) {
  const Decimal limite = Decimal::desde_entero(5);
  std::vector<CriticoDto> r;
  // The scan stops at the sixteenth hit, so a later row with even lower stock is not listed.
  for (std::size_t i = 0; i < catalogo.filas() && r.size() < kPanelCriticosMax; ++i) {
    if (catalogo.stock(i) > limite) continue;
    r.push_back(CriticoDto{std::string(catalogo.sku_texto(i)),
                           std::string(catalogo.nombre(i).como_texto()), catalogo.stock(i)});
  }
  return r;
}

// Rows priced 10 with cost 6 and 20 without a cost give prices 30 and costs 6 + 13 = 19, so sales
// of 60 are taken to cost 60 × 19 / 30 = 38. The share comes from the whole catalogue, not from
// the products sold.
Resultado<Decimal> costo_ventas(const Catalogo& catalogo, const Decimal& ventas_usd) {
  Decimal precios;
  Decimal costos;
  for (std::size_t i = 0; i < catalogo.filas(); ++i) {
    const Decimal& precio = catalogo.precio_usd(i);
    // A row without a positive price would add cost with no price to set against it. Skipping it
    // also means that one accepted row is enough to make the divisor positive.
    if (precio.signo() <= 0) continue;
    VELMORA_PROBAR(acumular(precios, precio));
    const std::optional<Decimal>& bruto = catalogo.precio_bruto_usd(i);
    if (bruto && bruto->signo() > 0) {
      VELMORA_PROBAR(acumular(costos, *bruto));
    } else {
      VELMORA_LEER(estimado, calculo(precio.multiplicar(parte_costo())));
      VELMORA_PROBAR(acumular(costos, estimado));
    }
  }
  if (precios.signo() <= 0) return calculo(ventas_usd.multiplicar(parte_costo()));
  // Multiplied first, divided second, so no rounded quotient is scaled up.
  VELMORA_LEER(producto, calculo(ventas_usd.multiplicar(costos)));
  return calculo(producto.dividir(precios));
}

// The counters move before the balance is worked out, so after a failure `c` is partly updated and
// should be dropped.
Resultado<void> sumar_cuenta_abierta(CuentasPanel& c, const VentaResumida& v) {
  ++c.cuentas;
  if (v.canal != "deuda") return {};
  ++c.deudas;
  VELMORA_LEER(debe, calculo(saldo_de_cuenta(v)));
  // A settled debt still counts among the debts, but a balance of zero or less must not lower what
  // the others owe.
  if (debe.signo() > 0) VELMORA_PROBAR(acumular(c.en_la_calle_usd, debe));
  return {};
}

Resultado<CuentasPanel> resumir_cuentas_abiertas(std::span<const VentaResumida> abiertas) {
  CuentasPanel c;
  for (const VentaResumida& v : abiertas) VELMORA_PROBAR(sumar_cuenta_abierta(c, v));
  return c;
}

// Values the stock in two ways: the inventory value uses each row's stock as stored, while the
// category sums and `capital` take a row flagged `sin_stock` as zero units.
Resultado<CapitalPanel> sumar_capital(const Catalogo& catalogo) {
  CapitalPanel c;
  for (std::size_t i = 0; i < catalogo.filas(); ++i) {
    const Decimal& precio = catalogo.precio_usd(i);
    VELMORA_LEER(valor, calculo(precio.multiplicar(catalogo.stock(i))));
    VELMORA_PROBAR(acumular(c.valor_inventario_usd, valor));

    const std::optional<std::string>& id = catalogo.categorias_id[i];
    // The first row of a category creates its zeroed sum. The row is counted even with no stock,
    // so its category still gets a record.
    SumaCategoria& s = c.sumas[id ? *id : std::string(kCategoriaGeneral)];
    ++s.cantidad_productos;
    const Decimal stock = catalogo.sin_stock[i] ? Decimal() : catalogo.stock(i);
    VELMORA_PROBAR(acumular(s.unidades_stock, stock));
    Decimal unitario;
    // Unlike in `costo_ventas`, a cost price of 0 is taken as it is; only a missing one is
    // estimated.
    if (const std::optional<Decimal>& bruto = catalogo.precio_bruto_usd(i)) {
      unitario = *bruto;
    } else {
      VELMORA_LEER(estimado, calculo(precio.multiplicar(parte_costo())));
      unitario = estimado;
    }
    VELMORA_LEER(bruto, calculo(stock.multiplicar(unitario)));
    VELMORA_PROBAR(acumular(s.dinero_bruto_usd, bruto));
    // The same amount goes to the category and to the whole, so each category's share is measured
    // against a total built from the same parts.
    VELMORA_PROBAR(acumular(c.capital, bruto));
    VELMORA_LEER(venta, calculo(stock.multiplicar(precio)));
    VELMORA_PROBAR(acumular(s.dinero_venta_usd, venta));
  }
  return c;
}

// `l.catalogo` must not be null; `l.categorias` may be. Sales of 100 with an estimated cost of 65
// give a gross profit of 35, a deduction of 12 and a net profit of 23, or 920 bolivars at a rate
// of 40.
Resultado<PanelDto> construir_panel(const LecturasPanel& l) {
  PanelDto p;
  const Catalogo& catalogo = *l.catalogo;
  VELMORA_LEER(ventas, sumar_ventas_24h(l.ventas, l.ahora));
  p.ventas24h_usd = ventas.usd;
  p.ventas24h_bs = ventas.bs;
  p.tickets24h = ventas.tickets;
  p.total_productos = catalogo.filas();
  p.top_productos = mas_vendidos(ventas);
  p.criticos = productos_criticos(catalogo);

  VELMORA_LEER(costo, costo_ventas(catalogo, p.ventas24h_usd));
  p.costo_total_usd = costo;
  VELMORA_LEER(bruta, calculo(p.ventas24h_usd.restar(costo)));
  p.ganancia_bruta_usd = bruta;
  // The estimated cost is a quotient: it may carry the full 28 fractional
  // digits, so the products below drop trailing digits when the exact one does
  // not fit, instead of failing the whole panel of an ordinary shop.
  VELMORA_LEER(deduccion, calculo(p.ventas24h_usd.multiplicar_ajustando(deduccion_neta())));
  VELMORA_LEER(neta, calculo(bruta.restar(deduccion)));
  p.ganancia_neta_usd = neta;
  // The profit before the 12 % deduction, hence the same value as the gross profit.
  p.ganancia_neta_sin_imp_usd = bruta;
  VELMORA_LEER(neta_bs, calculo(neta.multiplicar_ajustando(l.tasa)));
  p.ganancia_neta_bs = neta_bs;

  const CuentasPanel& cuentas = l.cuentas;
  p.cuentas_abiertas = cuentas.cuentas;
  p.deudas_abiertas = cuentas.deudas;
  p.dinero_en_la_calle_usd = cuentas.en_la_calle_usd;
  VELMORA_LEER(calle_bs, calculo(cuentas.en_la_calle_usd.multiplicar_ajustando(l.tasa)));
  p.dinero_en_la_calle_bs = calle_bs;

  // A figure that is zero reads "0", whatever scale its factors gave it (no
  // sales at all still multiply 0 by the cost share 0.65).
  for (Decimal* figura : {&p.ventas24h_usd, &p.ventas24h_bs, &p.costo_total_usd,
                          &p.ganancia_bruta_usd, &p.ganancia_neta_usd,
                          &p.ganancia_neta_sin_imp_usd, &p.ganancia_neta_bs,
                          &p.dinero_en_la_calle_usd, &p.dinero_en_la_calle_bs}) {
    if (figura->es_cero()) *figura = Decimal();
  }

  VELMORA_LEER(capital, sumar_capital(catalogo));
  p.valor_inventario_usd = capital.valor_inventario_usd.es_cero() ? Decimal()
                                                                  : capital.valor_inventario_usd;
  // Built only after the whole catalogue is summed, since each record's share needs the final
  // `capital`.
  const ContextoPanel contexto{l.categorias, capital.capital, l.tasa};
  // Each call removes at least one sum, so the loop ends once the map is empty and no record comes
  // back.
  while (true) {
    VELMORA_LEER(categoria, siguiente_categoria_panel(capital.sumas, contexto));
    if (!categoria) break;
    p.dinero_por_categoria.push_back(std::move(*categoria));
  }
  // The records arrive in the hash map's unspecified order, so they need sorting before the page
  // shows them.
  ordenar_categorias_panel(p.dinero_por_categoria);
  return p;
}

void escribir_panel(EscritorJson& e, const PanelDto& panel) {
  escribir_dto(e, panel);
}

}  // namespace velmora
