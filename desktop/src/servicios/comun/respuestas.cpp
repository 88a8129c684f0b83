#include "servicios/comun/respuestas.hpp"

#include "json/campos.hpp"

namespace velmora {

SemaforoDto semaforo_dto_de(const SemaforoStock& semaforo) {
  return SemaforoDto{semaforo.rojo_max, semaforo.amarillo_max};
}

void escribir_categoria(EscritorJson& e, const Categoria& categoria) {
  e.abrir_objeto();
  serializar_campo_texto(e, "id", categoria.id);
  serializar_campo_texto(e, "nombre", categoria.nombre);
  e.cerrar_objeto();
}

void escribir_tasa_impuesto(EscritorJson& e, const TasaImpuesto& tasa) {
  e.abrir_objeto();
  serializar_campo_texto(e, "id", tasa.id);
  serializar_campo_texto(e, "nombre", tasa.nombre);
  serializar_campo_decimal(e, "porcentaje", tasa.porcentaje);
  e.cerrar_objeto();
}

void escribir_metodo_pago(EscritorJson& e, const MetodoPagoConfig& metodo) {
  e.abrir_objeto();
  serializar_campo_texto(e, "nombre", metodo.nombre);
  serializar_campo_texto(e, "moneda", metodo.moneda);
  e.cerrar_objeto();
}

void escribir_operador(EscritorJson& e, const Operador& operador) {
  e.abrir_objeto();
  serializar_campo_texto(e, "id", operador.id);
  serializar_campo_texto(e, "nombre", operador.nombre);
  serializar_campo_bool(e, "activo", operador.activo);
  serializar_campo_i64(e, "creadoUnix", operador.creadoUnix);
  e.cerrar_objeto();
}

void escribir_semaforo(EscritorJson& e, const SemaforoDto& semaforo) {
  e.abrir_objeto();
  serializar_campo_u64(e, "rojoMax", semaforo.rojo_max);
  serializar_campo_u64(e, "amarilloMax", semaforo.amarillo_max);
  e.cerrar_objeto();
}

void escribir_jornada(EscritorJson& e, const Jornada& j) {
  e.abrir_objeto();
  serializar_campo_texto(e, "id", j.id);
  serializar_campo_texto(e, "estado", j.estado);
  serializar_campo_i64(e, "inicioUnix", j.inicioUnix);
  serializar_campo_i64_opcional(e, "finUnix", j.finUnix);
  serializar_campo_texto(e, "operadorInicial", j.operadorInicial);
  serializar_campo_texto(e, "operadorActual", j.operadorActual);
  serializar_campo_lista_texto(e, "operadoresActivos", j.operadoresActivos);
  serializar_campo_lista_texto(e, "operadoresRelevo", j.operadoresRelevo);
  serializar_campo_decimal(e, "tasaInicio", j.tasaInicio);
  serializar_campo_decimal_opcional(e, "tasaFin", j.tasaFin);
  serializar_campo_decimal(e, "ventasTotalUsd", j.ventasTotalUsd);
  serializar_campo_decimal(e, "ventasTotalBs", j.ventasTotalBs);
  serializar_campo_u64(e, "ticketsEmitidos", j.ticketsEmitidos);
  serializar_campo_decimal(e, "vueltoPagadoBs", j.vueltoPagadoBs);
  serializar_campo_decimal(e, "vueltoRetenidoBs", j.vueltoRetenidoBs);
  serializar_campo_decimal(e, "deudasLiquidadasUsd", j.deudasLiquidadasUsd);
  serializar_campo_u64(e, "entradasStockReg", j.entradasStockReg);
  serializar_campo_u64(e, "mermasStockReg", j.mermasStockReg);
  serializar_campo_u64(e, "cambiosPrecioReg", j.cambiosPrecioReg);
  serializar_campo_texto_opcional(e, "checksumSha256", j.checksumSha256);
  e.cerrar_objeto();
}

std::string serializar_jornada(const Jornada& jornada) {
  EscritorJson e;
  escribir_jornada(e, jornada);
  return std::move(e).terminar();
}

Respuesta responder_categorias(std::expected<std::vector<Categoria>, ValorError> r) {
  return responder_lista(std::move(r), escribir_categoria);
}

Respuesta responder_tasas_impuestos(std::expected<std::vector<TasaImpuesto>, ValorError> r) {
  return responder_lista(std::move(r), escribir_tasa_impuesto);
}

Respuesta responder_metodos_pago(std::expected<std::vector<MetodoPagoConfig>, ValorError> r) {
  return responder_lista(std::move(r), escribir_metodo_pago);
}

Respuesta responder_operadores(std::expected<std::vector<Operador>, ValorError> r) {
  return responder_lista(std::move(r), escribir_operador);
}

Respuesta responder_semaforo(std::expected<SemaforoDto, ValorError> r) {
  return responder(std::move(r), escribir_semaforo);
}

Respuesta responder_jornada(std::expected<Jornada, ValorError> r) {
  return responder(std::move(r), escribir_jornada);
}

}  // namespace velmora
