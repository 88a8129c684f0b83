#pragma once
// The debt search and the detail of one record.
//
// - `buscar_deudas`: every debt row of the store (accounts of canal "deuda",
//   open or settled), kept in `EstadoCuentas::deudas` while
//   `GENERACION_DEUDAS` has not moved; once it has, the rows are made again
//   from the sales summary's debts, each record's row taken again from the
//   cache while the summary's stamp of it is the one it was built from, so
//   that a change costs a look at each row's channel, a sort of the debts
//   and the rows of the records it touched; filtered by text (normalised name or
//   customer), situation ("abierta", "liquidada") and period (opening time,
//   or settlement time for campoFecha "liquidacion"), grouped by debtor and
//   answered one page of 50 groups at a time (servicios/cuentas/deudas_dto.hpp).
//   The cache mutex and the store mutex are never held together.
// - `detalle_deuda`: any stored sale, account or credit balance by its id,
//   with its lines, payments and balance; "registro inexistente" when none.
//
// Thread safety: run by the frame on the main thread.
#include <cstdint>
#include <optional>
#include <string>

#include "servicios/app_state.hpp"
#include "servicios/comun/respuesta.hpp"

namespace velmora::comandos {

[[nodiscard]] Respuesta buscar_deudas(AppState& estado, std::optional<std::string> texto,
                                      std::optional<std::string> situacion,
                                      std::optional<std::string> campo_fecha,
                                      std::optional<std::string> preset,
                                      std::optional<std::int64_t> desde_unix,
                                      std::optional<std::int64_t> hasta_unix,
                                      std::optional<std::uint32_t> pagina);
[[nodiscard]] Respuesta detalle_deuda(AppState& estado, std::string venta_id);

}  // namespace velmora::comandos
