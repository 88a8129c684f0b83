// libFuzzer target over the decoders of the stored records: the first byte
// picks the record kind, the rest is its encoding. Any bytes are a record or
// a refusal, never a crash, a read out of bounds or an allocation larger than
// the input allows; and a record that decodes encodes to bytes that decode to
// a record with that same encoding (nothing read is lost or changed by a
// round trip through the store).
#include <cstddef>
#include <cstdint>
#include <span>

#include "models/ajustes.hpp"
#include "models/anulacion.hpp"
#include "models/backup.hpp"
#include "models/config_negocio.hpp"
#include "models/evento_tasa.hpp"
#include "models/fallo_interno.hpp"
#include "models/jornada.hpp"
#include "models/lote.hpp"
#include "models/movimiento_stock.hpp"
#include "models/producto.hpp"
#include "models/redondeo.hpp"
#include "models/venta.hpp"

namespace {

template <class Decodificar, class Codificar>
void ida_y_vuelta(std::span<const std::uint8_t> datos, Decodificar decodificar,
                  Codificar codificar) {
  auto registro = decodificar(datos);
  if (!registro) return;
  const velmora::Bytes una = codificar(*registro);
  auto de_nuevo = decodificar(std::span<const std::uint8_t>(una));
  if (!de_nuevo) velmora::fallo_interno("fuzz: lo codificado no se lee");
  if (codificar(*de_nuevo) != una) velmora::fallo_interno("fuzz: la ida y vuelta cambia el registro");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  if (largo == 0) return 0;
  const std::span<const std::uint8_t> resto(datos + 1, largo - 1);
  using namespace velmora;
  switch (datos[0] % 16) {
    case 0: ida_y_vuelta(resto, decodificar_producto, codificar_producto); break;
    case 1: ida_y_vuelta(resto, decodificar_venta, codificar_venta); break;
    case 2: ida_y_vuelta(resto, decodificar_anulacion, codificar_anulacion); break;
    case 3: ida_y_vuelta(resto, decodificar_movimiento, codificar_movimiento); break;
    case 4: ida_y_vuelta(resto, decodificar_lote, codificar_lote); break;
    case 5: ida_y_vuelta(resto, decodificar_jornada, codificar_jornada); break;
    case 6: ida_y_vuelta(resto, decodificar_evento_tasa, codificar_evento_tasa); break;
    case 7: ida_y_vuelta(resto, decodificar_config_negocio, codificar_config_negocio); break;
    case 8: ida_y_vuelta(resto, decodificar_redondeo, codificar_redondeo); break;
    case 9: ida_y_vuelta(resto, decodificar_operador, codificar_operador); break;
    case 10: ida_y_vuelta(resto, decodificar_categoria, codificar_categoria); break;
    case 11: ida_y_vuelta(resto, decodificar_tasa_impuesto, codificar_tasa_impuesto); break;
    case 12: ida_y_vuelta(resto, decodificar_metodo_pago, codificar_metodo_pago); break;
    case 13: ida_y_vuelta(resto, decodificar_semaforo_stock, codificar_semaforo_stock); break;
    case 14: ida_y_vuelta(resto, decodificar_backup_header, codificar_backup_header); break;
    case 15: ida_y_vuelta(resto, decodificar_backup_metadata, codificar_backup_metadata); break;
  }
  return 0;
}
