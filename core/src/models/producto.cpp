/*
 * Turns a product into a flat run of fields and back. `volcar` sets the order for writing and
 * `decodificar_producto` repeats it for reading; the fields carry no names, so a field added,
 * moved or removed in one must change in the other too. Each read goes through `VELMORA_LEER`, so
 * the first failure ends the decoding and its error is what the caller gets.
 */
#include "models/producto.hpp"
#include "models/propagar.hpp"

#include <utility>

namespace velmora {
namespace {

// The sink is a template parameter so that one field order serves whatever sink type
// `codificar_exacto` hands to its generic lambda.
template <class S>
void volcar(S& s, const Producto& p) {
  s.escribir_sku(p.sku);
  s.escribir_nombre(p.nombre);
  s.escribir_decimal(p.precio_usd);
  s.escribir_decimal(p.impuesto_pct);
  s.escribir_decimal(p.stock);
  s.escribir_u16(p.capacidades);
  s.escribir_texto_opcional(p.categoria_id);
  s.escribir_decimal_opcional(p.precio_bruto_usd);
  s.escribir_decimal_opcional(p.margen_pct);
  s.escribir_bool(p.sin_stock);
  s.escribir_texto_opcional(p.unidad);
  s.escribir_bool(p.es_caja);
  s.escribir_u32_opcional(p.unidades_por_caja);
  s.escribir_decimal_opcional(p.precio_paquete_usd);
  s.escribir_texto_opcional(p.nombre_paquete);
  s.escribir_lista(p.presentaciones, [](S& o, const Presentacion& e) {
    o.escribir_texto(e.nombre);
    o.escribir_decimal(e.precio_usd);
    o.escribir_u32(e.unidades);
  });
}

// Reads one list element for `leer_lista`, in the order the lambda in `volcar` writes it: name,
// price, units.
Decodificado<Presentacion> leer_presentacion(Lector& l) {
  VELMORA_LEER(nombre, l.leer_texto());
  VELMORA_LEER(precio, l.leer_decimal());
  VELMORA_LEER(unidades, l.leer_u32());
  return Presentacion{std::move(nombre), precio, unidades};
}

}  // namespace

Bytes codificar_producto(const Producto& producto) {
  return codificar_exacto(producto, [](auto& s, const Producto& p) { volcar(s, p); });
}

Decodificado<Producto> decodificar_producto(std::span<const std::uint8_t> datos) {
  Lector l(datos);
  VELMORA_LEER(sku, l.leer_sku());
  VELMORA_LEER(nombre, l.leer_nombre());
  VELMORA_LEER(precio_usd, l.leer_decimal());
  VELMORA_LEER(impuesto_pct, l.leer_decimal());
  VELMORA_LEER(stock, l.leer_decimal());
  VELMORA_LEER(capacidades, l.leer_u16());
  VELMORA_LEER(categoria_id, l.leer_texto_opcional());
  VELMORA_LEER(precio_bruto_usd, l.leer_decimal_opcional());
  VELMORA_LEER(margen_pct, l.leer_decimal_opcional());
  VELMORA_LEER(sin_stock, l.leer_bool());
  VELMORA_LEER(unidad, l.leer_texto_opcional());
  VELMORA_LEER(es_caja, l.leer_bool());
  VELMORA_LEER(unidades_por_caja, l.leer_u32_opcional());
  VELMORA_LEER(precio_paquete_usd, l.leer_decimal_opcional());
  VELMORA_LEER(nombre_paquete, l.leer_texto_opcional());
  VELMORA_LEER(presentaciones, l.leer_lista(leer_presentacion));
  // Reached only when every read succeeded, so a partly read product is never returned. `Sku` and
  // `Nombre` have no public default constructor, which is why the product is built in one
  // expression from values already read.
  return Producto{
      .sku = sku,
      .nombre = nombre,
      .precio_usd = precio_usd,
      .impuesto_pct = impuesto_pct,
      .stock = stock,
      .capacidades = capacidades,
      .categoria_id = std::move(categoria_id),
      .precio_bruto_usd = precio_bruto_usd,
      .margen_pct = margen_pct,
      .sin_stock = sin_stock,
      .unidad = std::move(unidad),
      .es_caja = es_caja,
      .unidades_por_caja = unidades_por_caja,
      .precio_paquete_usd = precio_paquete_usd,
      .nombre_paquete = std::move(nombre_paquete),
      .presentaciones = std::move(presentaciones),
  };
}

}  // namespace velmora
