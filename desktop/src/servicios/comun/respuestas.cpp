/*
 * Describes each record once, as a compile-time list of JSON keys and member pointers, and builds
 * the replies from those descriptions. The responders hand escribir_dto for their record to the
 * generic responders, which deal with errors and list brackets. Each kDto specialization has to
 * stand before the functions that use it, because C++ requires a specialization to be declared
 * before its first use.
 */
#include "servicios/comun/respuestas.hpp"

#include "json/descripcion_dto.hpp"

namespace velmora {

// Brace initialization refuses narrowing, so this compiles only while the source thresholds fit
// std::uint32_t without loss.
SemaforoDto semaforo_dto_de(const SemaforoStock& semaforo) {
  return SemaforoDto{semaforo.rojo_max, semaforo.amarillo_max};
}

// Members are written in the order of the campo entries, so moving one changes the JSON text that
// the tests compare.
template <>
inline constexpr auto kDto<Categoria> = describir_dto<Categoria>(
    "Categoria", campo("id", &Categoria::id), campo("nombre", &Categoria::nombre));

// porcentaje is a Decimal and keeps its scale: 16 and 16.00 are written as "16" and "16.00".
template <>
inline constexpr auto kDto<TasaImpuesto> = describir_dto<TasaImpuesto>(
    "TasaImpuesto", campo("id", &TasaImpuesto::id), campo("nombre", &TasaImpuesto::nombre),
    campo("porcentaje", &TasaImpuesto::porcentaje));

template <>
inline constexpr auto kDto<MetodoPagoConfig> =
    describir_dto<MetodoPagoConfig>("MetodoPagoConfig", campo("nombre", &MetodoPagoConfig::nombre),
                                    campo("moneda", &MetodoPagoConfig::moneda));

template <>
inline constexpr auto kDto<Operador> = describir_dto<Operador>(
    "Operador", campo("id", &Operador::id), campo("nombre", &Operador::nombre),
    campo("activo", &Operador::activo), campo("creadoUnix", &Operador::creadoUnix));

// This is the one record whose keys differ from its member names, so renaming a member here leaves
// the JSON as it was.
template <>
inline constexpr auto kDto<SemaforoDto> =
    describir_dto<SemaforoDto>("SemaforoDto", campo("rojoMax", &SemaforoDto::rojo_max),
                               campo("amarilloMax", &SemaforoDto::amarillo_max));

// A new member of Jornada reaches the JSON only when it gets an entry here. The key texts are
// written by hand and the compiler does not compare them with the member names.
template <>
inline constexpr auto kDto<Jornada> = describir_dto<Jornada>(
    "Jornada", campo("id", &Jornada::id), campo("estado", &Jornada::estado),
    campo("inicioUnix", &Jornada::inicioUnix), campo("finUnix", &Jornada::finUnix),
    campo("operadorInicial", &Jornada::operadorInicial),
    campo("operadorActual", &Jornada::operadorActual),
    campo("operadoresActivos", &Jornada::operadoresActivos),
    campo("operadoresRelevo", &Jornada::operadoresRelevo),
    campo("tasaInicio", &Jornada::tasaInicio), campo("tasaFin", &Jornada::tasaFin),
    campo("ventasTotalUsd", &Jornada::ventasTotalUsd),
    campo("ventasTotalBs", &Jornada::ventasTotalBs),
    campo("ticketsEmitidos", &Jornada::ticketsEmitidos),
    campo("vueltoPagadoBs", &Jornada::vueltoPagadoBs),
    campo("vueltoRetenidoBs", &Jornada::vueltoRetenidoBs),
    campo("deudasLiquidadasUsd", &Jornada::deudasLiquidadasUsd),
    campo("entradasStockReg", &Jornada::entradasStockReg),
    campo("mermasStockReg", &Jornada::mermasStockReg),
    campo("cambiosPrecioReg", &Jornada::cambiosPrecioReg),
    campo("checksumSha256", &Jornada::checksumSha256));

// The description above is visible only in this file, so other code uses this function to write a
// shift into JSON it is already building.
void escribir_jornada(EscritorJson& e, const Jornada& jornada) {
  escribir_dto(e, jornada);
}

std::string serializar_jornada(const Jornada& jornada) {
  return texto_dto(jornada);
}

// The function passed on writes one record; responder_lista calls it for each element between the
// brackets. The other list responders work the same way.
Respuesta responder_categorias(std::expected<std::vector<Categoria>, ValorError> r) {
  return responder_lista(std::move(r), escribir_dto<Categoria>);
}

Respuesta responder_tasas_impuestos(std::expected<std::vector<TasaImpuesto>, ValorError> r) {
  return responder_lista(std::move(r), escribir_dto<TasaImpuesto>);
}

Respuesta responder_metodos_pago(std::expected<std::vector<MetodoPagoConfig>, ValorError> r) {
  return responder_lista(std::move(r), escribir_dto<MetodoPagoConfig>);
}

Respuesta responder_operadores(std::expected<std::vector<Operador>, ValorError> r) {
  return responder_lista(std::move(r), escribir_dto<Operador>);
}

// Takes the converted record, so a caller that holds a SemaforoStock goes through semaforo_dto_de
// first.
Respuesta responder_semaforo(std::expected<SemaforoDto, ValorError> r) {
  return responder(std::move(r), escribir_dto<SemaforoDto>);
}

Respuesta responder_jornada(std::expected<Jornada, ValorError> r) {
  return responder(std::move(r), escribir_dto<Jornada>);
}

}  // namespace velmora
