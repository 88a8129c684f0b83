/*
 * Turns the till's sale calls into guarded service calls and their outcomes into JSON answers.
 * Each public command hands its arguments to a helper in the unnamed namespace, which runs the
 * preconditions in a fixed order, stops at the first refusal and only then reaches the store or
 * the sale service. The helper's result or `UIError` then passes through `convertir_resultado`
 * into a `Respuesta`. The commands keep no state of their own: store, sale state and rate service
 * all come from `AppState`. The two descriptions at the top fix the member names under which
 * voidings and roundings are written.
 */
#include "comandos/ventas.hpp"

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "db/arboles.hpp"
#include "json/descripcion_dto.hpp"
#include "json/json_escritor.hpp"
#include "models/anulacion.hpp"
#include "models/propagar.hpp"
#include "models/redondeo.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/montos.hpp"
#include "servicios/comun/pasos.hpp"
#include "servicios/comun/precondiciones.hpp"
#include "servicios/venta/eliminar_venta.hpp"
#include "servicios/venta/listar_ventas.hpp"
#include "servicios/venta/registrar_venta.hpp"
#include "servicios/venta/ticket.hpp"
#include "servicios/venta/totales_cobro.hpp"
#include "tasa_bcv/tasa_vigente.hpp"

namespace velmora {

// A voided sale as the page lists it, `AnulacionDto`: the sale's id, label
// and totals beside the voiding's own members.
template <>
inline constexpr auto kDto<Anulacion> = describir_dto<Anulacion>(
    "AnulacionDto", campo("id", &Anulacion::id),
    campo<Anulacion>("ventaId",
                     [](const Anulacion& a) -> const std::string& { return a.venta.id; }),
    campo<Anulacion>("etiqueta",
                     [](const Anulacion& a) -> const std::string& { return a.venta.etiqueta; }),
    campo<Anulacion>("totalUsd",
                     [](const Anulacion& a) -> const Decimal& { return a.venta.total_usd; }),
    campo<Anulacion>("totalBs",
                     [](const Anulacion& a) -> const Decimal& { return a.venta.total_bs; }),
    campo("fechaAnulacionUnix", &Anulacion::fecha_anulacion_unix),
    campo("jornadaId", &Anulacion::jornada_id), campo("operador", &Anulacion::operador),
    campo("motivo", &Anulacion::motivo), campo("firmaSha256", &Anulacion::firma_sha256));

// A bolivar rounding as the page lists it, `RedondeoDto`.
template <>
inline constexpr auto kDto<Redondeo> = describir_dto<Redondeo>(
    "RedondeoDto", campo("id", &Redondeo::id), campo("ventaId", &Redondeo::venta_id),
    campo("montoBs", &Redondeo::monto_bs), campo("montoUsd", &Redondeo::monto_usd),
    campo("tasa", &Redondeo::tasa), campo("fechaUnix", &Redondeo::fecha_unix),
    campo("jornadaId", &Redondeo::jornada_id), campo("operador", &Redondeo::operador),
    campo("metodo", &Redondeo::metodo), campo("firmaSha256", &Redondeo::firma_sha256));

}  // namespace velmora

namespace velmora::comandos {
namespace {

// Used only when the caller gives no limit; an explicit one, 0 included, is passed on unchanged
// and is not capped here.
constexpr std::uint64_t kAnulacionesPorDefecto = 200;
constexpr std::uint64_t kRedondeosPorDefecto = 500;

UIError venta_vacia() { return UIError("venta vacia", "Agregue productos al carrito"); }

// --- the ticket rate ---------------------------------------------------------

// The till's locked rate when it reads above 0, else the current rate; the
// current rate must exist in both cases.
Resultado<Decimal> tasa_del_ticket(const AppState& estado,
                                   const std::optional<std::string>& tasa_cobro) {
  // A text that gives no positive value counts as no locked rate, not as an error. With a current
  // rate of 40, "36.5" prices the ticket at 36.5, while "0" or an absent text prices it at 40.
  const std::optional<Decimal> fijada = decimal_positivo_de(tasa_cobro);
  // Read before the choice is made, so a missing current rate refuses the ticket even when the
  // till sent a usable locked one.
  VELMORA_LEER(vigente, exigir_tasa_vigente(*estado.servicio_tasa));
  return fijada.value_or(vigente);
}

// --- the charge -----------------------------------------------------------

Resultado<TicketDto> cobrar(AppState& estado, const std::vector<ItemVentaDto>& items,
                            const std::string& monto_texto,
                            const std::optional<std::string>& tasa_cobro,
                            std::optional<std::vector<PagoTicketDto>> pagos,
                            std::optional<ResolucionVueltoDto> resolucion,
                            const std::optional<std::string>& clave) {
  // The order of these checks decides which error the till sees when several apply: an empty cart
  // is reported before a bad key, and both before the state of the business or shift.
  if (items.empty()) return std::unexpected(venta_vacia());
  VELMORA_PROBAR(exigir_clave_idempotencia(clave));
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  // This and the rate check run ahead of the service, which receives the key. Repeating a charge
  // with a recorded key therefore still needs an open shift and a current rate.
  VELMORA_PROBAR(exigir_turno_abierto(estado));
  VELMORA_LEER(tasa, tasa_del_ticket(estado, tasa_cobro));
  // The qualifier picks the service function in the outer namespace rather than this namespace's
  // command of the same name.
  return velmora::registrar_venta(*estado.base_datos, *estado.ventas, items, tasa, monto_texto,
                                  std::move(pagos), std::move(resolucion), clave);
}

Resultado<TotalesCobroDto> previsualizar(AppState& estado, const std::vector<ItemVentaDto>& items,
                                         const std::optional<std::string>& tasa_cobro) {
  if (items.empty()) return std::unexpected(venta_vacia());
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  // Takes the rate through the same helper as the charge, so both price a cart alike as long as
  // the locked text and the current rate have not changed between the two calls.
  VELMORA_LEER(tasa, tasa_del_ticket(estado, tasa_cobro));
  return velmora::previsualizar_cobro(*estado.base_datos, items, tasa);
}

// --- the lists ----------------------------------------------------------------

Resultado<std::string> tickets_json(AppState& estado) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  return velmora::listar_ventas(*estado.base_datos);
}

// Reads the tree directly and decodes record by record. One unreadable or undecodable entry fails
// the whole call, and the records gathered so far are dropped.
Resultado<std::vector<Anulacion>> anulaciones(AppState& estado, std::uint64_t limite) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  std::vector<Anulacion> lista;
  // Placed after the guard, so a limit of 0 still needs the business set up, but it never touches
  // the store.
  if (limite == 0) return lista;
  // Must outlive the tree and the iterator taken from it, so it is held for the whole loop. It is
  // released on return, before the caller writes any JSON.
  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(t, mapear_error(acceso->arbol(Arbol::Anulaciones)));
  // Nothing is sorted afterwards: the list keeps the order in which the iterator walks back from
  // the end, so newest first depends on the tree's keys.
  kovra::Iter it = t.iter();
  std::uint64_t restantes = limite;
  // The loop body never counts; the limit acts only through `restantes`, handed to each step.
  while (auto entrada = it.next_back_counted(restantes)) {
    if (!entrada->has_value()) return err_de_db(error_almacenamiento(entrada->error()));
    auto a = decodificar_anulacion((*entrada)->second.as_bytes());
    if (!a) return err_de_db(DbError(std::move(a).error()));
    lista.push_back(std::move(*a));
  }
  return lista;
}

// Unlike the voidings, a limit of 0 has no shortcut here and goes to the store's own loader.
Resultado<std::vector<Redondeo>> redondeos(AppState& estado, std::uint64_t limite) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  auto acceso = estado.base_datos->bloquear();
  return mapear_error(acceso->cargar_redondeos(limite));
}

// --- voiding ------------------------------------------------------------------

Resultado<bool> anular(AppState& estado, const std::string& venta_id) {
  // Only the business and shift are checked here; whether this sale may be voided is left to the
  // service, which gets the id as it came.
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_PROBAR(exigir_turno_abierto(estado));
  return velmora::eliminar_venta(*estado.base_datos, venta_id);
}

}  // namespace

Respuesta registrar_venta(AppState& estado, std::vector<ItemVentaDto> items,
                          std::string monto_recibido_bs, std::optional<std::string> tasa_cobro,
                          std::optional<std::vector<PagoTicketDto>> pagos,
                          std::optional<ResolucionVueltoDto> resolucion_vuelto,
                          std::optional<std::string> idempotency_key) {
  return responder_ticket(convertir_resultado(cobrar(estado, items, monto_recibido_bs, tasa_cobro,
                                                     std::move(pagos), std::move(resolucion_vuelto),
                                                     idempotency_key)));
}

Respuesta previsualizar_cobro(AppState& estado, std::vector<ItemVentaDto> items,
                              std::optional<std::string> tasa_cobro) {
  return responder_totales_cobro(convertir_resultado(previsualizar(estado, items, tasa_cobro)));
}

Respuesta listar_ventas(AppState& estado) {
  // The service already returns finished JSON text, so it becomes the answer as it is, without a
  // DTO writer.
  auto r = convertir_resultado(tickets_json(estado));
  if (!r) return Respuesta{false, std::move(r.error().json)};
  return Respuesta{true, std::move(*r)};
}

Respuesta listar_anulaciones(AppState& estado, std::optional<std::uint64_t> limite) {
  return responder_lista(
      convertir_resultado(anulaciones(estado, limite.value_or(kAnulacionesPorDefecto))),
      escribir_dto<Anulacion>);
}

Respuesta listar_redondeos(AppState& estado, std::optional<std::uint64_t> limite) {
  return responder_lista(
      convertir_resultado(redondeos(estado, limite.value_or(kRedondeosPorDefecto))),
      escribir_dto<Redondeo>);
}

Respuesta eliminar_venta(AppState& estado, std::string venta_id) {
  return responder_bool(convertir_resultado(anular(estado, venta_id)));
}

}  // namespace velmora::comandos
