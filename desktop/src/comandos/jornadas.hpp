#pragma once
// The till's shifts ("jornadas"). Every command runs the set-up guard first;
// none needs an open shift. Shifts name their operators by plain text: no
// command checks a name against the operator records.
//
// - `abrir_jornada`: refused while a shift is open ("jornada abierta"); the
//   new shift "JOR-{UTC date %Y%m%d}-{six upper-case hex digits}" starts now
//   at the current rate (0 when none is known), with "operador" as its
//   initial and current operator and "operadores" (as given, duplicates kept)
//   as both its active and its relief list.
// - `asignar_operadores_turno`: the active list replaced; names new to the
//   relief list appended to it, in order.
// - `relevar_operador_jornada`: "operador" becomes the current and only
//   active operator, and joins the relief list when new to it.
// - `cerrar_jornada`, in this order: a current rate above zero; no open
//   customer account (any account still "Abierta" whose channel is not
//   "deuda", wherever it lies in the sales tree: "{n} cuentas activas
//   abiertas"); an open shift ("No hay jornada abierta para cerrar"). The
//   shift is closed now at that rate, with the SHA-256 of its id as its
//   checksum; its totals are kept as they are.
// - `obtener_jornada_actual`: the open shift, or null.
// - `listar_historico_jornadas`: the 50 latest shifts by start, open or not.
//
// Each command writes at most one record, without a flush of its own.
//
// Thread safety: run by the frame on the main thread; the rate is read before
// the store mutex is first taken, and each store step takes the mutex for
// itself.
#include <optional>
#include <string>
#include <vector>

#include "servicios/app_state.hpp"
#include "servicios/comun/respuesta.hpp"

namespace velmora::comandos {

[[nodiscard]] Respuesta obtener_jornada_actual(AppState& estado);
[[nodiscard]] Respuesta listar_historico_jornadas(AppState& estado);
[[nodiscard]] Respuesta abrir_jornada(AppState& estado, std::string operador,
                                      std::optional<std::vector<std::string>> operadores);
[[nodiscard]] Respuesta asignar_operadores_turno(AppState& estado,
                                                 std::vector<std::string> operadores);
[[nodiscard]] Respuesta relevar_operador_jornada(AppState& estado, std::string operador);
[[nodiscard]] Respuesta cerrar_jornada(AppState& estado);

}  // namespace velmora::comandos
