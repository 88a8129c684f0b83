/*
 * Gives a product its listed JSON form and builds the listed value from a stored one.
 * producto_dto_de turns a Producto into a ProductoDto, and the description in kDto fixes the
 * member names, their order and which absent members are dropped. Writing one product and writing
 * a whole list both go through that description, so the two forms can't drift apart.
 */
#include "servicios/productos/producto_dto.hpp"

#include "json/descripcion_dto.hpp"
#include "models/utf8.hpp"

namespace velmora {

namespace {

// The code's or name's bytes as text; bytes that are not UTF-8 give "".
std::string_view texto_o_vacio(std::string_view bytes) {
  // Nothing is copied: the view returned refers to the caller's bytes, which must outlive it.
  return es_utf8_valido(bytes) ? bytes : std::string_view();
}

}  // namespace

// The inherited fields are pointers to members of Producto, so campo has to be told the class;
// presentaciones_listadas belongs to ProductoDto itself and needs no such argument.
template <>
inline constexpr auto kDto<ProductoDto> = describir_dto<ProductoDto>(
    "ProductoDto",
    campo<ProductoDto>("sku",
                       [](const ProductoDto& p) { return texto_o_vacio(p.sku.como_texto()); }),
    campo<ProductoDto>("nombre",
                       [](const ProductoDto& p) { return texto_o_vacio(p.nombre.como_texto()); }),
    campo<ProductoDto>("precioUsd", &ProductoDto::precio_usd),
    campo<ProductoDto>("impuestoPct", &ProductoDto::impuesto_pct),
    campo<ProductoDto>("stock", &ProductoDto::stock),
    campo<ProductoDto>("capacidades", &ProductoDto::capacidades),
    campo<ProductoDto>("categoriaId", &ProductoDto::categoria_id).omitido_si_vacio(),
    campo<ProductoDto>("precioBrutoUsd", &ProductoDto::precio_bruto_usd).omitido_si_vacio(),
    campo<ProductoDto>("margenPct", &ProductoDto::margen_pct).omitido_si_vacio(),
    campo<ProductoDto>("sinStock", &ProductoDto::sin_stock).omitido_si_vacio(),
    campo<ProductoDto>("unidad", &ProductoDto::unidad).omitido_si_vacio(),
    campo<ProductoDto>("esCaja", &ProductoDto::es_caja).omitido_si_vacio(),
    campo<ProductoDto>("unidadesPorCaja", &ProductoDto::unidades_por_caja).omitido_si_vacio(),
    campo<ProductoDto>("precioPaqueteUsd", &ProductoDto::precio_paquete_usd).omitido_si_vacio(),
    campo<ProductoDto>("nombrePaquete", &ProductoDto::nombre_paquete).omitido_si_vacio(),
    campo("presentaciones", &ProductoDto::presentaciones_listadas).omitido_si_vacio());

ProductoDto producto_dto_de(Producto p) {
  std::vector<PresentacionDto> presentaciones;
  presentaciones.reserve(p.presentaciones.size());
  // Taken by non-const reference so that each name can be moved out. This has to run before p
  // itself is moved.
  for (Presentacion& pr : p.presentaciones) {
    presentaciones.push_back(
        PresentacionDto{std::move(pr.nombre), texto_decimal(pr.precio_usd), pr.unidades});
  }
  // The entries left behind have lost their names; clearing them keeps the inherited list empty,
  // so the presentations are held once.
  p.presentaciones.clear();
  return ProductoDto{std::move(p), std::move(presentaciones)};
}

void escribir_producto_dto(EscritorJson& e, const ProductoDto& producto) {
  escribir_dto(e, producto);
}

std::string serializar_productos(const std::vector<ProductoDto>& productos) {
  return texto_dto(productos);
}

}  // namespace velmora
