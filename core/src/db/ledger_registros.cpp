// The records of the trees kept in no memory of the store layer: the shop's
// set-up (one record), the rate events and the roundings (read newest
// first), the operators, categories, payment methods and tax rates (read
// whole, in key order).
//
// What must hold: the set-up is written first only where none is stored and
// rewritten only where one is, checked in the same call; every record
// written is signed where its kind is signed.
#include "db/ledger.hpp"

#include <optional>
#include <utility>

#include "db/firmas.hpp"
#include "db/ledger_lecturas.hpp"

namespace velmora {

using namespace ledger_lecturas;

// The outer expected carries a failed read and the inner optional says whether a record exists, so
// a shop not yet set up comes back as an empty optional, not as an error. The three writers below
// rely on that difference.
std::expected<std::optional<ConfigNegocio>, DbError> Ledger::cargar_config_negocio() const {
  return leer_uno(*this, Arbol::Config, bytes_de(kClaveConfig), decodificar_config_negocio);
}

// Writes straight to the store, with no tanda. A second call finds the record of the first and
// returns NegocioYaInicializado, leaving the stored set-up as it was.
std::expected<void, DbError> Ledger::inicializar_config_negocio(
    const ConfigNegocio& config) const {
  auto actual = cargar_config_negocio();
  // A failed read must return here: it says nothing about whether a set-up exists, and the next
  // line dereferences the result.
  if (!actual) return std::unexpected(std::move(actual).error());
  if (*actual) return std::unexpected(error_negocio({ErrorNegocio::NegocioYaInicializado{}}));
  return escribir(*this, Arbol::Config, bytes_de(kClaveConfig), codificar_config_negocio(config));
}

std::expected<void, DbError> Ledger::inicializar_config_negocio(const ConfigNegocio& config,
                                                                Tanda& tanda) const {
  // The read is given the tanda as well as the store, because a set-up queued earlier in the same
  // tanda is not in the store yet.
  auto actual = leer_uno(*this, Arbol::Config, bytes_de(kClaveConfig), decodificar_config_negocio,
                         &tanda);
  if (!actual) return std::unexpected(std::move(actual).error());
  if (*actual) return std::unexpected(error_negocio({ErrorNegocio::NegocioYaInicializado{}}));
  // Only queued: the set-up reaches the store when the caller settles the tanda, so success here
  // does not mean it is stored.
  tanda.escribir(Arbol::Config, bytes_de(kClaveConfig), codificar_config_negocio(config));
  return {};
}

// Replaces the whole record with the one given. Nothing is merged from the stored set-up, which is
// read only to check that it exists, so the caller must pass every field filled in.
std::expected<void, DbError> Ledger::actualizar_config_negocio(const ConfigNegocio& config) const {
  auto actual = cargar_config_negocio();
  if (!actual) return std::unexpected(std::move(actual).error());
  if (!*actual) return std::unexpected(error_negocio({ErrorNegocio::NegocioNoInicializado{}}));
  return escribir(*this, Arbol::Config, bytes_de(kClaveConfig), codificar_config_negocio(config));
}

std::expected<std::vector<EventoTasaBcv>, DbError> Ledger::cargar_eventos_tasa(
    std::uint64_t limite) const {
  return leer_ultimos(*this, Arbol::TasasBcv, limite, decodificar_evento_tasa);
}

std::expected<std::vector<Redondeo>, DbError> Ledger::cargar_redondeos(std::uint64_t limite) const {
  return leer_ultimos(*this, Arbol::Redondeos, limite, decodificar_redondeo);
}

std::expected<std::vector<Operador>, DbError> Ledger::cargar_operadores() const {
  return leer_todos(*this, Arbol::Operadores, decodificar_operador);
}

std::expected<std::vector<Categoria>, DbError> Ledger::cargar_categorias() const {
  return leer_todos(*this, Arbol::Categorias, decodificar_categoria);
}

// The key is the method's name, so key order here is the order of the names' bytes.
std::expected<std::vector<MetodoPagoConfig>, DbError> Ledger::cargar_metodos_pago() const {
  return leer_todos(*this, Arbol::MetodosPago, decodificar_metodo_pago);
}

std::expected<std::vector<TasaImpuesto>, DbError> Ledger::cargar_tasas_impuesto() const {
  return leer_todos(*this, Arbol::TasasImpuestos, decodificar_tasa_impuesto);
}

// The event is taken by value so that the signature can be set on it; the caller gets back the
// record as stored, signature included.
std::expected<EventoTasaBcv, DbError> Ledger::guardar_evento_tasa(EventoTasaBcv evento) const {
  // Signing comes first because the key and the encoded value below are both made from the signed
  // event. Any signature the caller had set is overwritten.
  evento.firma = calcular_firma_evento_tasa(evento);
  if (auto r = escribir(*this, Arbol::TasasBcv, clave_evento_tasa(evento),
                        codificar_evento_tasa(evento));
      !r) {
    return std::unexpected(std::move(r).error());
  }
  return evento;
}

// Queues the rounding through the overload below in a tanda of its own and settles it at once, so
// both paths sign and key the record the same way.
std::expected<void, DbError> Ledger::guardar_redondeo(const Redondeo& redondeo) const {
  Tanda tanda;
  if (auto r = guardar_redondeo(redondeo, tanda); !r) return r;
  return asentar(std::move(tanda));
}

std::expected<void, DbError> Ledger::guardar_redondeo(const Redondeo& redondeo,
                                                      Tanda& tanda) const {
  // The caller's rounding stays unsigned; the signature exists only in this copy, from which the
  // key and value are made.
  Redondeo firmado = redondeo;
  firmado.firma_sha256 = calcular_firma_redondeo(redondeo);
  tanda.escribir(Arbol::Redondeos, clave_redondeo(firmado), codificar_redondeo(firmado));
  return {};
}

// Keyed by the operator's id: saving the same id again rewrites that operator, whatever else
// changed.
std::expected<void, DbError> Ledger::guardar_operador(const Operador& operador) const {
  return escribir(*this, Arbol::Operadores, bytes_de(operador.id), codificar_operador(operador));
}

std::expected<void, DbError> Ledger::guardar_metodo_pago(const MetodoPagoConfig& metodo) const {
  return escribir(*this, Arbol::MetodosPago, bytes_de(metodo.nombre),
                  codificar_metodo_pago(metodo));
}

std::expected<void, DbError> Ledger::guardar_metodo_pago(const MetodoPagoConfig& metodo,
                                                         Tanda& tanda) const {
  tanda.escribir(Arbol::MetodosPago, bytes_de(metodo.nombre), codificar_metodo_pago(metodo));
  return {};
}

}  // namespace velmora
