/*
 * Checks the stored bytes of one value by running the decoder that belongs to its tree. The switch
 * picks the decoder, and `veredicto` drops the decoded record and passes on just the success or
 * the decoder's own error. No record leaves this code, so a caller that needs the fields has to
 * decode the value again.
 */
#include "db/valor_arbol.hpp"

#include "models/ajustes.hpp"
#include "models/anulacion.hpp"
#include "models/config_negocio.hpp"
#include "models/evento_tasa.hpp"
#include "models/jornada.hpp"
#include "models/lote.hpp"
#include "models/movimiento_stock.hpp"
#include "models/producto.hpp"
#include "models/redondeo.hpp"
#include "models/venta.hpp"

namespace velmora {
namespace {

// Takes the result by value so that its error can be moved out; a record that did decode is
// destroyed on return.
template <class T>
std::expected<void, ErrorCodificacion> veredicto(Decodificado<T> r) {
  if (!r) return std::unexpected(std::move(r).error());
  return {};
}

}  // namespace

std::expected<void, ErrorCodificacion> comprobar_valor_arbol(Arbol arbol,
                                                             std::span<const std::uint8_t> valor) {
  switch (arbol) {
    case Arbol::TasasBcv:
      return veredicto(decodificar_evento_tasa(valor));
    case Arbol::Productos:
      return veredicto(decodificar_producto(valor));
    case Arbol::Ventas:
      return veredicto(decodificar_venta(valor));
    case Arbol::Movimientos:
      return veredicto(decodificar_movimiento(valor));
    case Arbol::Lotes:
      return veredicto(decodificar_lote(valor));
    case Arbol::Config:
      return veredicto(decodificar_config_negocio(valor));
    // Passes without looking at `valor`, so even an empty one is accepted here.
    case Arbol::Sesiones:
      return {};
    case Arbol::Categorias:
      return veredicto(decodificar_categoria(valor));
    case Arbol::TasasImpuestos:
      return veredicto(decodificar_tasa_impuesto(valor));
    case Arbol::MetodosPago:
      return veredicto(decodificar_metodo_pago(valor));
    case Arbol::Operadores:
      return veredicto(decodificar_operador(valor));
    case Arbol::Jornadas:
      return veredicto(decodificar_jornada(valor));
    case Arbol::SemaforoStock:
      return veredicto(decodificar_semaforo_stock(valor));
    case Arbol::Anulaciones:
      return veredicto(decodificar_anulacion(valor));
    case Arbol::Redondeos:
      return veredicto(decodificar_redondeo(valor));
  }
  // Reached just when `arbol` holds a number that matches no case, such as one cast from an
  // integer. With no `default` label, a compiler that warns on incomplete switches can point out a
  // tree added without its case.
  fallo_interno("comprobar_valor_arbol: arbol fuera de kArboles");
}

}  // namespace velmora
