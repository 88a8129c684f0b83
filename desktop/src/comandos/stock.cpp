#include "comandos/stock.hpp"

#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "servicios/comun/identificadores.hpp"
#include "servicios/comun/pasos.hpp"
#include "db/arboles.hpp"
#include "json/descripcion_dto.hpp"
#include "json/json_escritor.hpp"
#include "models/ajustes.hpp"
#include "models/lote.hpp"
#include "models/movimiento_stock.hpp"
#include "models/producto.hpp"
#include "models/propagar.hpp"
#include "models/tiempo_unix.hpp"
#include "models/uuid.hpp"
#include "servicios/negocio/capacidades.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/error_calculo.hpp"
#include "servicios/venta/lineas_venta.hpp"
#include "servicios/comun/montos.hpp"
#include "servicios/comun/precondiciones.hpp"
#include "servicios/negocio/registros_jornada.hpp"
#include "servicios/comun/respuestas.hpp"

namespace velmora {

// A batch as the page lists it, `LoteDto`.
template <>
inline constexpr auto kDto<Lote> = describir_dto<Lote>(
    "LoteDto", campo("id", &Lote::id), campo("sku", &Lote::sku),
    campo("cantidadInicial", &Lote::cantidad_inicial), campo("disponible", &Lote::disponible),
    campo("horneadoUnix", &Lote::horneado_unix), campo("caduceUnix", &Lote::caduce_unix));

}  // namespace velmora

namespace velmora::comandos {
namespace {

constexpr SemaforoStock kSemaforoInicial{5, 15};

// The first second of the year 10000 (UTC): an expiry from then on is no
// date a shop means, and no date the page can show in four digits.
constexpr std::int64_t kCaducidadLimite = 253'402'300'800;

// --- checks ---------------------------------------------------------------

Resultado<Decimal> cantidad_positiva(std::string_view texto) {
  VELMORA_LEER(cantidad, cantidad_de(texto));
  if (cantidad.signo() <= 0) return std::unexpected(UIError("cantidad invalida", "Debe ser mayor a cero"));
  return cantidad;
}

Resultado<MovimientoStock> movimiento(std::string_view sku, const Decimal& cantidad,
                                      TipoMovimiento tipo) {
  auto m = MovimientoStock::nuevo(sku, cantidad, tipo, std::nullopt);
  if (!m) return err_de_db(DbError(DbError::Io{std::move(m).error()}));
  return std::move(*m);
}

// --- store steps (the caller holds the store) -------------------------------

// The record under `clave` in `arbol`, decoded: a missing one is the rule
// `ProductoInexistente` (a batch names its product), one that does not decode
// a decoding error.
template <class T>
Resultado<T> almacenado(const Ledger& ledger, Arbol arbol, std::string_view clave,
                        Decodificado<T> (*decodificar)(std::span<const std::uint8_t>)) {
  VELMORA_LEER(t, mapear_error(ledger.arbol(arbol)));
  auto valor = t.get(bytes_de(clave));
  if (!valor) return err_de_db(error_almacenamiento(valor.error()));
  if (!*valor) return regla(ErrorNegocio::ProductoInexistente{});
  auto registro = decodificar((**valor).as_bytes());
  if (!registro) return err_de_db(DbError(std::move(registro).error()));
  return std::move(*registro);
}

// The stored product `sku` in the binary form; one in the older JSON form is
// a decoding error.
Resultado<Producto> producto_almacenado(const Ledger& ledger, std::string_view sku) {
  return almacenado(ledger, Arbol::Productos, sku, decodificar_producto);
}

Resultado<Lote> lote_almacenado(const Ledger& ledger, std::string_view id) {
  return almacenado(ledger, Arbol::Lotes, id, decodificar_lote);
}

// The movement applied to `producto`, read in this same hold, and written
// with whatever else `tanda` holds (one batch, one flush): the answer is the
// stock it leaves.
// A stock beyond the quantities' bound is refused before anything is
// written: each purchase is bounded, but three of them are not, and a stock
// no shop holds makes the inventory's value and every report after it lie
// or overflow.
Resultado<Decimal> mover(const Ledger& ledger, Tanda tanda, const Producto& producto,
                         MovimientoStock m) {
  VELMORA_LEER(nuevo, calculo(producto.stock.sumar(m.cantidad)));
  VELMORA_PROBAR(exigir_stock_acotado(nuevo, m.cantidad, /*devolucion=*/false));
  VELMORA_PROBAR(mapear_error(ledger.aplicar_movimiento(std::move(m), tanda)));
  VELMORA_PROBAR(mapear_error(ledger.asentar(std::move(tanda))));
  return nuevo;
}

// --- the commands' steps --------------------------------------------------

Resultado<Decimal> mover_stock(AppState& estado, std::string_view sku_texto,
                               std::string_view cantidad_texto, TipoMovimiento tipo, int signo) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_LEER(cantidad, cantidad_positiva(cantidad_texto));
  const std::string sku = normalizar_sku(sku_texto);
  VELMORA_LEER(m, movimiento(sku, signo > 0 ? cantidad : cantidad.negado(), tipo));
  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(producto, producto_almacenado(*acceso, sku));
  Tanda tanda;
  if (tipo == TipoMovimiento::Compra) {
    VELMORA_PROBAR(mapear_error(contar_en_jornada(*acceso, tanda, RegistroJornada::EntradaStock)));
  }
  return mover(*acceso, std::move(tanda), producto, std::move(m));
}

Resultado<Decimal> merma(AppState& estado, std::string_view sku_texto,
                         std::string_view cantidad_texto,
                         const std::optional<std::string>& lote_id) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_LEER(cantidad, cantidad_positiva(cantidad_texto));
  const std::string sku = normalizar_sku(sku_texto);
  VELMORA_LEER(m, movimiento(sku, cantidad.negado(), TipoMovimiento::Merma));

  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(producto, producto_almacenado(*acceso, sku));
  Tanda tanda;
  VELMORA_PROBAR(mapear_error(contar_en_jornada(*acceso, tanda, RegistroJornada::Merma)));
  if (!lote_id) return mover(*acceso, std::move(tanda), producto, std::move(m));

  // Every check before the first write: the batch, that it is this
  // product's, that it and the product hold the quantity.
  VELMORA_LEER(lote, lote_almacenado(*acceso, *lote_id));
  if (lote.sku != sku) {
    return std::unexpected(UIError("lote de otro producto",
                                   "El lote indicado no pertenece al producto de la merma"));
  }
  if (lote.disponible < cantidad) {
    return regla(ErrorNegocio::StockInsuficiente{lote.disponible, cantidad});
  }
  if (producto.stock < cantidad) {
    return regla(ErrorNegocio::StockInsuficiente{producto.stock, cantidad});
  }
  VELMORA_LEER(restante, calculo(lote.disponible.restar(cantidad)));
  // The batch and the product together: a shrinkage is both or neither.
  VELMORA_PROBAR(mapear_error(acceso->actualizar_disponible_lote(lote.id, restante, tanda)));
  return mover(*acceso, std::move(tanda), producto, std::move(m));
}

Resultado<std::string> lote_nuevo(AppState& estado, std::string_view sku_texto,
                                  std::string_view cantidad_texto, std::int64_t caduce_unix) {
  VELMORA_LEER(config, exigir_negocio_inicializado(estado));
  if ((capacidades_de_rubros(config.rubros) & kCapacidadPerecedero) == 0) {
    return std::unexpected(error_de_negocio({ErrorNegocio::CapacidadNoActiva{kCapacidadPerecedero}}));
  }
  VELMORA_LEER(cantidad, cantidad_de(cantidad_texto));
  if (cantidad.signo() <= 0 || caduce_unix <= ahora_unix()) {
    return std::unexpected(
        UIError("lote invalido", "Cantidad mayor a cero y caducidad futura requeridas"));
  }
  if (caduce_unix >= kCaducidadLimite) {
    return std::unexpected(UIError(fmt::format("caduceUnix fuera de rango: {}", caduce_unix),
                                   "La caducidad debe ser anterior al año 10000"));
  }
  const std::string sku = normalizar_sku(sku_texto);
  VELMORA_LEER(id, uuid_nuevo());
  const Lote lote{id, sku, ahora_unix(), cantidad, cantidad, caduce_unix};
  VELMORA_LEER(m, movimiento(sku, cantidad, TipoMovimiento::Compra));

  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(producto, producto_almacenado(*acceso, sku));
  // The batch, its movement and the product together: no batch without its
  // stock.
  Tanda tanda;
  tanda.escribir(Arbol::Lotes, bytes_de(lote.id), codificar_lote(lote));
  VELMORA_PROBAR(mapear_error(contar_en_jornada(*acceso, tanda, RegistroJornada::EntradaStock)));
  VELMORA_PROBAR(mover(*acceso, std::move(tanda), producto, std::move(m)));
  return lote.id;
}

Resultado<std::vector<Lote>> lotes(AppState& estado) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(t, mapear_error(acceso->arbol(Arbol::Lotes)));
  std::vector<Lote> lista;
  kovra::Iter it = t.iter();
  while (auto entrada = it.next()) {
    if (!entrada->has_value()) return err_de_db(error_almacenamiento(entrada->error()));
    auto lote = decodificar_lote((*entrada)->second.as_bytes());
    if (!lote) return err_de_db(DbError(std::move(lote).error()));
    lista.push_back(std::move(*lote));
  }
  return lista;
}

Resultado<SemaforoStock> semaforo(AppState& estado) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(t, mapear_error(acceso->arbol(Arbol::SemaforoStock)));
  auto valor = t.get(bytes_de(kClaveSemaforo));
  if (!valor) return err_de_db(error_almacenamiento(valor.error()));
  if (!*valor) return kSemaforoInicial;
  auto leido = decodificar_semaforo_stock((**valor).as_bytes());
  if (!leido) return err_de_db(DbError(std::move(leido).error()));
  return *leido;
}

Resultado<SemaforoStock> guardar_semaforo(AppState& estado, std::uint32_t rojo,
                                          std::uint32_t amarillo) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  if (rojo < 1 || amarillo <= rojo) {
    return std::unexpected(UIError("valores invalidos", "Rojo >= 1, amarillo > rojo"));
  }
  VELMORA_PROBAR(exigir_unidades(amarillo, "amarilloMax", "El semaforo"));
  const SemaforoStock nuevo{rojo, amarillo};
  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(t, mapear_error(acceso->arbol(Arbol::SemaforoStock)));
  if (auto r = t.insert(bytes_de(kClaveSemaforo), codificar_semaforo_stock(nuevo)); !r) {
    return err_de_db(error_almacenamiento(r.error()));
  }
  return nuevo;
}

Respuesta responder_semaforo_stock(Resultado<SemaforoStock> r) {
  if (!r) return responder_semaforo(std::unexpected(ValorError{serializar_uierror(std::move(r.error()))}));
  return responder_semaforo(semaforo_dto_de(*r));
}

}  // namespace

Respuesta compra_stock(AppState& estado, std::string sku, std::string cantidad) {
  return responder_decimal(
      convertir_resultado(mover_stock(estado, sku, cantidad, TipoMovimiento::Compra, +1)));
}

Respuesta reducir_stock(AppState& estado, std::string sku, std::string cantidad) {
  return responder_decimal(
      convertir_resultado(mover_stock(estado, sku, cantidad, TipoMovimiento::Ajuste, -1)));
}

Respuesta registrar_merma(AppState& estado, std::string sku, std::string cantidad,
                          std::optional<std::string> lote_id) {
  return responder_decimal(convertir_resultado(merma(estado, sku, cantidad, lote_id)));
}

Respuesta crear_lote(AppState& estado, std::string sku, std::string cantidad,
                     std::int64_t caduce_unix) {
  return responder(convertir_resultado(lote_nuevo(estado, sku, cantidad, caduce_unix)),
                   [](EscritorJson& e, const std::string& id) { e.texto(id); });
}

Respuesta listar_lotes(AppState& estado) {
  return responder_lista(convertir_resultado(lotes(estado)), escribir_dto<Lote>);
}

Respuesta obtener_semaforo_stock(AppState& estado) {
  return responder_semaforo_stock(semaforo(estado));
}

Respuesta guardar_semaforo_stock(AppState& estado, std::uint32_t rojo_max,
                                 std::uint32_t amarillo_max) {
  return responder_semaforo_stock(guardar_semaforo(estado, rojo_max, amarillo_max));
}

}  // namespace velmora::comandos
