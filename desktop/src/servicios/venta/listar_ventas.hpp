#pragma once
// The sales list once the business is set up: the newest 2000 sales as
// tickets, open accounts left out, as one JSON array. Each ticket's text is
// kept for the next list while its record is unchanged (`TextosVentas`), so a
// list writes only the tickets of records new or changed since the last; when
// the kept rows are behind the tree the sales are read and written afresh.
//
// Thread safety: any thread; the store mutex is taken for each read and let
// go between them.
#include <string>

#include "db/base_datos.hpp"
#include "servicios/comun/pasos.hpp"
#include "servicios/venta/estado_ventas.hpp"

namespace velmora {

[[nodiscard]] Resultado<std::string> listar_ventas(BaseDatos& base_datos, EstadoVentas& ventas);

}  // namespace velmora
