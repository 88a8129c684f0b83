/*
 * Answers for results of fixed types, mostly by giving the generic responder a small writer for
 * the value. A void result has no value to write, so its answer is built directly, and a plain
 * text refusal skips the expected type altogether.
 */
#include "servicios/comun/respuesta.hpp"

namespace velmora {

Respuesta responder_decimal(std::expected<Decimal, ValorError> r) {
  return responder(std::move(r), [](EscritorJson& e, const Decimal& d) { e.decimal(d); });
}

Respuesta responder_unidad(std::expected<void, ValorError> r) {
  if (!r) return Respuesta{false, std::move(r.error().json)};
  return Respuesta{true, "null"};
}

Respuesta responder_bool(std::expected<bool, ValorError> r) {
  return responder(std::move(r), [](EscritorJson& e, bool b) { e.booleano(b); });
}

Respuesta rechazo_de_texto(std::string_view texto) {
  Respuesta r;
  r.exito = false;
  escribir_texto_json(r.json, texto);
  return r;
}

}  // namespace velmora
