/*
 * Turns rate events into display rows, one per event in the order received, and writes a row
 * through its JSON description. Order matters to the caller, as each id is only the event's index.
 */
#include "servicios/negocio/historico_tasas.hpp"

#include <string_view>

#include "models/utf8.hpp"
#include "servicios/comun/fecha_local.hpp"

namespace velmora {

std::vector<RegistroHistoricoTasa> registros_historico_tasas(
    const std::vector<EventoTasaBcv>& eventos) {
  std::vector<RegistroHistoricoTasa> registros;
  registros.reserve(eventos.size());
  for (std::size_t i = 0; i < eventos.size(); ++i) {
    const EventoTasaBcv& evento = eventos[i];
    std::string_view fuente = evento.fuente_usada();
    // The substitute differs from "MANUAL", so an event with an undecodable source is listed as
    // "automatico" instead of being dropped.
    if (!es_utf8_valido(fuente)) fuente = "BCV";
    registros.push_back(RegistroHistoricoTasa{
        "tasa-" + std::to_string(i),
        evento.valor.texto(),
        formatear_fecha_hora(evento.fecha_unix),
        fuente == "MANUAL" ? "manual" : "automatico",
    });
  }
  return registros;
}

void escribir_registro_historico_tasa(EscritorJson& e, const RegistroHistoricoTasa& registro) {
  escribir_dto(e, registro);
}

}  // namespace velmora
