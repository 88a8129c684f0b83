/*
 * Turns cart items into priced sale lines in one pass, writing nothing to the store. Each item
 * goes through SKU lookup, quantity, mode and price in that order, and the factor found with the
 * price converts its quantity to base units for the stock checks. A running sum per catalogue row
 * and a batch table loaded on demand carry over from one item to the next, so a later line is
 * judged with the earlier ones. The bound on the money totals is checked last, on the finished
 * lines, and an error at any step drops everything built so far.
 */
#include "servicios/venta/lineas_venta.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "models/fallo_interno.hpp"
#include "models/producto.hpp"
#include "models/recortar.hpp"
#include "models/reglas.hpp"
#include "models/tiempo_unix.hpp"
#include "models/cita_breve.hpp"
#include "servicios/comun/caja_ascii.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/error_calculo.hpp"
#include "servicios/comun/montos.hpp"
#include "servicios/comun/textos.hpp"

namespace velmora {
namespace {

constexpr std::string_view kModoUnidad = "unidad";
constexpr std::string_view kModoPaquete = "paquete";

// The sum of the batches of `sku` that can still give stock at `ahora`.
std::expected<Decimal, ErrorDecimal> disponible_en_lotes(const TablaLotes& lotes,
                                                         std::string_view sku, std::int64_t ahora) {
  Decimal suma;
  for (std::size_t i = 0; i < lotes.size(); ++i) {
    // A batch whose expiry equals `ahora` is already out. With 2 and 3 units expiring later and 50
    // expiring at this very second, the sum is 5.
    if (lotes.skus[i] != sku || lotes.disponibles[i].signo() <= 0 ||
        lotes.caducidades[i] <= ahora) {
      continue;
    }
    auto s = suma.sumar(lotes.disponibles[i]);
    if (!s) return std::unexpected(s.error());
    suma = *s;
  }
  return suma;
}

}  // namespace

std::expected<void, UIError> exigir_modo_venta(const Catalogo& catalogo, std::size_t fila,
                                               std::string_view modo) {
  // "paquete" passes for any product, even one that is not a box; `resolver_precio_presentacion`
  // then gives it the unit price and factor 1.
  if (modo.empty() || modo == kModoUnidad || modo == kModoPaquete ||
      catalogo.buscar_presentacion(fila, modo)) {
    return {};
  }
  return std::unexpected(
      UIError(fmt::format("modo de venta invalido: {}", cita_breve(modo)),
              "El modo de venta debe ser unidad, paquete o una presentacion del producto"));
}

// The columns of `lineas` are read by one index, so prices and rates must be as long as
// `cantidades`. No lines at all pass.
std::expected<void, UIError> exigir_totales_acotados(const LineasVenta& lineas) {
  const auto fuera = [](const Decimal& total, std::string_view de) {
    return std::unexpected(
        UIError(fmt::format("total fuera de rango: {}", texto_decimal(total)),
                fmt::format("El total de {} admite hasta {}", de, kMontoMaximo)));
  };
  Decimal suma_usd;
  Decimal suma_bs;
  for (std::size_t i = 0; i < lineas.cantidades.size(); ++i) {
    // The bolivar total is derived from the dollar total: 2 at 10.00 give 20.00, and at a rate of
    // 36.50 that is 730.00. A product outside the decimal range ends as a calculation error before
    // the bound is looked at.
    auto usd = lineas.cantidades[i].multiplicar(lineas.precios_usd[i]);
    if (!usd) return std::unexpected(error_de_calculo(usd.error()));
    auto bs = usd->multiplicar(lineas.tasas_bloqueadas[i]);
    if (!bs) return std::unexpected(error_de_calculo(bs.error()));
    if (supera(*usd, kMontoMaximo)) return fuera(*usd, "una linea");
    if (supera(*bs, kMontoMaximo)) return fuera(*bs, "una linea");
    // Each term is within the bound, so neither sum can leave the range.
    suma_usd = *suma_usd.sumar(*usd);
    suma_bs = *suma_bs.sumar(*bs);
    if (supera(suma_usd, kMontoMaximo)) return fuera(suma_usd, "una venta");
    if (supera(suma_bs, kMontoMaximo)) return fuera(suma_bs, "una venta");
  }
  return {};
}

UIError error_demasiadas_lineas() {
  return UIError("demasiadas lineas",
                 fmt::format("Una venta admite hasta {} lineas", kLineasMaximas));
}

std::string normalizar_sku(std::string_view sku) {
  const std::string_view recortado = recortar(sku);
  // A code of ASCII bytes alone, as nearly every code is, upper-cases to the
  // same bytes with A-Z for a-z (the root locale maps no other ASCII byte),
  // without going through ICU's UTF-16 text twice per line of every charge.
  if (auto ascii = caja_ascii(recortado, Caja::Mayusculas)) return std::move(*ascii);
  // ICU takes the length as a signed 32-bit number, so a longer text would be cut or turned
  // negative by the cast below.
  if (recortado.size() > static_cast<std::size_t>(INT32_MAX)) {
    fallo_interno("normalizar_sku: texto de 2 GiB");
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(recortado.data(), static_cast<std::int32_t>(recortado.size())));
  // The root locale keeps the result the same on every machine; under a Turkish one, "i" would
  // become a dotted capital and the SKU would no longer match.
  u.toUpper(icu::Locale::getRoot());
  std::string salida;
  u.toUTF8String(salida);
  return salida;
}

std::expected<PrecioModo, UIError> resolver_precio_presentacion(const Catalogo& catalogo,
                                                                std::size_t fila,
                                                                std::string_view modo) {
  if (modo.empty() || modo == kModoUnidad) return PrecioModo{catalogo.precio_usd(fila), 1};
  // Presentations are searched before the box rule, so one named "paquete" wins over the product's
  // own box price. One named "unidad" is never reached.
  if (const auto p = catalogo.buscar_presentacion(fila, modo)) {
    return PrecioModo{p->precio_usd, p->unidades == 0 ? 1u : p->unidades};
  }
  if (modo == kModoPaquete && catalogo.es_caja(fila)) {
    const std::uint32_t por_caja = catalogo.unidades_por_caja(fila).value_or(0);
    const std::uint32_t factor = por_caja == 0 ? 1u : por_caja;
    // A stored box price is taken as it stands, even if it differs from the units' worth. Without
    // one, a box of 12 at 1.50 a unit costs 18.00.
    if (const auto& precio = catalogo.precios_paquete_usd[fila]) return PrecioModo{*precio, factor};
    auto precio = catalogo.precio_usd(fila).multiplicar(Decimal::desde_entero(factor));
    if (!precio) return std::unexpected(error_de_calculo(precio.error()));
    return PrecioModo{*precio, factor};
  }
  return PrecioModo{catalogo.precio_usd(fila), 1};
}

std::expected<LineasConstruidas, UIError> construir_lineas_venta(
    const Catalogo& catalogo, const std::vector<ItemVentaDto>& items, const Decimal& tasa,
    const CargadorLotes& cargar_lotes) {
  if (items.size() > kLineasMaximas) return std::unexpected(error_demasiadas_lineas());
  LineasConstruidas salida;
  salida.stock.reserve(items.size());
  // Base quantity asked for by the lines so far, per catalogue row.
  std::unordered_map<std::size_t, Decimal> por_fila;
  std::optional<TablaLotes> lotes;
  std::int64_t ahora = 0;

  for (const ItemVentaDto& item : items) {
    const auto fila = catalogo.buscar_sku(normalizar_sku(item.sku));
    if (!fila) return std::unexpected(error_de_negocio({ErrorNegocio::ProductoInexistente{}}));
    auto cantidad = cantidad_de(item.cantidad);
    if (!cantidad) return std::unexpected(std::move(cantidad.error()));
    // Checked before pricing, because the price lookup accepts an unknown mode and would quietly
    // charge the unit price.
    if (item.modo_venta) {
      if (auto r = exigir_modo_venta(catalogo, *fila, *item.modo_venta); !r) {
        return std::unexpected(std::move(r.error()));
      }
    }
    std::string modo = item.modo_venta.value_or(std::string(kModoUnidad));
    auto precio = resolver_precio_presentacion(catalogo, *fila, modo);
    if (!precio) return std::unexpected(std::move(precio.error()));
    // Two boxes of 12 are 24 base units. Stock and batches are compared in these, while the sale
    // line keeps the 2 as entered.
    auto base = cantidad->multiplicar(Decimal::desde_entero(precio->factor));
    if (!base) return std::unexpected(error_de_calculo(base.error()));

    const std::uint16_t capacidades = catalogo.capacidades(*fila);
    if (catalogo.sin_stock[*fila]) {
      // The quantity is passed as its own stock, so the stored count plays no part in the result.
      if (auto r = validar_cantidad_venta(capacidades, *base, *base); !r) {
        return std::unexpected(error_de_negocio(std::move(r.error())));
      }
      salida.lineas.agregar(catalogo.sku(*fila), catalogo.nombre(*fila), *cantidad,
                            precio->precio_usd, tasa, std::move(modo));
      continue;
    }
    const Decimal& stock = catalogo.stock(*fila);
    // The line is judged alone before it joins the sum, since a sum that passes does not prove
    // that each of its terms would.
    if (auto r = validar_cantidad_venta(capacidades, *base, stock); !r) {
      return std::unexpected(error_de_negocio(std::move(r.error())));
    }
    // Keyed by row, not by the text typed, so "REF" and " ref " share one sum. The first line of a
    // product starts it at zero: with 30 in stock, 24 passes, then 12 more make 36 and the cart is
    // refused.
    Decimal& acumulado = por_fila[*fila];
    auto suma = acumulado.sumar(*base);
    if (!suma) return std::unexpected(error_de_calculo(suma.error()));
    acumulado = *suma;
    if (auto r = validar_cantidad_venta(capacidades, acumulado, stock); !r) {
      return std::unexpected(error_de_negocio(std::move(r.error())));
    }
    if ((capacidades & kCapacidadPerecedero) != 0) {
      // The table and the time are taken once, at the first perishable line, so all later ones are
      // judged against the same batches at the same instant.
      if (!lotes) {
        auto cargados = cargar_lotes();
        if (!cargados) return std::unexpected(error_de_db(std::move(cargados.error())));
        lotes = std::move(*cargados);
        ahora = ahora_unix();
      }
      auto en_lotes = disponible_en_lotes(*lotes, catalogo.sku_texto(*fila), ahora);
      if (!en_lotes) return std::unexpected(error_de_calculo(en_lotes.error()));
      if (*en_lotes < acumulado) {
        return std::unexpected(
            error_de_negocio({ErrorNegocio::StockInsuficiente{*en_lotes, acumulado}}));
      }
    }

    // `modo` is copied here and moved into the sale line just below; in the other order the stock
    // entry would get a moved-from text.
    salida.stock.push_back(LineaStock{*cantidad, *fila, modo});
    salida.lineas.agregar(catalogo.sku(*fila), catalogo.nombre(*fila), *cantidad,
                          precio->precio_usd, tasa, std::move(modo));
  }
  if (auto r = exigir_totales_acotados(salida.lineas); !r) return std::unexpected(std::move(r.error()));
  return salida;
}

}  // namespace velmora
