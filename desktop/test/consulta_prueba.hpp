#pragma once
// Test helper: a fetch from the portal that never touches the network. It
// counts its calls and remembers whether each was forced; when it succeeds it
// takes its value as a fetched rate (`tomar_tasa_bcv`), exactly as the real
// fetch does after reading the portal, and when it fails it answers the
// network error of an unreachable portal and changes nothing.
//
// Thread safety: the counters are atomic; the value and the outcome are set
// before the fetch is handed over.
#include <atomic>
#include <memory>
#include <string>

#include "tasa_bcv/cambio_tasa.hpp"
#include "tasa_bcv/refresco_tasa.hpp"

namespace velmora::prueba {

inline UIError error_red_prueba() {
  return UIError("error sending request for url (https://portal.invalid/) | connection refused",
                 "Fallo de red o transporte HTTP durante la operacion solicitada");
}

struct ConsultaFalsa {
  Decimal valor;
  bool exito = true;
  std::atomic<int> llamadas{0};
  std::atomic<int> forzadas{0};

  ConsultaBcv funcion() {
    return [this](ServicioTasa& servicio, bool forzar) -> std::expected<TasaInfo, UIError> {
      llamadas.fetch_add(1);
      if (forzar) forzadas.fetch_add(1);
      if (!exito) return std::unexpected(error_red_prueba());
      return tomar_tasa_bcv(servicio, valor, forzar);
    };
  }
};

}  // namespace velmora::prueba
