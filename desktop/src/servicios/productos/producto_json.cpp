/*
 * Reads a stored product from its older JSON text, or from the binary encoding first when the form
 * isn't known. The bytes become a JsonValor tree, leer_dto fills a ProductoLeido from it as the
 * kDto descriptions say, and only then is a Producto assembled. An error in the JSON ends the
 * reading with its text, so a partly read product is not returned.
 */
#include "servicios/productos/producto_json.hpp"

#include <fmt/format.h>
#include <optional>
#include <string_view>

#include "json/cita.hpp"
#include "json/descripcion_dto.hpp"
#include "json/json_lector.hpp"
#include "json/json_valor.hpp"

namespace velmora {

namespace {

// Rule A: a JSON string read as a plain decimal, else in scientific notation.
std::expected<Decimal, std::string> decimal_regla_a(const JsonValor& v) {
  // A JSON number is refused, not converted: 1.5 without quotes fails here even though "1.5" would
  // read.
  if (v.tipo() != JsonValor::Tipo::Texto) return std::unexpected(error_tipo(v, kEsperadoDecimal));
  const std::string& texto = v.como_texto();
  auto d = Decimal::parsear(texto);
  // The plain form goes first: "1.50" reads there and keeps both decimals. "4e1" fails it and
  // reads here as 40, while "abc" fails both and is quoted in the error.
  if (!d) d = Decimal::parsear_cientifico(texto);
  if (!d) {
    return std::unexpected(
        fmt::format("invalid value: string {}, expected {}", citar(texto), kEsperadoDecimal));
  }
  return *d;
}

// Rule B: null is absent; a JSON string is read as a plain decimal only, a
// failure giving the decimal parser's own text.
std::expected<std::optional<Decimal>, std::string> decimal_regla_b(const JsonValor& v) {
  // Null has to be tested before the type, or an absent amount would be reported as a wrong type.
  if (v.es_nulo()) return std::optional<Decimal>();
  if (v.tipo() != JsonValor::Tipo::Texto) return std::unexpected(error_tipo(v, kEsperadoDecimal));
  // No second attempt in scientific notation, so "1.5e3" is refused here although rule A reads it
  // as 1500.
  auto d = Decimal::parsear(v.como_texto());
  if (!d) return std::unexpected(std::string(describir(d.error())));
  return std::optional<Decimal>(*d);
}

// Two kinds of failure pass through: a value that is not a string gives the text of leer_texto,
// and a string of the wrong length, such as "", gives the text of Sku::nuevo.
std::expected<Sku, std::string> leer_sku(const JsonValor& v) {
  auto t = leer_texto(v);
  if (!t) return std::unexpected(std::move(t.error()));
  return Sku::nuevo(*t);
}

std::expected<Nombre, std::string> leer_nombre(const JsonValor& v) {
  auto t = leer_texto(v);
  if (!t) return std::unexpected(std::move(t.error()));
  return Nombre::nuevo(*t);
}

std::expected<std::uint16_t, std::string> leer_u16(const JsonValor& v) {
  // The bound makes the narrowing below lossless: 65535 is accepted and 65536 is an error, not 0.
  auto n = leer_natural(v, 0xFFFF, "u16");
  if (!n) return std::unexpected(std::move(n.error()));
  return static_cast<std::uint16_t>(*n);
}

// The older form's members as read, before the product is assembled: `Sku`
// and `Nombre` have no empty state, so the six required members wait here as
// optionals until every member has been read.
struct ProductoLeido {
  // These first six are filled whenever leer_dto succeeds, since the description marks them as
  // required; the later optionals may stay empty.
  std::optional<Sku> sku;
  std::optional<Nombre> nombre;
  std::optional<Decimal> precio_usd;
  std::optional<Decimal> impuesto_pct;
  std::optional<Decimal> stock;
  std::optional<std::uint16_t> capacidades;
  std::optional<std::string> categoria_id;
  std::optional<Decimal> precio_bruto_usd;
  std::optional<Decimal> margen_pct;
  // The default stands when the member is missing. A null is refused, unlike for the optional
  // members.
  bool sin_stock = false;
  std::optional<std::string> unidad;
  bool es_caja = false;
  std::optional<std::uint32_t> unidades_por_caja;
  std::optional<Decimal> precio_paquete_usd;
  std::optional<std::string> nombre_paquete;
  std::vector<Presentacion> presentaciones;
};

}  // namespace

// All three members are needed. The order here is also the order of the array form, so
// ["Bulto","4e1",48] reads as name, price and units.
template <>
inline constexpr auto kDto<Presentacion> = describir_dto<Presentacion>(
    "Presentacion", campo("nombre", &Presentacion::nombre),
    campo("precio_usd", &Presentacion::precio_usd).leido_con(decimal_regla_a),
    campo("unidades", &Presentacion::unidades));

// The order of the members is part of the stored form, because an array is read by position: index
// 0 is the SKU and index 7 the precio_bruto_usd. An array may stop after the sixth element, so 6
// to 16 elements are accepted and 5 or 17 refused. The name "Producto" appears in error texts,
// which is why it isn't the struct's own name.
template <>
inline constexpr auto kDto<ProductoLeido> =
    describir_dto<ProductoLeido>(
        "Producto", campo("sku", &ProductoLeido::sku).leido_con(leer_sku).requerido(),
        campo("nombre", &ProductoLeido::nombre).leido_con(leer_nombre).requerido(),
        campo("precio_usd", &ProductoLeido::precio_usd).leido_con(decimal_regla_a).requerido(),
        campo("impuesto_pct", &ProductoLeido::impuesto_pct).leido_con(decimal_regla_a).requerido(),
        campo("stock", &ProductoLeido::stock).leido_con(decimal_regla_a).requerido(),
        campo("capacidades", &ProductoLeido::capacidades).leido_con(leer_u16).requerido(),
        campo("categoria_id", &ProductoLeido::categoria_id),
        campo("precio_bruto_usd", &ProductoLeido::precio_bruto_usd).leido_con(decimal_regla_b),
        campo("margen_pct", &ProductoLeido::margen_pct).leido_con(decimal_regla_b),
        campo("sin_stock", &ProductoLeido::sin_stock).puede_faltar(),
        campo("unidad", &ProductoLeido::unidad),
        campo("es_caja", &ProductoLeido::es_caja).puede_faltar(),
        campo("unidades_por_caja", &ProductoLeido::unidades_por_caja),
        campo("precio_paquete_usd", &ProductoLeido::precio_paquete_usd).leido_con(decimal_regla_b),
        campo("nombre_paquete", &ProductoLeido::nombre_paquete),
        campo("presentaciones", &ProductoLeido::presentaciones).puede_faltar())
        .minimo_en_arreglo(6);

std::expected<Producto, std::string> deserializar_producto_json(
    std::span<const std::uint8_t> bytes) {
  // The view covers the bytes without a copy and carries their length, so a zero byte inside
  // doesn't end the text early. The depth limit also counts members that are later ignored.
  auto json = leer_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        JsonValor::kProfundidadMaxima);
  if (!json) return std::unexpected(std::move(json.error()));

  auto leido = leer_dto<ProductoLeido>(*json);
  if (!leido) return std::unexpected(std::move(leido.error()));
  ProductoLeido& p = *leido;
  // The six dereferences rely on the required marks in the description. The values go in by
  // position, and several neighbours are all Decimal, so a swapped pair would still compile.
  return Producto{*p.sku,
                  *p.nombre,
                  *p.precio_usd,
                  *p.impuesto_pct,
                  *p.stock,
                  *p.capacidades,
                  std::move(p.categoria_id),
                  p.precio_bruto_usd,
                  p.margen_pct,
                  p.sin_stock,
                  std::move(p.unidad),
                  p.es_caja,
                  p.unidades_por_caja,
                  p.precio_paquete_usd,
                  std::move(p.nombre_paquete),
                  std::move(p.presentaciones)};
}

std::expected<Producto, std::string> leer_producto_almacenado(std::span<const std::uint8_t> bytes) {
  // The JSON reader runs only once the binary decoder has refused the bytes, so a damaged binary
  // value is reported with a JSON error.
  if (auto binario = decodificar_producto(bytes)) return std::move(*binario);
  return deserializar_producto_json(bytes);
}

}  // namespace velmora
