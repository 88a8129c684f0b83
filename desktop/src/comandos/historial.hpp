#pragma once
// The sales history search: `buscar_historial` walks every record of the
// tree `ventas` and answers one page of 50 rows, newest first, with the count
// of every matching record and, when the text finds debts, that debtor's
// summary (servicios/historial/historial.hpp). Each row carries the cashier of the
// shift during which the record was made or settled. Writes nothing.
//
// Thread safety: run by the frame on the main thread; takes the store mutex
// once for the shifts and once for the whole walk.
#include <cstdint>
#include <optional>
#include <string>

#include "servicios/app_state.hpp"
#include "servicios/comun/respuesta.hpp"

namespace velmora::comandos {

[[nodiscard]] Respuesta buscar_historial(AppState& estado, std::optional<std::string> texto,
                                         std::optional<std::string> tipo,
                                         std::optional<std::string> campo_fecha,
                                         std::optional<std::string> preset,
                                         std::optional<std::int64_t> desde_unix,
                                         std::optional<std::int64_t> hasta_unix,
                                         std::optional<std::string> operador,
                                         std::optional<std::string> metodo,
                                         std::optional<std::uint32_t> pagina);

}  // namespace velmora::comandos
