#pragma once
// The till's sale and what looks back at sales:
//
// - `registrar_venta`: the charge. The cart is priced at the ticket's rate
//   (the till's locked rate when it reads above 0, else the current rate,
//   which must exist either way), the whole cart is checked (every product,
//   the summed quantity of each against its stock and, for perishable goods,
//   its unexpired batches), the money received must cover the total in Bs
//   within 0.01, and only then are the lines taken out of stock one by one
//   (each line seeing the stock and batches the lines before it left), the
//   `Venta` signed, a kept change ("RETENIDO") recorded as a rounding and the
//   sale added to the open shift's totals: all of it written as one batch
//   with one flush, so that a charge is in the store entirely or not at all,
//   also after a crash. With an idempotency key, a key recorded in the last
//   300 s answers the ticket of its sale again and writes nothing; the key is
//   recorded once the charge is written.
// - `previsualizar_cobro`: the same pricing and checks, nothing written, no
//   shift needed.
// - `listar_ventas`: the newest 2000 sales as tickets, open accounts left out;
//   each ticket's text is kept by the store beside its row, written with its
//   record (servicios/textos_ventas.hpp), so a list writes only the tickets
//   of records that have none.
// - `eliminar_venta`: voids a sale of the open shift. Every check runs before
//   the first write (the sale, the shift, every line's product in either
//   stored form, the voided-sale record encoded and signed, the
//   counter-roundings and the movements built); then the `Anulacion` is
//   stored, the sale removed, each kept change countered with "ANULACION",
//   the stock given back line by line as `Ajuste` movements, and the shift's
//   totals lowered, never below 0: all of it as one batch with one flush. A
//   part payment on an account is refused while its account is open ("abono
//   no anulable": it is corrected on the account); once the account is
//   settled or voided it is voided as a sale is, no ticket taken back.
// - `listar_anulaciones`, `listar_redondeos`: newest first, 200 and 500 by
//   default.
//
// Thread safety: run by the frame on the main thread. The charge holds the
// idempotency mutex for its whole run and takes the store mutex inside it;
// every other command takes only the store mutex, for one step at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "servicios/app_state.hpp"
#include "servicios/comun/argumentos.hpp"
#include "servicios/comun/respuesta.hpp"

namespace velmora::comandos {

[[nodiscard]] Respuesta registrar_venta(AppState& estado, std::vector<ItemVentaDto> items,
                                        std::string monto_recibido_bs,
                                        std::optional<std::string> tasa_cobro,
                                        std::optional<std::vector<PagoTicketDto>> pagos,
                                        std::optional<ResolucionVueltoDto> resolucion_vuelto,
                                        std::optional<std::string> idempotency_key);
[[nodiscard]] Respuesta previsualizar_cobro(AppState& estado, std::vector<ItemVentaDto> items,
                                            std::optional<std::string> tasa_cobro);
[[nodiscard]] Respuesta listar_ventas(AppState& estado);
[[nodiscard]] Respuesta listar_anulaciones(AppState& estado, std::optional<std::uint64_t> limite);
[[nodiscard]] Respuesta listar_redondeos(AppState& estado, std::optional<std::uint64_t> limite);
[[nodiscard]] Respuesta eliminar_venta(AppState& estado, std::string venta_id);

}  // namespace velmora::comandos
