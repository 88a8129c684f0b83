#pragma once
// The steps that the till's charge and the settlement of a customer account
// share once their total in bolivars is known: the money check with its
// change, the change settlement written onto the sale, and the sale added to
// the open shift's totals.
//
// Thread safety: `vuelto_de` and `asentar_vuelto` are pure; the caller of
// `sumar_a_jornada` holds the store mutex for the whole operation.
#include <expected>
#include <optional>
#include <string_view>

#include "db/ledger.hpp"
#include "json/ui_error.hpp"
#include "models/decimal.hpp"
#include "models/errores.hpp"
#include "models/venta.hpp"
#include "servicios/comun/argumentos.hpp"

namespace velmora {

inline constexpr std::string_view kVueltoPagado = "PAGADO";
inline constexpr std::string_view kSinVuelto = "SIN_VUELTO";

// The amount received ("montoRecibidoBs") of a charge or a settlement, read
// with `decimal_de` (its failure as it gives it). A negative amount is no
// money received: "monto invalido: {}" with the text as given and "El monto
// recibido no puede ser negativo", the same at the till and at an account.
[[nodiscard]] std::expected<Decimal, UIError> monto_recibido_de(std::string_view texto);

// The change of `monto_recibido_bs` against `total_bs`. Nothing received (0
// or below) is never short and gives no change. Short by more than 0.01 Bs is
// the rule `PagoInsuficiente` {total_bs, monto_recibido_bs}; within that
// tolerance the change is slightly below zero (down to -0.01). A difference
// beyond the decimal range is a serialisation error.
[[nodiscard]] std::expected<Decimal, DbError> vuelto_de(const Decimal& monto_recibido_bs,
                                                        const Decimal& total_bs);

// Writes `vuelto_bs` and the change fields onto `venta`. Without a settlement
// from the page: "PAGADO" when the change is above zero, else "SIN_VUELTO",
// no method, amount or rate. With one: its state verbatim (any text), its
// method, and its dollar amount and rate through `decimal_laxo_de`, none
// when absent or unreadable; its amount in bolivars is not used (the change
// in bolivars is always `vuelto_bs`). Refused, with `venta` as it was, as the
// payments refuse theirs: a state other than "PAGADO", "RETENIDO" and
// "SIN_VUELTO" ("pago invalido" / "El estado del vuelto debe ser PAGADO,
// RETENIDO o SIN_VUELTO": the shift counts the change by its state, and a
// state of another spelling would be stored on the ticket and counted
// nowhere), a dollar amount or a rate below zero ("pago invalido" / "El
// vuelto tiene un monto negativo", "... una tasa negativa") or beyond the
// amounts' bound (the parser's refusal), and a method beyond the bounds of a
// name (textos.hpp).
[[nodiscard]] std::expected<void, UIError> asentar_vuelto(
    Venta& venta, const Decimal& vuelto_bs, const std::optional<ResolucionVueltoDto>& resolucion);

// A stored sale, settlement or part payment in bolivars at the cent, as
// its customer paid it. The ticket's total is its exact `total_bs` rounded
// half away from zero to the cent (`al_centimo_mas_cercano`, the page's rule
// too): that is what is charged, and what was received above it is the
// change, to the cent. Money received below it (the charge accepts down to
// 0.01 Bs below the exact total) is what was charged instead, and no change;
// a record with nothing to round keeps its own figures. `redondeo_bs`
// is the charged amount less the exact total, a fraction of a cent either
// way (down to -0.01 when paid short): booked as a rounding of its own
// beside the ticket, so that the exact totals plus the roundings are the
// money taken less the change handed out. Worked out from the stored
// record alone, so that the void of a sale takes out exactly what its
// charge put in; the record keeps its exact total and `vuelto_bs` (the
// amount received less the exact total).
struct CobroAlCentimo {
  Decimal cobrado_bs;  // `total_bs` itself when nothing is rounded
  Decimal redondeo_bs;
  Decimal vuelto_bs;  // never below zero
};
[[nodiscard]] std::expected<CobroAlCentimo, DbError> al_centimo(const Venta& venta);

// The change a sale counts in the shift's change paid out or kept: its
// change at the cent (`al_centimo`), none when the amounts leave the decimal
// range. The one rule of the charge, the settlement and the void, so that a
// void takes back exactly what its sale added.
[[nodiscard]] Decimal vuelto_de_jornada(const Venta& venta);

// The roundings a stored sale, settlement or part payment books, collected
// in `tanda`: its cent rounding when not zero (method
// `kMetodoRedondeoCentimos`) and, when its change is "RETENIDO", the change
// kept at the cent (`registrar_redondeo`).
[[nodiscard]] std::expected<void, DbError> registrar_redondeos_del_cobro(const Ledger& ledger,
                                                                       Tanda& tanda,
                                                                       const Venta& venta);

// Adds a stored sale, settlement or part payment to the open shift
// (`cargar_jornada_abierta`): its `total_usd` and its bolivars as charged
// (`al_centimo`; a total that a correction of a part payment would take
// below zero stays at zero), one
// ticket unless it is a part payment (the account's settlement is its
// ticket), its `total_usd` to the debts settled when its canal is "deuda",
// and `vuelto_de_jornada` to the change paid out ("PAGADO") or kept
// ("RETENIDO"). A total the sum would take beyond kMontoMaximo is refused as
// one beyond the decimal range ("... fuera de rango"), before anything is
// written. No open shift, or a shift that cannot be read, skips the step
// without error. The shift is read as `tanda` leaves it and collected there
// (`guardar_jornada`), with the rest of the operation.
[[nodiscard]] std::expected<void, DbError> sumar_a_jornada(const Ledger& ledger, Tanda& tanda,
                                                           const Venta& venta);

}  // namespace velmora
