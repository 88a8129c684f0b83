/*
 * Runs the list, create and delete commands for categories, tax rates and payment methods. A
 * command passes through three layers: the public function calls a step that returns a Resultado,
 * the step runs the set-up guard, the input checks and the store steps in that order, and the
 * public function turns the outcome into a Respuesta. The first failure ends a step, so nothing is
 * written after a refused input. Store steps lock the database one at a time, so a check and the
 * write that follows it are separate lock periods and rely on commands not running at the same
 * time.
 */
#include "comandos/ajustes.hpp"

#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "servicios/comun/pasos.hpp"
#include "db/arboles.hpp"
#include "models/ajustes.hpp"
#include "models/decimal.hpp"
#include "models/propagar.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/identificadores.hpp"
#include "servicios/venta/lineas_venta.hpp"
#include "servicios/comun/precondiciones.hpp"
#include "servicios/comun/respuestas.hpp"
#include "servicios/comun/textos.hpp"

namespace velmora::comandos {
namespace {

// --- checks ---------------------------------------------------------------

Resultado<std::string> nombre_de_lista(std::string_view nombre) {
  return nombre_recortado(nombre, 32, "1-32 caracteres");
}

// The result is the stored key itself, so the duplicate check must compare this form and not the
// typed one: "  pago movil " becomes "PAGO MOVIL".
Resultado<std::string> nombre_de_metodo(std::string_view nombre) {
  std::string mayusculas = normalizar_sku(nombre);  // trimmed, full upper-casing
  // Measured after normalizing, because the limit applies to the bytes that are stored and full
  // upper-casing can change their number. Blank input is empty by now and gets this length error.
  if (mayusculas.empty() || mayusculas.size() > 25) {
    return std::unexpected(UIError("nombre invalido", "1-25 caracteres, solo alfanumerico"));
  }
  VELMORA_PROBAR(exigir_nombre(mayusculas, "El nombre", "nombre invalido"));
  return mayusculas;
}

// Compared as given, with no trimming or case folding, so "usd" is refused.
Resultado<void> exigir_moneda(std::string_view moneda) {
  if (moneda != "USD" && moneda != "BS") {
    return std::unexpected(UIError("moneda invalida", "USD o BS"));
  }
  return {};
}

Resultado<void> exigir_porcentaje(double porcentaje) {
  // Written as a negated range so that NaN is refused too: both comparisons are false for NaN, and
  // the negation makes that an error. 0 and 100 themselves pass.
  if (!(porcentaje >= 0.0 && porcentaje <= 100.0)) {
    return std::unexpected(UIError("porcentaje invalido", "0-100"));
  }
  return {};
}

// --- store steps ----------------------------------------------------------

Resultado<void> insertar(AppState& estado, Arbol arbol, std::string_view clave, Bytes valor) {
  // The lock covers this step only, so a caller can go straight on to another step that locks
  // again.
  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(t, mapear_error(acceso->arbol(arbol)));
  if (auto r = t.insert(bytes_de(clave), std::move(valor)); !r) {
    return err_de_db(error_almacenamiento(r.error()));
  }
  return {};
}

Resultado<void> quitar(AppState& estado, Arbol arbol, std::string_view clave) {
  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(t, mapear_error(acceso->arbol(arbol)));
  // Only a storage failure counts as an error; the successful result is not inspected, so a key
  // that was not there goes unnoticed.
  if (auto r = t.remove(bytes_de(clave)); !r) return err_de_db(error_almacenamiento(r.error()));
  return {};
}

Resultado<std::vector<Categoria>> categorias(AppState& estado) {
  auto acceso = estado.base_datos->bloquear();
  return mapear_error(acceso->cargar_categorias());
}

Resultado<std::vector<TasaImpuesto>> tasas_impuestos(AppState& estado) {
  auto acceso = estado.base_datos->bloquear();
  return mapear_error(acceso->cargar_tasas_impuesto());
}

Resultado<std::vector<MetodoPagoConfig>> metodos_pago(AppState& estado) {
  auto acceso = estado.base_datos->bloquear();
  return mapear_error(acceso->cargar_metodos_pago());
}

Resultado<void> guardar_metodo(AppState& estado, const MetodoPagoConfig& metodo) {
  auto acceso = estado.base_datos->bloquear();
  return mapear_error(acceso->guardar_metodo_pago(metodo));
}

// --- the commands' steps --------------------------------------------------

Resultado<std::vector<Categoria>> crear_categoria_en(AppState& estado, std::string_view nombre) {
  // Ahead of the name check, so a shop that is not set up answers with the guard's error even when
  // the name is bad too.
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_LEER(limpio, nombre_de_lista(nombre));
  VELMORA_LEER(id, id_aleatorio("cat-"));
  // The id goes in twice, as the key and inside the record; the two must agree, since deletes go
  // by key while the page takes the id from the listed record.
  VELMORA_PROBAR(insertar(estado, Arbol::Categorias, id, codificar_categoria({id, limpio})));
  return categorias(estado);
}

Resultado<std::vector<TasaImpuesto>> crear_tasa_impuesto_en(AppState& estado,
                                                            std::string_view nombre,
                                                            double porcentaje) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_LEER(limpio, nombre_de_lista(nombre));
  // After the name, so a 33-byte name with 150 percent reports the name.
  VELMORA_PROBAR(exigir_porcentaje(porcentaje));
  VELMORA_LEER(id, id_aleatorio("ti-"));
  // The range check has already refused NaN and the infinities, so the conversion starts from a
  // finite value between 0 and 100.
  const Decimal pct = Decimal::desde_f64(porcentaje).value_or(Decimal());
  VELMORA_PROBAR(
      insertar(estado, Arbol::TasasImpuestos, id, codificar_tasa_impuesto({id, limpio, pct})));
  return tasas_impuestos(estado);
}

Resultado<std::vector<MetodoPagoConfig>> crear_metodo_pago_en(AppState& estado,
                                                              std::string_view nombre,
                                                              std::string_view moneda) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_LEER(clave, nombre_de_metodo(nombre));
  VELMORA_PROBAR(exigir_moneda(moneda));
  // The name is the key, so two methods cannot share one even in different currencies. The scan
  // turns a repeat into an error before anything is saved.
  VELMORA_LEER(existentes, metodos_pago(estado));
  for (const MetodoPagoConfig& m : existentes) {
    if (m.nombre == clave) {
      return std::unexpected(
          UIError("metodo duplicado", "Ya existe un metodo de pago con ese nombre"));
    }
  }
  VELMORA_PROBAR(guardar_metodo(estado, {clave, std::string(moneda)}));
  return metodos_pago(estado);
}

Resultado<std::vector<MetodoPagoConfig>> eliminar_metodo_pago_en(AppState& estado,
                                                                 std::string_view nombre) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_LEER(existentes, metodos_pago(estado));
  // Counted before the name is looked at: with one method left, even a name that is not stored is
  // refused.
  if (existentes.size() < 2) {
    return std::unexpected(UIError("no permitido", "Debe existir al menos un metodo de pago"));
  }
  VELMORA_PROBAR(quitar(estado, Arbol::MetodosPago, nombre));
  return metodos_pago(estado);
}

// A list command: the guard, then the list.
template <class Cargar>
auto listar(AppState& estado, Cargar cargar) -> decltype(cargar(estado)) {
  // The decltype return type makes the guard's error come back as the same Resultado type that the
  // loader gives.
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  return cargar(estado);
}

// A delete by key: the guard, the removal, the list again.
template <class Cargar>
auto eliminar(AppState& estado, Arbol arbol, std::string_view clave, Cargar cargar)
    -> decltype(cargar(estado)) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  // The removal has to finish before the reload, so that the answer shows the list without the
  // key.
  VELMORA_PROBAR(quitar(estado, arbol, clave));
  return cargar(estado);
}

}  // namespace

Respuesta listar_categorias(AppState& estado) {
  return responder_categorias(convertir_resultado(listar(estado, categorias)));
}

Respuesta crear_categoria(AppState& estado, std::string nombre) {
  // The command owns the string for the whole call, which keeps the string_view handed to the step
  // valid.
  return responder_categorias(convertir_resultado(crear_categoria_en(estado, nombre)));
}

Respuesta eliminar_categoria(AppState& estado, std::string id) {
  return responder_categorias(
      convertir_resultado(eliminar(estado, Arbol::Categorias, id, categorias)));
}

Respuesta listar_tasas_impuestos(AppState& estado) {
  return responder_tasas_impuestos(convertir_resultado(listar(estado, tasas_impuestos)));
}

Respuesta crear_tasa_impuesto(AppState& estado, std::string nombre, double porcentaje) {
  return responder_tasas_impuestos(
      convertir_resultado(crear_tasa_impuesto_en(estado, nombre, porcentaje)));
}

Respuesta eliminar_tasa_impuesto(AppState& estado, std::string id) {
  // No type ties the tree to the loader: a wrong Arbol would still compile, remove from another
  // list and answer this one.
  return responder_tasas_impuestos(
      convertir_resultado(eliminar(estado, Arbol::TasasImpuestos, id, tasas_impuestos)));
}

Respuesta listar_metodos_pago(AppState& estado) {
  return responder_metodos_pago(convertir_resultado(listar(estado, metodos_pago)));
}

Respuesta crear_metodo_pago(AppState& estado, std::string nombre, std::string moneda) {
  return responder_metodos_pago(
      convertir_resultado(crear_metodo_pago_en(estado, nombre, moneda)));
}

Respuesta eliminar_metodo_pago(AppState& estado, std::string nombre) {
  // Has its own step instead of the shared `eliminar`, because the minimum of one method must be
  // checked before the removal.
  return responder_metodos_pago(convertir_resultado(eliminar_metodo_pago_en(estado, nombre)));
}

}  // namespace velmora::comandos
