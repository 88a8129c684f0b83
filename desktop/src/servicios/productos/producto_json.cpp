#include "servicios/productos/producto_json.hpp"

#include <fmt/format.h>
#include <array>
#include <string_view>

#include "json/cita.hpp"
#include "json/json_lector.hpp"
#include "json/json_valor.hpp"

namespace velmora {

namespace {

using Vacio = std::expected<void, std::string>;

constexpr std::array<CampoRegistro, 16> kCamposProducto{{{"sku"},
                                                         {"nombre"},
                                                         {"precio_usd"},
                                                         {"impuesto_pct"},
                                                         {"stock"},
                                                         {"capacidades"},
                                                         {"categoria_id"},
                                                         {"precio_bruto_usd"},
                                                         {"margen_pct"},
                                                         {"sin_stock"},
                                                         {"unidad"},
                                                         {"es_caja"},
                                                         {"unidades_por_caja"},
                                                         {"precio_paquete_usd"},
                                                         {"nombre_paquete"},
                                                         {"presentaciones"}}};
constexpr FormaRegistro kFormaProducto{"struct Producto", "struct Producto with 16 elements",
                                       kCamposProducto, 6};

constexpr std::array<CampoRegistro, 3> kCamposPresentacion{
    {{"nombre"}, {"precio_usd"}, {"unidades"}}};
constexpr FormaRegistro kFormaPresentacion{
    "struct Presentacion", "struct Presentacion with 3 elements", kCamposPresentacion, 3};

// Rule A: a JSON string read as a plain decimal, else in scientific notation.
std::expected<Decimal, std::string> decimal_regla_a(const JsonValor& v) {
  if (v.tipo() != JsonValor::Tipo::Texto) return std::unexpected(error_tipo(v, kEsperadoDecimal));
  const std::string& texto = v.como_texto();
  auto d = Decimal::parsear(texto);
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
  if (v.es_nulo()) return std::optional<Decimal>();
  if (v.tipo() != JsonValor::Tipo::Texto) return std::unexpected(error_tipo(v, kEsperadoDecimal));
  auto d = Decimal::parsear(v.como_texto());
  if (!d) return std::unexpected(std::string(describir(d.error())));
  return std::optional<Decimal>(*d);
}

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
  auto n = leer_natural(v, 0xFFFF, "u16");
  if (!n) return std::unexpected(std::move(n.error()));
  return static_cast<std::uint16_t>(*n);
}

auto texto_opcional(const JsonValor& v) {
  return leer_opcional(v, leer_texto);
}

std::expected<Presentacion, std::string> leer_presentacion(const JsonValor& valor) {
  Presentacion p;
  std::array<bool, 3> visto{};
  auto r =
      recorrer_registro(valor, kFormaPresentacion, [&](std::size_t i, const JsonValor& v) -> Vacio {
        visto[i] = true;
        switch (i) {
          case 0:
            return guardar(leer_texto(v), p.nombre);
          case 1:
            return guardar(decimal_regla_a(v), p.precio_usd);
          default:
            return guardar(leer_u32(v), p.unidades);
        }
      });
  if (!r) return std::unexpected(std::move(r.error()));
  for (std::size_t i = 0; i < visto.size(); ++i) {
    if (!visto[i]) return std::unexpected(error_campo_faltante(kCamposPresentacion[i].clave));
  }
  return p;
}

}  // namespace

std::expected<Producto, std::string> deserializar_producto_json(
    std::span<const std::uint8_t> bytes) {
  auto json = leer_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        JsonValor::kProfundidadMaxima);
  if (!json) return std::unexpected(std::move(json.error()));

  // `Sku` and `Nombre` have no empty state: the product is assembled once
  // every member has been read.
  std::optional<Sku> sku;
  std::optional<Nombre> nombre;
  std::optional<Decimal> precio_usd, impuesto_pct, stock;
  std::optional<std::uint16_t> capacidades;
  std::optional<std::string> categoria_id, unidad, nombre_paquete;
  std::optional<Decimal> precio_bruto_usd, margen_pct, precio_paquete_usd;
  bool sin_stock = false, es_caja = false;
  std::optional<std::uint32_t> unidades_por_caja;
  std::vector<Presentacion> presentaciones;

  auto r =
      recorrer_registro(*json, kFormaProducto, [&](std::size_t i, const JsonValor& v) -> Vacio {
        switch (i) {
          case 0:
            return guardar(leer_sku(v), sku);
          case 1:
            return guardar(leer_nombre(v), nombre);
          case 2:
            return guardar(decimal_regla_a(v), precio_usd);
          case 3:
            return guardar(decimal_regla_a(v), impuesto_pct);
          case 4:
            return guardar(decimal_regla_a(v), stock);
          case 5:
            return guardar(leer_u16(v), capacidades);
          case 6:
            return guardar(texto_opcional(v), categoria_id);
          case 7:
            return guardar(decimal_regla_b(v), precio_bruto_usd);
          case 8:
            return guardar(decimal_regla_b(v), margen_pct);
          case 9:
            return guardar(leer_booleano(v), sin_stock);
          case 10:
            return guardar(texto_opcional(v), unidad);
          case 11:
            return guardar(leer_booleano(v), es_caja);
          case 12:
            return guardar(leer_opcional(v, leer_u32), unidades_por_caja);
          case 13:
            return guardar(decimal_regla_b(v), precio_paquete_usd);
          case 14:
            return guardar(texto_opcional(v), nombre_paquete);
          default:
            return guardar(leer_lista(v, leer_presentacion), presentaciones);
        }
      });
  if (!r) return std::unexpected(std::move(r.error()));
  const bool presentes[] = {sku.has_value(),          nombre.has_value(), precio_usd.has_value(),
                            impuesto_pct.has_value(), stock.has_value(),  capacidades.has_value()};
  for (std::size_t i = 0; i < std::size(presentes); ++i) {
    if (!presentes[i]) return std::unexpected(error_campo_faltante(kCamposProducto[i].clave));
  }
  return Producto{*sku,
                  *nombre,
                  *precio_usd,
                  *impuesto_pct,
                  *stock,
                  *capacidades,
                  std::move(categoria_id),
                  precio_bruto_usd,
                  margen_pct,
                  sin_stock,
                  std::move(unidad),
                  es_caja,
                  unidades_por_caja,
                  precio_paquete_usd,
                  std::move(nombre_paquete),
                  std::move(presentaciones)};
}

std::expected<Producto, std::string> leer_producto_almacenado(std::span<const std::uint8_t> bytes) {
  if (auto binario = decodificar_producto(bytes)) return std::move(*binario);
  return deserializar_producto_json(bytes);
}

}  // namespace velmora
