/*
 * Loads the open shift through the caller's tanda, raises the one counter that `que` selects and
 * puts the whole shift back into that tanda. Storing it is left to the caller, together with the
 * change being counted.
 */
#include "servicios/negocio/registros_jornada.hpp"

#include <limits>
#include <utility>

#include "servicios/comun/conversiones_error.hpp"

namespace velmora {

std::expected<void, DbError> contar_en_jornada(const Ledger& ledger, Tanda& tanda,
                                               RegistroJornada que) {
  std::optional<Jornada> abierta = ok_jornada(ledger.cargar_jornada_abierta(tanda));
  // Returning success here lets the caller's change go ahead uncounted.
  if (!abierta) return {};
  std::uint32_t* cuenta = nullptr;
  switch (que) {
    case RegistroJornada::EntradaStock:
      cuenta = &abierta->entradasStockReg;
      break;
    case RegistroJornada::Merma:
      cuenta = &abierta->mermasStockReg;
      break;
    case RegistroJornada::CambioPrecio:
      cuenta = &abierta->cambiosPrecioReg;
      break;
  }
  // A count at its top stays there rather than starting again from zero.
  if (*cuenta < std::numeric_limits<std::uint32_t>::max()) ++*cuenta;
  return ledger.guardar_jornada(*abierta, tanda);
}

}  // namespace velmora
