#pragma once
// The sales list once the business is set up: the newest 2000 sales as
// tickets, open accounts left out, as one JSON array. Each ticket's text is
// kept by the store beside its row, written with its record
// (textos_ventas.hpp), so a list writes only the tickets of records that have
// none; when the kept rows are behind the tree the sales are read and written
// afresh.
//
// Thread safety: any thread; the store mutex is taken for each read and let
// go between them.
#include <string>

#include "db/base_datos.hpp"
#include "servicios/comun/pasos.hpp"

namespace velmora {

[[nodiscard]] Resultado<std::string> listar_ventas(BaseDatos& base_datos);

}  // namespace velmora
