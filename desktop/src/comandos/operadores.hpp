#pragma once
// The cashiers the page offers when a shift is opened or staffed. Every
// command runs the set-up guard first and answers the whole list in key
// order (the byte order of the ids).
//
// - `crear_operador`: the name trimmed, 1 to 30 bytes ("nombre invalido" /
//   "1-30 caracteres"), active, created now, under a new "op-" + 8 hex id;
//   names may repeat.
// - `editar_operador`: the same name rule; renames the record with exactly
//   that id. Shifts keep the names they were given.
// - `alternar_operador`: switches the record's `activo`.
// - `eliminar_operador`: removes the key exactly as given.
// An unknown id changes nothing and is no error.
//
// Writes have no flush of their own: they become durable at the engine's
// periodic flush.
//
// Thread safety: run by the frame on the main thread; each store step takes
// the store mutex for itself.
#include <string>

#include "servicios/app_state.hpp"
#include "servicios/comun/respuesta.hpp"

namespace velmora::comandos {

[[nodiscard]] Respuesta listar_operadores(AppState& estado);
[[nodiscard]] Respuesta crear_operador(AppState& estado, std::string nombre);
[[nodiscard]] Respuesta editar_operador(AppState& estado, std::string id, std::string nombre);
[[nodiscard]] Respuesta eliminar_operador(AppState& estado, std::string id);
[[nodiscard]] Respuesta alternar_operador(AppState& estado, std::string id);

}  // namespace velmora::comandos
