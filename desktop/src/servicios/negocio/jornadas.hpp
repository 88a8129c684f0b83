#pragma once
// The till's shifts ("jornadas") once the business is set up: the store
// steps of the shift commands, each writing at most the one shift record,
// durable before it is answered (one flush). The callers read the rate
// before any step takes the store mutex and hand it in.
//
// - `abrir_jornada`: refused while a shift is open ("jornada abierta"); the
//   new shift "JOR-{UTC date %Y%m%d}-{six upper-case hex digits}" starts now
//   at `tasa`, "operador" its initial and current operator, "operadores" its
//   active and relief lists.
// - `asignar_operadores_turno`, `relevar_operador_jornada`: the active list
//   replaced / one operator made current and only active; names new to the
//   relief list appended to it. At most 20 operators a shift.
// - `cerrar_jornada`: no open customer account that is not a debt ("{n}
//   cuentas activas abiertas"), then an open shift ("No hay jornada abierta
//   para cerrar"); the shift closed now at `tasa`, the SHA-256 of its id its
//   checksum.
//
// Thread safety: any thread; each store step takes the store mutex for
// itself.
#include <optional>
#include <string>
#include <vector>

#include "db/base_datos.hpp"
#include "models/decimal.hpp"
#include "models/jornada.hpp"
#include "servicios/comun/pasos.hpp"

namespace velmora {

[[nodiscard]] Resultado<std::optional<Jornada>> obtener_jornada_actual(BaseDatos& base_datos);
[[nodiscard]] Resultado<std::vector<Jornada>> listar_historico_jornadas(BaseDatos& base_datos);
[[nodiscard]] Resultado<Jornada> abrir_jornada(BaseDatos& base_datos, std::string operador,
                                               std::vector<std::string> operadores,
                                               const Decimal& tasa);
[[nodiscard]] Resultado<Jornada> asignar_operadores_turno(BaseDatos& base_datos,
                                                          std::vector<std::string> operadores);
[[nodiscard]] Resultado<Jornada> relevar_operador_jornada(BaseDatos& base_datos,
                                                          std::string operador);
[[nodiscard]] Resultado<Jornada> cerrar_jornada(BaseDatos& base_datos, const Decimal& tasa);

}  // namespace velmora
