#pragma once
// The store steps every account command shares: the open account read by
// its id, and the account saved and answered as the page sees it.
//
// Thread safety: the caller holds the store mutex (`BaseDatos::Acceso`) for
// each call.
#include <string>

#include "db/ledger.hpp"
#include "models/venta.hpp"
#include "servicios/comun/pasos.hpp"
#include "servicios/cuentas/cuenta.hpp"

namespace velmora {

// The open account `id`: a missing record, a sale or a settled account is the
// rule `CuentaInexistente` with the id.
[[nodiscard]] Resultado<Venta> cuenta_abierta(const Ledger& ledger, const std::string& id);

// The account saved on its own.
[[nodiscard]] Resultado<CuentaDto> guardar_cuenta(const Ledger& ledger, Venta cuenta);

// The account with every other write of its operation in `tanda`, written
// whole with one flush.
[[nodiscard]] Resultado<CuentaDto> guardar_cuenta(const Ledger& ledger, Tanda tanda, Venta cuenta);

}  // namespace velmora
