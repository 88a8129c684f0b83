#pragma once
// `EstadoCuentas`: what the account and debt commands keep between calls:
// the debt search's rows. One per process, held by `AppState::cuentas` and
// handed by those commands to their services.
//
// Thread safety: `deudas` has its own mutex.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/indices_ventas.hpp"
#include "models/codificacion.hpp"
#include "servicios/cuentas/filas_deuda.hpp"

namespace velmora {

// Every debt row of the store as the debt search last built them: valid
// while `generacion` equals `GENERACION_DEUDAS`. The rows are shared read-only
// with the searches that use them, so a hit copies nothing and a later
// replacement does not disturb a search in progress.
// What must hold: `filas[i]` is the row of the sales summary's row stamped
// `sellos[i]` (`VentaResumida::sello`, never given twice in the process), so
// that a search after the generation moved takes again, without building
// it, the row of every record whose stamp it still finds. With `marca` (the
// rows read from the store's kept lists while they held it), `lugares[i]`
// is the place of `filas[i]` in the lists' order and the rows are every
// debt's as the lists held them then: a search after a change then reads the
// rows of the sales written since (`Ledger::ventas_cambiadas_desde`) and
// puts them at their places, not every debt.
struct LugarDeuda {
  std::int64_t fecha_unix = 0;
  std::string id;
  Bytes clave;
};
struct CacheDeudas {
  std::uint64_t generacion = 0;
  std::shared_ptr<const std::vector<FilaDeuda>> filas;
  std::shared_ptr<const std::vector<std::uint64_t>> sellos;
  std::optional<IndicesVentas::Marca> marca;
  std::shared_ptr<const std::vector<LugarDeuda>> lugares;
};

struct CacheDeudasCompartida {
  std::mutex mutex;
  std::optional<CacheDeudas> cache;
};

struct EstadoCuentas {
  CacheDeudasCompartida deudas;
};

}  // namespace velmora
