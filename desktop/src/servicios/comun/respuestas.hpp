#pragma once
// The JSON replies of the catalogue-settings, cashier, stock traffic-light,
// shift commands: each record's members (in this order, described once in
// respuestas.cpp) and the responder that answers a command with it.
//
//   Categoria         {"id","nombre"}
//   TasaImpuesto      {"id","nombre","porcentaje" (decimal text)}
//   MetodoPagoConfig  {"nombre","moneda"}
//   Operador          {"id","nombre","activo","creadoUnix"}
//   SemaforoDto       {"rojoMax","amarilloMax"}
//   Jornada           twenty members, see `escribir_jornada`
//
// Texts are JSON strings, decimals their text at their own scale, counts and
// times JSON numbers.
//
// Lists are JSON arrays in the order given ([] when empty); absent optional
// members are written as null, never omitted.
//
// Thread safety: free functions over values.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "json/json_escritor.hpp"
#include "json/ui_error.hpp"
#include "models/ajustes.hpp"
#include "models/jornada.hpp"
#include "servicios/comun/respuesta.hpp"

namespace velmora {

// The two thresholds of the stock traffic light as the page sees them.
struct SemaforoDto {
  std::uint32_t rojo_max = 0;
  std::uint32_t amarillo_max = 0;

  friend bool operator==(const SemaforoDto&, const SemaforoDto&) = default;
};

[[nodiscard]] SemaforoDto semaforo_dto_de(const SemaforoStock& semaforo);

// "id", "estado", "inicioUnix", "finUnix" (null while open), "operadorInicial",
// "operadorActual", "operadoresActivos", "operadoresRelevo", "tasaInicio",
// "tasaFin" (null), "ventasTotalUsd", "ventasTotalBs", "ticketsEmitidos",
// "vueltoPagadoBs", "vueltoRetenidoBs", "deudasLiquidadasUsd",
// "entradasStockReg", "mermasStockReg", "cambiosPrecioReg", "checksumSha256"
// (null).
void escribir_jornada(EscritorJson& e, const Jornada& jornada);
// The JSON text of one shift.
[[nodiscard]] std::string serializar_jornada(const Jornada& jornada);

[[nodiscard]] inline std::expected<Jornada, ValorError> convertir_resultado_jornada(
    std::expected<Jornada, UIError> r) {
  return convertir_resultado(std::move(r));
}

[[nodiscard]] Respuesta responder_categorias(std::expected<std::vector<Categoria>, ValorError> r);
[[nodiscard]] Respuesta responder_tasas_impuestos(
    std::expected<std::vector<TasaImpuesto>, ValorError> r);
[[nodiscard]] Respuesta responder_metodos_pago(
    std::expected<std::vector<MetodoPagoConfig>, ValorError> r);
[[nodiscard]] Respuesta responder_operadores(std::expected<std::vector<Operador>, ValorError> r);
[[nodiscard]] Respuesta responder_semaforo(std::expected<SemaforoDto, ValorError> r);
[[nodiscard]] Respuesta responder_jornada(std::expected<Jornada, ValorError> r);

}  // namespace velmora
