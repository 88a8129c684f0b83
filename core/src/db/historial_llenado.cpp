#include "db/historial_llenado.hpp"

#include "db/llenado_en_pasos.hpp"

namespace velmora {

Ledger::PasoResumen llenar_historial_bloques(BaseDatos& base_datos, std::size_t filas_por_paso,
                                             std::uint64_t rondas_maximas) {
  if (rondas_maximas == 0) return Ledger::PasoResumen::Imposible;
  return llenar_en_pasos(
      base_datos, [] {},
      [&](const Ledger& ledger) { return ledger.paso_historial_bloques(filas_por_paso); },
      [&](const Ledger&, std::uint64_t pasos) { return pasos + 1 < rondas_maximas; });
}

Ledger::PasoResumen llenar_historial_en_memoria(BaseDatos& base_datos,
                                                std::size_t bloques_por_paso) {
  // Each step keeps blocks below those kept, so the steps end by themselves
  // unless the charges meanwhile keep letting the kept blocks go.
  return llenar_en_pasos(
      base_datos, [] {},
      [&](const Ledger& ledger) { return ledger.paso_historial_en_memoria(bloques_por_paso); },
      [](const Ledger&, std::uint64_t pasos) { return pasos + 1 < (std::uint64_t{1} << 20); });
}

}  // namespace velmora
