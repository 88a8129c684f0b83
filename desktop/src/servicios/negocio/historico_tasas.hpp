#pragma once
// The rate history as the page lists it: the stored rate events, newest
// first, each as {"id","valor","fechaHora","tipo"}, all four JSON strings.
//
// - "id": "tasa-{i}", the element's position in the list counted from 0 for
//   the newest; not a stored key, so it moves as new events arrive;
// - "valor": the event's value as decimal text;
// - "fechaHora": its time as "%Y-%m-%d %H:%M" at UTC-4 (`formatear_fecha_hora`,
//   empty when out of range);
// - "tipo": "manual" when the stored source is exactly "MANUAL" (case
//   matters here, unlike the refresh's manual check), else "automatico"; a
//   source whose bytes are not UTF-8 reads as "BCV".
//
// Thread safety: free functions over values.
#include <cstdint>
#include <string>
#include <vector>

#include "json/descripcion_dto.hpp"
#include "json/json_escritor.hpp"
#include "models/evento_tasa.hpp"

namespace velmora {

// How many events the listing shows.
inline constexpr std::uint64_t kLimiteHistoricoTasas = 50;

struct RegistroHistoricoTasa {
  std::string id;
  std::string valor;
  std::string fecha_hora;
  std::string tipo;

  friend bool operator==(const RegistroHistoricoTasa&, const RegistroHistoricoTasa&) = default;
};

template <>
inline constexpr auto kDto<RegistroHistoricoTasa> = describir_dto<RegistroHistoricoTasa>(
    "RegistroHistoricoTasa", campo("id", &RegistroHistoricoTasa::id),
    campo("valor", &RegistroHistoricoTasa::valor),
    campo("fechaHora", &RegistroHistoricoTasa::fecha_hora),
    campo("tipo", &RegistroHistoricoTasa::tipo));

// One element per event, in the order given (newest first as the store reads
// them).
[[nodiscard]] std::vector<RegistroHistoricoTasa> registros_historico_tasas(
    const std::vector<EventoTasaBcv>& eventos);

void escribir_registro_historico_tasa(EscritorJson& e, const RegistroHistoricoTasa& registro);

}  // namespace velmora
