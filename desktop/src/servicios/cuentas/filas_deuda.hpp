#pragma once
// The rows of the debt search: one `FilaDeuda` per stored sale whose canal is
// exactly "deuda", and the filter that picks the rows matching one search.
// The debt search keeps the built rows cached until an account or debt record
// changes, so a row holds everything the filter and the answer need.
//
// Both steps walk a list by consuming it from the front: `restantes` is left
// just past the sale or row last looked at.
//
// Thread safety: pure functions over the lists they are given.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/ui_error.hpp"
#include "models/decimal.hpp"
#include "models/venta.hpp"
#include "models/venta_resumida.hpp"
#include "servicios/comun/periodo.hpp"

namespace velmora {

struct FilaDeuda {
  std::string id;
  std::string nombre;  // the debt's etiqueta
  std::string nombre_normalizado;
  std::string cliente_normalizado;  // of the empty text when there is no cliente
  // [0] when it was opened (fecha_apertura_unix), [1] when it was settled
  // (fecha_unix; 0 while it has no such time).
  std::array<std::int64_t, 2> tiempos{};
  Decimal total;   // open: the lines' dollar sum; settled: the stored total_usd
  Decimal abonos;  // abonos_usd, or 0
  Decimal saldo;   // open: total - abonos when above 0; otherwise 0
  bool abierta = false;
};

// The row of the next sale of `restantes` whose canal is "deuda", or none at
// the end. Fails only when an open debt's lines or balance leave the decimal
// range (a damaged record); `restantes` is then past that sale.
[[nodiscard]] std::expected<std::optional<FilaDeuda>, UIError> siguiente_fila_deuda(
    std::span<const Venta>& restantes);

// The row of one sale: none unless its canal is exactly "deuda"; fails as
// `siguiente_fila_deuda`.
[[nodiscard]] std::expected<std::optional<FilaDeuda>, UIError> fila_deuda(
    const VentaResumida& venta);

// What one debt search asks for.
struct FiltroDeudas {
  std::string texto;              // already normalised; empty keeps every row
  std::string situacion;          // "abierta", "liquidada", or anything (keeps all)
  std::size_t indice_tiempo = 0;  // 1 for campoFecha "liquidacion", else 0
  Periodo periodo;
};

// The next row of `restantes` that passes the filter, or nullptr at the end.
[[nodiscard]] const FilaDeuda* siguiente_deuda_filtrada(std::span<const FilaDeuda>& restantes,
                                                        const FiltroDeudas& filtro);

}  // namespace velmora
