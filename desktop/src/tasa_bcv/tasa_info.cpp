/*
 * Maps the rate's members to JSON names through one descriptor, which the writer uses, and wraps
 * the text or an error in a reply.
 */
#include "tasa_bcv/tasa_info.hpp"

#include "json/descripcion_dto.hpp"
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
  // Reached only by a value outside the three enumerators; without it the function could end
  // without returning.
  return "estable";
}

// The JSON form the header gives, every member always written.
template <>
inline constexpr auto kDto<TasaInfo> = describir_dto<TasaInfo>(
    "TasaInfo", campo("valor", &TasaInfo::valor), campo("fechaUnix", &TasaInfo::fecha_unix),
    campo("fluctuacionPct", &TasaInfo::fluctuacion_pct),
    campo<TasaInfo>("direccion",
                    [](const TasaInfo& i) -> std::optional<std::string_view> {
                      // An unset direction becomes an empty optional, written as null; otherwise
                      // the view points at a string literal and outlives `i`.
                      if (!i.direccion) return std::nullopt;
                      return texto_direccion(*i.direccion);
                    }),
    campo("fuente", &TasaInfo::fuente));

std::string serializar_tasa_info(TasaInfo info) {
  return texto_dto(info);
}

Respuesta responder_tasa_info(std::expected<TasaInfo, ValorError> r) {
  if (!r) return Respuesta{false, std::move(r.error().json)};
  return Respuesta{true, serializar_tasa_info(std::move(*r))};
}

}  // namespace velmora
