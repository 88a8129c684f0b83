#include "servicios/productos/producto_dto.hpp"

#include "json/campos.hpp"
#include "models/utf8.hpp"

namespace velmora {

namespace {

// The code's or name's bytes as text; bytes that are not UTF-8 give "".
std::string_view texto_o_vacio(std::string_view bytes) {
  return es_utf8_valido(bytes) ? bytes : std::string_view();
}

}  // namespace

ProductoDto producto_dto_de(Producto p) {
  std::vector<PresentacionDto> presentaciones;
  presentaciones.reserve(p.presentaciones.size());
  for (Presentacion& pr : p.presentaciones) {
    presentaciones.push_back(
        PresentacionDto{std::move(pr.nombre), texto_decimal(pr.precio_usd), pr.unidades});
  }
  return ProductoDto{p.sku,
                     p.nombre,
                     p.precio_usd,
                     p.impuesto_pct,
                     p.stock,
                     p.capacidades,
                     std::move(p.categoria_id),
                     p.precio_bruto_usd,
                     p.margen_pct,
                     p.sin_stock,
                     std::move(p.unidad),
                     p.es_caja,
                     p.unidades_por_caja,
                     p.precio_paquete_usd,
                     std::move(p.nombre_paquete),
                     std::move(presentaciones)};
}

void escribir_producto_dto(EscritorJson& e, const ProductoDto& p) {
  e.abrir_objeto();
  serializar_campo_texto(e, "sku", texto_o_vacio(p.sku.como_texto()));
  serializar_campo_texto(e, "nombre", texto_o_vacio(p.nombre.como_texto()));
  serializar_campo_decimal(e, "precioUsd", p.precio_usd);
  serializar_campo_decimal(e, "impuestoPct", p.impuesto_pct);
  serializar_campo_decimal(e, "stock", p.stock);
  serializar_campo_u64(e, "capacidades", p.capacidades);
  if (p.categoria_id) serializar_campo_texto(e, "categoriaId", *p.categoria_id);
  if (p.precio_bruto_usd) serializar_campo_decimal(e, "precioBrutoUsd", *p.precio_bruto_usd);
  if (p.margen_pct) serializar_campo_decimal(e, "margenPct", *p.margen_pct);
  if (p.sin_stock) serializar_campo_bool(e, "sinStock", true);
  if (p.unidad) serializar_campo_texto(e, "unidad", *p.unidad);
  if (p.es_caja) serializar_campo_bool(e, "esCaja", true);
  if (p.unidades_por_caja) serializar_campo_u64(e, "unidadesPorCaja", *p.unidades_por_caja);
  if (p.precio_paquete_usd) {
    serializar_campo_decimal(e, "precioPaqueteUsd", *p.precio_paquete_usd);
  }
  if (p.nombre_paquete) serializar_campo_texto(e, "nombrePaquete", *p.nombre_paquete);
  if (!p.presentaciones.empty()) {
    e.clave("presentaciones");
    e.abrir_arreglo();
    for (const PresentacionDto& pr : p.presentaciones) {
      e.abrir_objeto();
      serializar_campo_texto(e, "nombre", pr.nombre);
      serializar_campo_texto(e, "precioUsd", pr.precio_usd);
      serializar_campo_u64(e, "unidades", pr.unidades);
      e.cerrar_objeto();
    }
    e.cerrar_arreglo();
  }
  e.cerrar_objeto();
}

std::string serializar_productos(const std::vector<ProductoDto>& productos) {
  EscritorJson e;
  e.abrir_arreglo();
  for (const ProductoDto& p : productos) escribir_producto_dto(e, p);
  e.cerrar_arreglo();
  return std::move(e).terminar();
}

}  // namespace velmora
