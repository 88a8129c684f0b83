/*
 * Runs the operator commands as short chains: check that the business is set up, clean the name if
 * there is one, do one store step, then read the whole list again for the answer. The first error
 * ends the chain and becomes the answer. Each store helper locks for itself and lets go on return,
 * so a change is a read under one hold and a write under another; this relies on no other writer
 * running in between.
 */
#include "comandos/operadores.hpp"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "servicios/comun/pasos.hpp"
#include "db/arboles.hpp"
#include "models/ajustes.hpp"
#include "models/propagar.hpp"
#include "models/tiempo_unix.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/identificadores.hpp"
#include "servicios/comun/precondiciones.hpp"
#include "servicios/comun/respuestas.hpp"

namespace velmora::comandos {
namespace {

// --- checks ---------------------------------------------------------------

// --- store steps ----------------------------------------------------------

Resultado<std::vector<Operador>> operadores(AppState& estado) {
  auto acceso = estado.base_datos->bloquear();
  return mapear_error(acceso->cargar_operadores());
}

// Stores a whole record under its id, both for a new operator and for a changed one.
Resultado<void> guardar(AppState& estado, const Operador& operador) {
  auto acceso = estado.base_datos->bloquear();
  return mapear_error(acceso->guardar_operador(operador));
}

Resultado<void> quitar(AppState& estado, std::string_view id) {
  auto acceso = estado.base_datos->bloquear();
  VELMORA_LEER(t, mapear_error(acceso->arbol(Arbol::Operadores)));
  // The key is the raw bytes of the id, so nothing is trimmed or normalised. Engine errors are
  // first wrapped as storage errors to reach the same error type as the other steps.
  if (auto r = t.remove(bytes_de(id)); !r) return err_de_db(error_almacenamiento(r.error()));
  return {};
}

// Applies `cambiar` to the record whose id is exactly `id` and stores it;
// nothing when there is none.
template <class Cambiar>
Resultado<void> cambiar_operador(AppState& estado, std::string_view id, Cambiar cambiar) {
  // `lista` is a copy, so changing an element has no effect on the store until `guardar` writes
  // it. No lock is held between the two.
  VELMORA_LEER(lista, operadores(estado));
  const auto it = std::ranges::find(lista, id, &Operador::id);
  // An unknown id ends here as success with nothing written, and the caller then answers the
  // unchanged list.
  if (it == lista.end()) return {};
  cambiar(*it);
  return guardar(estado, *it);
}

// --- the commands' steps --------------------------------------------------

Resultado<std::vector<Operador>> listar(AppState& estado) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  return operadores(estado);
}

Resultado<std::vector<Operador>> crear(AppState& estado, std::string_view nombre) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  // The name is checked before an id is drawn, so a refused name uses up no random value.
  VELMORA_LEER(limpio, nombre_de_operador(nombre));
  VELMORA_LEER(id, id_aleatorio("op-"));
  VELMORA_PROBAR(guardar(estado, Operador{std::move(id), std::move(limpio), true, ahora_unix()}));
  return operadores(estado);
}

Resultado<std::vector<Operador>> editar(AppState& estado, std::string_view id,
                                        std::string_view nombre) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  // The name is judged before the id is looked up: a bad name is an error even when no record has
  // that id.
  VELMORA_LEER(limpio, nombre_de_operador(nombre));
  // Moving `limpio` out is fine because `cambiar_operador` calls the function at most once.
  VELMORA_PROBAR(cambiar_operador(estado, id, [&](Operador& o) { o.nombre = std::move(limpio); }));
  return operadores(estado);
}

Resultado<std::vector<Operador>> alternar(AppState& estado, std::string_view id) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_PROBAR(cambiar_operador(estado, id, [](Operador& o) { o.activo = !o.activo; }));
  return operadores(estado);
}

Resultado<std::vector<Operador>> eliminar(AppState& estado, std::string_view id) {
  VELMORA_PROBAR(exigir_negocio_inicializado(estado));
  VELMORA_PROBAR(quitar(estado, id));
  return operadores(estado);
}

}  // namespace

// The public functions only turn the result or its error into an answer; the work is in the steps
// above.
Respuesta listar_operadores(AppState& estado) {
  return responder_operadores(convertir_resultado(listar(estado)));
}

Respuesta crear_operador(AppState& estado, std::string nombre) {
  return responder_operadores(convertir_resultado(crear(estado, nombre)));
}

Respuesta editar_operador(AppState& estado, std::string id, std::string nombre) {
  return responder_operadores(convertir_resultado(editar(estado, id, nombre)));
}

Respuesta eliminar_operador(AppState& estado, std::string id) {
  return responder_operadores(convertir_resultado(eliminar(estado, id)));
}

Respuesta alternar_operador(AppState& estado, std::string id) {
  return responder_operadores(convertir_resultado(alternar(estado, id)));
}

}  // namespace velmora::comandos
