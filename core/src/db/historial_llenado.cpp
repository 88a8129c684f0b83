#include "db/historial_llenado.hpp"

namespace velmora {

Ledger::PasoResumen llenar_historial_bloques(BaseDatos& base_datos, std::size_t filas_por_paso,
                                             std::uint64_t rondas_maximas) {
  for (std::uint64_t pasos = 0; pasos < rondas_maximas; ++pasos) {
    const Ledger::PasoResumen paso = base_datos.bloquear()->paso_historial_bloques(filas_por_paso);
    if (paso != Ledger::PasoResumen::Sigue) return paso;
  }
  return Ledger::PasoResumen::Imposible;
}

}  // namespace velmora
