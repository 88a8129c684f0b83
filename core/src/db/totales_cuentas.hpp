#pragma once
// `TotalesCuentas`: the running totals of the open customer accounts, kept
// durable beside the sales lists (tree `ventas_totales`, format in
// indices_ventas.md), so that the dashboard's "cuentas abiertas", "deudas
// abiertas" and "dinero en la calle" and the shift's close read one entry
// instead of every open account.
//
// What must hold: whenever the lists are complete (indices_ventas.hpp), the
// entry is what `agregar` gives over every row of `ventas_cuentas_abiertas`,
// an absent entry being all zeros. The store layer moves it in the very batch
// that writes or removes those rows (the old row taken off, the new one
// added), from the moment the fill has emptied the trees, so it follows them
// across crashes and steps of the fill as the rows themselves do; emptying
// the trees removes it too.
//
// What a debt owes is kept exactly, never rounded: per scale of the amounts
// summed, how many there are and the sum of their magnitudes (modulo 2^128,
// so that taking a row off undoes adding it whatever came between; below
// 2^32 amounts of at most 96 bits each that is the exact sum). A walk over
// the rows sums the same amounts in the decimal type, which is exact at the
// largest scale met and fails only when the whole sum leaves the type's
// range, in whatever order it adds them; so the figure read from here is the
// walk's figure to the byte, and where it cannot be (an amount that failed to
// compute, a count of 2^32 or more, a sum out of range) `en_la_calle` has
// none and the caller walks the rows, meeting the walk's own error.
//
// Thread safety: a plain value; the entry is read and written under the
// store mutex like every store operation.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "models/codificacion.hpp"
#include "models/decimal.hpp"
#include "models/venta_resumida.hpp"

namespace velmora {

// What the open account `v` still owes: its lines' total less its payments on
// account (which may be 0 or less: nothing is owed then).
[[nodiscard]] std::expected<Decimal, ErrorDecimal> saldo_de_cuenta(const VentaResumida& v);

struct TotalesCuentas {
  std::uint64_t cuentas = 0;   // open customer accounts
  std::uint64_t deudas = 0;    // those of channel exactly "deuda"
  std::uint64_t sin_saldo = 0; // debts whose balance failed to compute
  // Per scale, the debts that owe more than 0 at that scale and the sum of
  // their magnitudes, modulo 2^128.
  std::array<std::uint64_t, Decimal::kEscalaMaxima + 1> con_saldo{};
  std::array<Uint128, Decimal::kEscalaMaxima + 1> suma{};

  // The open account `v` added (`signo` 1) or taken off (-1); a row that is
  // not an open account changes nothing.
  void agregar(const VentaResumida& v, int signo);
  // "Dinero en la calle" as a walk of the rows sums it, or none when it cannot
  // be given exactly from here (see above).
  [[nodiscard]] std::optional<Decimal> en_la_calle() const;

  // The entry's bytes, and back; none for bytes not of this format.
  [[nodiscard]] Bytes codificar() const;
  [[nodiscard]] static std::optional<TotalesCuentas> leer(std::span<const std::uint8_t> b);

  friend bool operator==(const TotalesCuentas&, const TotalesCuentas&) = default;
};

}  // namespace velmora
