#pragma once
// The three short lists kept beside the catalogue: product categories, tax
// rates and payment methods. Each has a list, a create and a delete command;
// every one runs the set-up guard first and answers the whole list in key
// order (the byte order of the ids, or of the method names).
//
// - `crear_categoria`: the name trimmed, 1 to 32 bytes ("nombre invalido" /
//   "1-32 caracteres"), under a new "cat-" + 8 hex id; names may repeat.
// - `crear_tasa_impuesto`: the same name rule, then a percentage from 0 to 100
//   ("porcentaje invalido" / "0-100"), under a new "ti-" + 8 hex id.
// - `crear_metodo_pago`: the name trimmed and upper-cased, 1 to 25 bytes
//   ("nombre invalido" / "1-25 caracteres, solo alfanumerico"), the currency
//   exactly "USD" or "BS" ("moneda invalida" / "USD o BS"), a name already
//   present refused ("metodo duplicado"); the name is the key.
// - The deletes remove the key exactly as given (an unknown one is no error);
//   a payment method is deleted only while at least two exist ("no permitido"
//   / "Debe existir al menos un metodo de pago").
//
// Writes are single inserts or removals with no flush of their own: they
// become durable at the engine's periodic flush.
//
// Thread safety: run by the frame on the main thread; each store step takes
// the store mutex for itself.
#include <string>

#include "servicios/app_state.hpp"
#include "servicios/comun/respuesta.hpp"

namespace velmora::comandos {

[[nodiscard]] Respuesta listar_categorias(AppState& estado);
[[nodiscard]] Respuesta crear_categoria(AppState& estado, std::string nombre);
[[nodiscard]] Respuesta eliminar_categoria(AppState& estado, std::string id);

[[nodiscard]] Respuesta listar_tasas_impuestos(AppState& estado);
[[nodiscard]] Respuesta crear_tasa_impuesto(AppState& estado, std::string nombre,
                                            double porcentaje);
[[nodiscard]] Respuesta eliminar_tasa_impuesto(AppState& estado, std::string id);

[[nodiscard]] Respuesta listar_metodos_pago(AppState& estado);
[[nodiscard]] Respuesta crear_metodo_pago(AppState& estado, std::string nombre,
                                          std::string moneda);
[[nodiscard]] Respuesta eliminar_metodo_pago(AppState& estado, std::string nombre);

}  // namespace velmora::comandos
