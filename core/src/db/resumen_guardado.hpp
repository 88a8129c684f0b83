#pragma once
// The sales summary kept in a tree of the store of its own, `resumen_ventas`
// (format in resumen_guardado.md): one short row per entry of `ventas`, and
// one entry saying the row format's version and that the tree is complete.
// A start loads the summary from it without decoding any sale.
//
// What must hold: while the completion entry is present, the tree holds
// exactly one row per entry of `ventas` (the sale's short reading, or the
// decoding error of a damaged value) and nothing else. So:
// - the store layer writes a sale's row, or removes it, in the very engine
//   batch that writes or removes the sale (`Ledger::aplicar`): after a crash
//   the two are as durable as each other;
// - whatever writes `ventas` otherwise (a restore, an import, the undoing of
//   a restore cut short) removes the completion entry, durably, before its
//   first write; and the store layer removes it as soon as it sees that the
//   sales tree moved without it (a write around it, a batch it could not
//   follow);
// - the completion entry is written last, by the fill (`Ledger::paso_resumen_guardado`),
//   once every row of the kept summary has been written over an emptied tree.
//
// Why a tree of the store and not a file or memory alone: at 100,000 sales
// the first whole reading of `ventas` costs about 0.7 s (the engine reading
// every page of 13 MiB per 10,000 sales, then every sale decoded, its texts
// checked and its decimals parsed); the rows here are about a tenth of the
// bytes and decode with no text parsing, and writing them in the sales' own
// batches is what keeps them exactly as durable as the records (a file beside
// the store would need its own crash handling). The tree is not one of the
// fifteen: backups neither carry nor read it, so their bytes are unchanged.
//
// Limit: a program that knows nothing of this tree (an older one) writes
// sales without their rows and leaves the completion entry standing; opened
// again by this one, the summary would miss what it wrote. The engine keeps
// no cheap count to compare with, so nothing here detects it; a restore, or
// any write around the store layer that the store layer then sees, rebuilds it.
//
// Thread safety: plain functions without state.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "models/codificacion.hpp"
#include "models/venta_resumida.hpp"

namespace velmora {

// The tree's name as the engine gets it.
inline constexpr std::string_view kArbolResumen = "resumen_ventas";
// The row format this program writes and reads; a tree of another version
// is emptied and filled again.
inline constexpr std::uint32_t kVersionResumen = 1;

// The key of the completion entry, and the first byte of every row's key
// (followed by the sale's key as it is).
inline constexpr std::uint8_t kClaveCompleto = 0x00;
inline constexpr std::uint8_t kPrefijoFila = 0x01;

// The row key of the sale stored under `clave`.
[[nodiscard]] Bytes clave_fila_resumen(std::span<const std::uint8_t> clave);
// The completion entry's value for this program's version.
[[nodiscard]] Bytes valor_completo_resumen();
// Whether `valor` is a completion entry of this program's version.
[[nodiscard]] bool es_completo_resumen(std::span<const std::uint8_t> valor);

// A row: the short reading of the sale stored under `clave`, or the error of
// a value that does not decode.
[[nodiscard]] Bytes codificar_fila_resumen(std::span<const std::uint8_t> clave,
                                           const VentaResumida& venta);
[[nodiscard]] Bytes codificar_danada_resumen(const ErrorCodificacion& error);
// The row of the stored sale value `valor` under `clave` (read with
// `resumir_venta`, its error kept when it does not decode).
[[nodiscard]] Bytes fila_de_venta_resumen(std::span<const std::uint8_t> clave,
                                          std::span<const std::uint8_t> valor,
                                          std::vector<PagoResumido>& pagos);

// A row read back: the sale's short reading (views into the row's bytes and
// `pagos`), or the damaged entry's error. None when the bytes are not a row
// of this version (a damaged tree: the caller reads `ventas` instead).
struct FilaResumen {
  std::optional<VentaResumida> venta;
  ErrorCodificacion danada;
};
[[nodiscard]] std::optional<FilaResumen> leer_fila_resumen(std::span<const std::uint8_t> clave,
                                                           std::span<const std::uint8_t> valor,
                                                           std::vector<PagoResumido>& pagos);

}  // namespace velmora
