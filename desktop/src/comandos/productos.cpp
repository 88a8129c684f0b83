#include "comandos/productos.hpp"

#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "servicios/comun/pasos.hpp"
#include "db/arboles.hpp"
#include "models/cita_breve.hpp"
#include "models/producto.hpp"
#include "models/propagar.hpp"
#include "models/recortar.hpp"
#include "servicios/negocio/capacidades.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/venta/lineas_venta.hpp"
#include "servicios/productos/listado_productos.hpp"
#include "servicios/comun/montos.hpp"
#include "servicios/comun/precondiciones.hpp"
#include "servicios/productos/producto_dto.hpp"
#include "servicios/productos/producto_json.hpp"
#include "servicios/negocio/registros_jornada.hpp"
#include "servicios/comun/textos.hpp"

namespace velmora::comandos {
namespace {

// --- the form -------------------------------------------------------------

// An optional figure of the form: none when absent or blank (the form's
// empty field, which clears it on an update); else read and within `limite`,
// or refused naming the field: a text the form sent that reads as no figure
// is never taken as one left out, or the owner is told a change was saved
// that was not.
Resultado<std::optional<Decimal>> figura_opcional(const std::optional<std::string>& texto,
                                                  const Limite& limite) {
  if (!texto || recortar(*texto).empty()) return std::nullopt;
  auto valor = decimal_de(*texto);
  if (!valor) {
    return std::unexpected(UIError(fmt::format("{} invalido: {}", limite.clave, cita_breve(*texto)),
                                   std::move(valor.error().diagnosis)));
  }
  VELMORA_PROBAR(exigir_limite(*valor, *texto, limite));
  return *valor;
}

// Presentations whose price is blank are dropped; one whose price is no
// figure, or out of its limit, is refused; 0 units count as 1, and more than
// kUnidadesMaximas are refused.
Resultado<std::vector<Presentacion>> presentaciones_de(const std::vector<PresentacionDto>& dtos) {
  std::vector<Presentacion> salida;
  for (const PresentacionDto& p : dtos) {
    VELMORA_LEER(precio, figura_opcional(p.precio_usd, kLimitePrecioPresentacion));
    if (!precio) continue;
    VELMORA_PROBAR(exigir_unidades(p.unidades, "presentaciones[].unidades",
                                   "Una presentacion"));
    salida.push_back({p.nombre, *precio, p.unidades == 0 ? 1u : p.unidades});
  }
  return salida;
}

// The figures of the form that no reading checks by itself: the units per
// box within their limit.
Resultado<void> exigir_unidades_por_caja(const ProductoInput& input) {
  if (input.unidades_por_caja) {
    VELMORA_PROBAR(exigir_unidades(*input.unidades_por_caja, "unidadesPorCaja", "Una caja"));
  }
  return {};
}

// A SKU is printed on every ticket and searched for as typed: a control or
// invisible format character in one is no code a shop labels with.
Resultado<Sku> sku_de(std::string_view texto) {
  const std::string normalizado = normalizar_sku(texto);
  auto sku = Sku::nuevo(normalizado);
  if (!sku) return std::unexpected(UIError("SKU invalido", Sku::kErrorLongitud));
  VELMORA_PROBAR(exigir_nombre(normalizado, "El SKU", "SKU invalido"));
  return std::move(*sku);
}

Resultado<Nombre> nombre_de(std::string_view texto) {
  auto nombre = Nombre::nuevo(recortar(texto));
  if (!nombre) return std::unexpected(UIError("nombre invalido", Nombre::kErrorLongitud));
  VELMORA_PROBAR(exigir_nombre(recortar(texto), "El nombre", "nombre invalido"));
  return std::move(*nombre);
}

// The form's other texts, stored as given: the unit, the category id, the
// package's and the presentations' names as names (a unit or category that
// shows as nothing would be another unit or category that looks the same).
Resultado<void> exigir_textos(const ProductoInput& input) {
  // A blank unit or category clears it; any other text names one.
  const auto nombre_o_blanco = [](const std::string& texto, std::string_view campo) {
    return recortar(texto).empty() ? exigir_texto_libre(texto, campo)
                                   : exigir_nombre_libre(texto, campo);
  };
  if (input.unidad) VELMORA_PROBAR(nombre_o_blanco(*input.unidad, "La unidad"));
  if (input.categoria_id) VELMORA_PROBAR(nombre_o_blanco(*input.categoria_id, "La categoria"));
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
  VELMORA_LEER(costo, figura_opcional(input.precio_bruto_usd, kLimiteCosto));
  VELMORA_LEER(margen, figura_opcional(input.margen_pct, kLimiteMargen));
  VELMORA_LEER(precio_paquete, figura_opcional(input.precio_paquete_usd, kLimitePrecioPaquete));
  VELMORA_PROBAR(exigir_unidades_por_caja(input));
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
  VELMORA_PROBAR(exigir_limite(impuesto, input.impuesto_pct, kLimiteImpuesto));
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

// A figure the update must read, or its refusal naming the field. The price
// and the tax are required members; a blank one keeps the stored figure, as
// the form's empty field does.
Resultado<std::optional<Decimal>> figura_requerida(const std::string& texto,
                                                   const Limite& limite) {
  return figura_opcional(std::optional<std::string>(texto), limite);
}

// The form merged into the stored record: what the form leaves out stays,
// and so do the SKU, the stock and every capability but the perishable one.
// Every figure is read before anything is merged, so a refusal of one
// leaves the record as it was (it is not written either way).
Resultado<void> fusionar(Producto& p, const ProductoInput& input) {
  VELMORA_LEER(precio, figura_requerida(input.precio_usd, kLimitePrecio));
  VELMORA_LEER(impuesto, figura_requerida(input.impuesto_pct, kLimiteImpuesto));
  // The stock is never changed here, but a stock the update cannot read is
  // refused as any other figure: the form sent something it did not mean.
  if (!recortar(input.stock_inicial).empty()) VELMORA_PROBAR(cantidad_de(input.stock_inicial));
  VELMORA_LEER(costo, figura_opcional(input.precio_bruto_usd, kLimiteCosto));
  VELMORA_LEER(margen, figura_opcional(input.margen_pct, kLimiteMargen));
  VELMORA_LEER(precio_paquete, figura_opcional(input.precio_paquete_usd, kLimitePrecioPaquete));
  VELMORA_PROBAR(exigir_unidades_por_caja(input));
  std::optional<std::vector<Presentacion>> presentaciones;
  if (input.presentaciones) {
    VELMORA_LEER(leidas, presentaciones_de(*input.presentaciones));
    presentaciones = std::move(leidas);
  }
  if (const std::string_view nombre = recortar(input.nombre); !nombre.empty()) {
    VELMORA_LEER(nuevo, nombre_de(nombre));
    p.nombre = std::move(nuevo);
  }
  if (precio) p.precio_usd = *precio;
  if (impuesto) p.impuesto_pct = *impuesto;
  if (input.precio_bruto_usd) p.precio_bruto_usd = costo;
  if (input.margen_pct) p.margen_pct = margen;
  if (input.categoria_id) {
    const std::string_view categoria = recortar(*input.categoria_id);
    p.categoria_id = categoria.empty() ? std::nullopt : std::optional<std::string>(categoria);
  }
  if (input.sin_stock) p.sin_stock = *input.sin_stock;
  if (input.unidad) p.unidad = input.unidad;
  if (input.es_caja) p.es_caja = *input.es_caja;
  if (input.unidades_por_caja) p.unidades_por_caja = input.unidades_por_caja;
  if (input.precio_paquete_usd) p.precio_paquete_usd = precio_paquete;
  if (input.nombre_paquete) p.nombre_paquete = input.nombre_paquete;
  if (presentaciones) p.presentaciones = std::move(*presentaciones);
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
