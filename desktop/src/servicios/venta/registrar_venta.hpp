#pragma once
// The till's charge and its preview once the command's guards have passed
// (cart not empty, idempotency key, business set up, shift open) and the
// ticket's rate is known:
//
// - `registrar_venta`: the cart priced at `tasa`, every product, its summed
//   quantity and its unexpired batches checked, the money received checked
//   against the total in Bs, and only then the lines taken out of stock one by
//   one, the `Venta` signed, a kept change recorded as a rounding and the sale
//   added to the open shift: one batch with one flush, so that a charge is in
//   the store entirely or not at all. With an idempotency key, a key recorded
//   in the last 300 s answers the ticket of its sale again and writes nothing;
//   the key is recorded once the charge is written.
// - `previsualizar_cobro`: the same pricing and checks, nothing written.
//
// Thread safety: any thread. The charge holds the idempotency mutex for its
// whole run and takes the store mutex inside it; the preview takes only the
// store mutex.
#include <optional>
#include <string>
#include <vector>

#include "db/base_datos.hpp"
#include "models/decimal.hpp"
#include "servicios/comun/argumentos.hpp"
#include "servicios/comun/pasos.hpp"
#include "servicios/venta/estado_ventas.hpp"
#include "servicios/venta/ticket.hpp"
#include "servicios/venta/totales_cobro.hpp"

namespace velmora {

// A key of more than 128 characters is refused: each one is kept in memory
// for five minutes.
[[nodiscard]] Resultado<void> exigir_clave_idempotencia(const std::optional<std::string>& clave);

[[nodiscard]] Resultado<TicketDto> registrar_venta(
    BaseDatos& base_datos, EstadoVentas& ventas, const std::vector<ItemVentaDto>& items,
    const Decimal& tasa, const std::string& monto_texto,
    std::optional<std::vector<PagoTicketDto>> pagos, std::optional<ResolucionVueltoDto> resolucion,
    const std::optional<std::string>& clave);

[[nodiscard]] Resultado<TotalesCobroDto> previsualizar_cobro(BaseDatos& base_datos,
                                                             const std::vector<ItemVentaDto>& items,
                                                             const Decimal& tasa);

}  // namespace velmora
