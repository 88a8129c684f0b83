#include "comandos/productos.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "servicios/pasos.hpp"
#include "db/arboles.hpp"
#include "models/producto.hpp"
#include "models/propagar.hpp"
#include "models/recortar.hpp"
#include "servicios/capacidades.hpp"
#include "servicios/conversiones_error.hpp"
#include "servicios/lineas_venta.hpp"
#include "servicios/listado_productos.hpp"
#include "servicios/montos.hpp"
#include "servicios/precondiciones.hpp"
#include "servicios/producto_dto.hpp"
#include "servicios/producto_json.hpp"
#include "servicios/registros_jornada.hpp"
#include "servicios/textos.hpp"

namespace velmora::comandos {
namespace {

// --- the form -------------------------------------------------------------

// Presentations whose price does not parse are dropped (one beyond the bound
// is refused); 0 units count as 1.
Resultado<std::vector<Presentacion>> presentaciones_de(const std::vector<PresentacionDto>& dtos) {
  std::vector<Presentacion> salida;
  for (const PresentacionDto& p : dtos) {
    VELMORA_LEER(precio, decimal_laxo_de(p.precio_usd));
    if (!precio) continue;
    salida.push_back({p.nombre, *precio, p.unidades == 0 ? 1u : p.unidades});
  }
  return salida;
}

Resultado<Sku> sku_de(std::string_view texto) {
  auto sku = Sku::nuevo(normalizar_sku(texto));
  if (!sku) return std::unexpected(UIError("SKU invalido", Sku::kErrorLongitud));
  return std::move(*sku);
}

Resultado<Nombre> nombre_de(std::string_view texto) {
  auto nombre = Nombre::nuevo(recortar(texto));
  if (!nombre) return std::unexpected(UIError("nombre invalido", Nombre::kErrorLongitud));
  VELMORA_PROBAR(exigir_sin_control(recortar(texto), "El nombre", "nombre invalido"));
  return std::move(*nombre);
}

// The form's other texts, stored as given: the unit and the category id
// bounded, the package's and the presentations' names as names.
Resultado<void> exigir_textos(const ProductoInput& input) {
  if (input.unidad) VELMORA_PROBAR(exigir_texto_libre(*input.unidad, "La unidad"));
  if (input.categoria_id) VELMORA_PROBAR(exigir_texto_libre(*input.categoria_id, "La categoria"));
  if (input.nombre_paquete) {
    VELMORA_PROBAR(exigir_nombre_libre(*input.nombre_paquete, "El nombre del paquete"));
  }
  if (input.presentaciones) {
    for (const PresentacionDto& p : *input.presentaciones) {
      VELMORA_PROBAR(exigir_nombre_libre(p.nombre, "El nombre de la presentacion"));
    }
  }
  return {};
}

UIError capacidad_no_activa(std::uint16_t bits) {
  return error_de_negocio({ErrorNegocio::CapacidadNoActiva{bits}});
}

// The capabilities a new product asks for, each checked against the
// business's own: weighed first, so asking for both with neither active
// reports 3.
Resultado<std::uint16_t> capacidades_pedidas(const ProductoInput& input,
                                             std::uint16_t del_negocio) {
  std::uint16_t pedidas = kCapacidadUnidad;
  if (input.pesable) {
    pedidas |= kCapacidadPesable;
    if ((del_negocio & kCapacidadPesable) == 0) return std::unexpected(capacidad_no_activa(pedidas));
  }
  if (input.perecedero) {
    pedidas |= kCapacidadPerecedero;
    if ((del_negocio & kCapacidadPerecedero) == 0) {
      return std::unexpected(capacidad_no_activa(pedidas));
    }
  }
  return pedidas;
}

// A new product from the form, every check made; nothing is written.
Resultado<Producto> producto_nuevo(const ProductoInput& input, std::uint16_t del_negocio) {
  VELMORA_LEER(capacidades, capacidades_pedidas(input, del_negocio));
  VELMORA_LEER(sku, sku_de(input.sku));
  VELMORA_LEER(nombre, nombre_de(input.nombre));
  VELMORA_PROBAR(exigir_textos(input));
  VELMORA_LEER(precio, decimal_de(input.precio_usd));
  VELMORA_LEER(impuesto, decimal_de(input.impuesto_pct));
  VELMORA_LEER(stock, cantidad_de(input.stock_inicial));
  VELMORA_LEER(costo, decimal_laxo_opcional(input.precio_bruto_usd));
  VELMORA_LEER(margen, decimal_laxo_opcional(input.margen_pct));
  VELMORA_LEER(precio_paquete, decimal_laxo_opcional(input.precio_paquete_usd));
  std::vector<Presentacion> presentaciones;
  if (input.presentaciones) {
    VELMORA_LEER(leidas, presentaciones_de(*input.presentaciones));
    presentaciones = std::move(leidas);
  }
  if (precio.signo() <= 0 || stock.signo() < 0) {
    return std::unexpected(
        UIError("datos de producto invalidos",
                "SKU y nombre obligatorios; precio mayor a cero; stock no negativo"));
  }
  return Producto{
      .sku = std::move(sku),
      .nombre = std::move(nombre),
      .precio_usd = precio,
      .impuesto_pct = impuesto,
      .stock = stock,
      .capacidades = capacidades,
      .categoria_id = input.categoria_id,
      .precio_bruto_usd = costo,
      .margen_pct = margen,
      .sin_stock = input.sin_stock.value_or(false),
      .unidad = input.unidad,
      .es_caja = input.es_caja.value_or(false),
      .unidades_por_caja = input.unidades_por_caja,
      .precio_paquete_usd = precio_paquete,
      .nombre_paquete = input.nombre_paquete,
      .presentaciones = std::move(presentaciones),
  };
}

// The form merged into the stored record: what the form leaves out stays,
// and so do the SKU, the stock and every capability but the perishable one.
Resultado<void> fusionar(Producto& p, const ProductoInput& input) {
  if (const std::string_view nombre = recortar(input.nombre); !nombre.empty()) {
    VELMORA_LEER(nuevo, nombre_de(nombre));
    p.nombre = std::move(nuevo);
  }
  VELMORA_LEER(precio, decimal_laxo_de(input.precio_usd));
  if (precio && precio->signo() > 0) p.precio_usd = *precio;
  VELMORA_LEER(impuesto, decimal_laxo_de(input.impuesto_pct));
  if (impuesto) p.impuesto_pct = *impuesto;
  if (input.precio_bruto_usd) {
    VELMORA_LEER(costo, decimal_laxo_opcional(input.precio_bruto_usd));
    p.precio_bruto_usd = costo;
  }
  if (input.margen_pct) {
    VELMORA_LEER(margen, decimal_laxo_opcional(input.margen_pct));
    p.margen_pct = margen;
  }
  if (input.categoria_id) {
    const std::string_view categoria = recortar(*input.categoria_id);
    p.categoria_id = categoria.empty() ? std::nullopt : std::optional<std::string>(categoria);
  }
  if (input.sin_stock) p.sin_stock = *input.sin_stock;
  if (input.unidad) p.unidad = input.unidad;
  if (input.es_caja) p.es_caja = *input.es_caja;
  if (input.unidades_por_caja) p.unidades_por_caja = input.unidades_por_caja;
  if (input.precio_paquete_usd) {
    VELMORA_LEER(precio_paquete, decimal_laxo_opcional(input.precio_paquete_usd));
    p.precio_paquete_usd = precio_paquete;
  }
  if (input.nombre_paquete) p.nombre_paquete = input.nombre_paquete;
  if (input.presentaciones) {
    VELMORA_LEER(presentaciones, presentaciones_de(*input.presentaciones));
    p.presentaciones = std::move(presentaciones);
  }
  p.capacidades = static_cast<std::uint16_t>(
      input.perecedero ? (p.capacidades | kCapacidadPerecedero)
                       : (p.capacidades & ~kCapacidadPerecedero));
  return {};
}

// Whether an edit changes a price the product is sold at: by the unit, by
// the box or in one of its presentations (added, removed or repriced).
bool cambia_precio(const Producto& antes, const Producto& despues) {
  if (antes.precio_usd != despues.precio_usd ||
      antes.precio_paquete_usd != despues.precio_paquete_usd ||
      antes.presentaciones.size() != despues.presentaciones.size()) {
    return true;
  }
  for (std::size_t i = 0; i < antes.presentaciones.size(); ++i) {
    const Presentacion& a = antes.presentaciones[i];
    const Presentacion& d = despues.presentaciones[i];
    if (a.nombre != d.nombre || a.precio_usd != d.precio_usd || a.unidades != d.unidades) {
      return true;
    }
  }
  return false;
}

// --- store steps ----------------------------------------------------------

// The engine's text as the diagnosis, or the full-disk notice when the disk
// had no space (the owner can act on that one).
std::string diagnostico_motor(const kovra::Error& error, std::string texto) {
  return es_falta_de_espacio(error) ? std::string(kDiagnosticoDiscoLleno) : std::move(texto);
}

UIError error_db(const kovra::Error& error) {
  return UIError("error db", diagnostico_motor(error, texto_error_almacenamiento(error)));
}

// The duplicate check and the insert, under one hold of the store.
Resultado<void> insertar_nuevo(AppState& estado, const Producto& producto) {
  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(t, mapear_error(acceso->arbol(Arbol::Productos)));
  auto previo = t.get(producto.sku.como_bytes());
  if (!previo) return err_de_db(error_almacenamiento(previo.error()));
  if (*previo) {
    return err_de_db(
        DbError(ErrorNegocio{ErrorNegocio::SkuDuplicado{std::string(producto.sku.como_texto())}}));
  }
  if (auto r = t.insert(producto.sku.como_bytes(), codificar_producto(producto)); !r) {
    return err_de_db(error_almacenamiento(r.error()));
  }
  return {};
}

Resultado<std::vector<ProductoDto>> productos_listados(AppState& estado) {
  auto acceso = estado.base_datos->bloquear();
  auto t = acceso->arbol(Arbol::Productos);
  if (!t) return std::unexpected(UIError("error db", texto_db_error(t.error())));
  std::vector<ProductoDto> lista;
  // The products the store keeps decoded, when the whole tree reads; else the
  // walk that passes over the entries the engine cannot read.
  if (auto memoria = acceso->productos_en_memoria()) {
    lista.reserve((*memoria)->entradas().size());
    for (const auto& e : (*memoria)->entradas()) {
      if (e.registro) {
        lista.push_back(producto_dto_de(*e.registro));
      } else if (auto json = deserializar_producto_json(e.valor)) {
        lista.push_back(producto_dto_de(std::move(*json)));
      }
    }
    return lista;
  }
  kovra::Iter entradas = t->iter();
  while (auto dto = siguiente_producto_listado(entradas)) lista.push_back(std::move(*dto));
  return lista;
}

// Read, merge and write back under the key read, under one hold of the store.
Resultado<void> actualizar_almacenado(AppState& estado, const Sku& sku,
                                      const ProductoInput& input) {
  auto acceso = estado.base_datos->bloquear();
  auto t = acceso->arbol(Arbol::Productos);
  if (!t) return std::unexpected(UIError("error db", texto_db_error(t.error())));
  auto valor = t->get(sku.como_bytes());
  if (!valor) return std::unexpected(error_db(valor.error()));
  if (!*valor) return std::unexpected(UIError("producto inexistente", "El SKU indicado no existe"));
  auto producto = leer_producto_almacenado((**valor).as_bytes());
  if (!producto) return std::unexpected(UIError("error deserializacion", producto.error()));
  const Producto antes = *producto;
  VELMORA_PROBAR(fusionar(*producto, input));
  // Under the key it was read from: a record of the older form whose inner
  // code differs from its key is replaced, not copied under a second key.
  if (cambia_precio(antes, *producto)) {
    // The product and the open shift's count of price changes together.
    Tanda tanda;
    tanda.escribir(Arbol::Productos, sku.como_bytes(), codificar_producto(*producto));
    VELMORA_PROBAR(mapear_error(contar_en_jornada(*acceso, tanda, RegistroJornada::CambioPrecio)));
    if (auto r = acceso->asentar(std::move(tanda)); !r) {
      return std::unexpected(UIError("error actualizando producto", texto_db_error(r.error())));
    }
    return {};
  }
  if (auto r = t->insert(sku.como_bytes(), codificar_producto(*producto)); !r) {
    return std::unexpected(UIError(
        "error actualizando producto",
        diagnostico_motor(r.error(), texto_db_error(error_almacenamiento(r.error())))));
  }
  return {};
}

Resultado<void> quitar(AppState& estado, std::string_view clave) {
  auto acceso = estado.base_datos->bloquear();
  auto t = acceso->arbol(Arbol::Productos);
  if (!t) return std::unexpected(UIError("error db", texto_db_error(t.error())));
  if (auto r = t->remove(bytes_de(clave)); !r) {
    return std::unexpected(UIError(
        "error eliminando", diagnostico_motor(r.error(), texto_error_almacenamiento(r.error()))));
  }
  return {};
}

// --- the commands' steps --------------------------------------------------

Resultado<void> crear(AppState& estado, const ProductoInput& input) {
  VELMORA_LEER(config, exigir_negocio_inicializado(estado));
  VELMORA_LEER(producto, producto_nuevo(input, capacidades_de_rubros(config.rubros)));
  return insertar_nuevo(estado, producto);
}

Resultado<std::vector<ProductoDto>> listar(AppState& estado) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  return productos_listados(estado);
}

Resultado<void> actualizar(AppState& estado, const ProductoInput& input) {
  VELMORA_LEER(config, exigir_negocio_inicializado(estado));
  if (input.perecedero && (capacidades_de_rubros(config.rubros) & kCapacidadPerecedero) == 0) {
    return std::unexpected(capacidad_no_activa(kCapacidadPerecedero));
  }
  VELMORA_LEER(sku, sku_de(input.sku));
  VELMORA_PROBAR(exigir_textos(input));
  return actualizar_almacenado(estado, sku, input);
}

Resultado<void> eliminar(AppState& estado, std::string_view sku) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  return quitar(estado, normalizar_sku(sku));
}

}  // namespace

Respuesta crear_producto(AppState& estado, ProductoInput input) {
  return responder_unidad(convertir_resultado(crear(estado, input)));
}

Respuesta listar_productos(AppState& estado) {
  auto lista = convertir_resultado(listar(estado));
  if (!lista) return Respuesta{false, std::move(lista.error().json)};
  return Respuesta{true, serializar_productos(*lista)};
}

Respuesta actualizar_producto(AppState& estado, ProductoInput input) {
  return responder_unidad(convertir_resultado(actualizar(estado, input)));
}

Respuesta eliminar_producto(AppState& estado, std::string sku) {
  return responder_unidad(convertir_resultado(eliminar(estado, sku)));
}

}  // namespace velmora::comandos
