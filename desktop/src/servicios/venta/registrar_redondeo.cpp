/*
 * Builds the rounding record of a sale and adds it to the caller's tanda, so it is written only
 * when the caller settles that tanda. The two public functions decide whether there is anything to
 * record, and both then go through `guardar`, which adds the open shift, a new id, the dollar
 * value and the time.
 */
#include "servicios/venta/registrar_redondeo.hpp"

#include <utility>

#include "models/redondeo.hpp"
#include "models/tiempo_unix.hpp"
#include "models/uuid.hpp"
#include "servicios/negocio/operadores_jornada.hpp"

namespace velmora {
namespace {

// Does not check the amount: its callers have already left out what should not be recorded.
std::expected<void, DbError> guardar(const Ledger& ledger, Tanda& tanda,
                                     std::string_view venta_id, const Decimal& monto_bs,
                                     const Decimal& tasa, std::optional<std::string> metodo) {
  // A failed read ends the operation before the rounding is added. Having no open shift is not a
  // failure; the shift fields then stay empty.
  auto jornada = ledger.cargar_jornada_abierta(tanda);
  if (!jornada) return std::unexpected(std::move(jornada.error()));

  auto id = nuevo_uuid_v4();
  if (!id) return std::unexpected(DbError(DbError::Io{std::move(id).error()}));

  Redondeo redondeo;
  redondeo.id = std::move(*id);
  redondeo.venta_id = std::string(venta_id);
  redondeo.monto_bs = monto_bs;
  // A rate of zero would mean dividing by zero, so the dollar value is left out. With 0.40
  // bolivars at 40 it is 0.01.
  if (tasa.signo() > 0) {
    // Only a change near the top of the decimal range over a rate far below
    // one leaves the range; the bolivar amount is the record, so the dollar
    // value is then left out rather than the kept change lost.
    if (auto usd = monto_bs.dividir(tasa)) redondeo.monto_usd = *usd;
  }
  redondeo.tasa = tasa;
  redondeo.fecha_unix = ahora_unix();
  if (*jornada) {
    redondeo.jornada_id = (*jornada)->id;
    redondeo.operador = operadores_de_jornada(**jornada);
  }
  redondeo.metodo = std::move(metodo);
  return ledger.guardar_redondeo(redondeo, tanda);
}

}  // namespace

std::expected<void, DbError> registrar_redondeo(const Ledger& ledger, Tanda& tanda,
                                                std::string_view venta_id,
                                                const Decimal& vuelto_bs, const Decimal& tasa,
                                                const std::optional<std::string>& estado_vuelto,
                                                std::optional<std::string> metodo_vuelto) {
  // An absent state differs from the constant too, so it records nothing.
  if (estado_vuelto != kVueltoRetenido || vuelto_bs.signo() <= 0) return {};
  return guardar(ledger, tanda, venta_id, vuelto_bs, tasa, std::move(metodo_vuelto));
}

std::expected<void, DbError> registrar_redondeo_centimos(const Ledger& ledger, Tanda& tanda,
                                                         std::string_view venta_id,
                                                         const Decimal& monto_bs,
                                                         const Decimal& tasa) {
  // Only zero is skipped: unlike kept change, a rounding to the cent may be negative.
  if (monto_bs.es_cero()) return {};
  return guardar(ledger, tanda, venta_id, monto_bs, tasa, std::string(kMetodoRedondeoCentimos));
}

}  // namespace velmora
