#include "tasa_bcv/tasa_info.hpp"

#include "json/campos.hpp"
#include "json/json_escritor.hpp"

namespace velmora {

std::string_view texto_direccion(DireccionTasa direccion) {
  switch (direccion) {
    case DireccionTasa::subio:
      return "subio";
    case DireccionTasa::bajo:
      return "bajo";
    case DireccionTasa::estable:
      return "estable";
  }
  return "estable";
}

std::string serializar_tasa_info(TasaInfo info) {
  EscritorJson e;
  e.abrir_objeto();
  serializar_campo_decimal(e, "valor", info.valor);
  serializar_campo_i64(e, "fechaUnix", info.fecha_unix);
  serializar_campo_decimal_opcional(e, "fluctuacionPct", info.fluctuacion_pct);
  e.clave("direccion");
  if (info.direccion) {
    e.texto(texto_direccion(*info.direccion));
  } else {
    e.nulo();
  }
  e.clave("fuente");
  if (info.fuente) {
    e.texto(*info.fuente);
  } else {
    e.nulo();
  }
  e.cerrar_objeto();
  return std::move(e).terminar();
}

Respuesta responder_tasa_info(std::expected<TasaInfo, ValorError> r) {
  if (!r) return Respuesta{false, std::move(r.error().json)};
  return Respuesta{true, serializar_tasa_info(std::move(*r))};
}

}  // namespace velmora
