#pragma once
// SHA-256 signatures of the records that carry one (the signed bytes of each
// record are described in firmas.md). A signature is computed once, when its
// record is stored, and kept in the record as 64 lower-case hexadecimal
// characters; nothing in the shop recomputes or compares it afterwards.
//
// Three records sign a text made of chosen fields (`Venta`, `EventoTasaBcv`,
// `MovimientoStock`); the other two (`Redondeo`, `Anulacion`) sign their own
// binary encoding made with an empty signature field. Decimals enter every
// text at their own scale, so 2 and 2.0 sign differently.
//
// Thread safety: free functions; callable from any thread (each thread digests
// with a context of its own).
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "models/anulacion.hpp"
#include "models/decimal.hpp"
#include "models/evento_tasa.hpp"
#include "models/movimiento_stock.hpp"
#include "models/redondeo.hpp"
#include "models/venta.hpp"

namespace velmora {

using DigestoSha256 = std::array<std::uint8_t, 32>;

// SHA-256 (FIPS 180-4) of `datos`.
[[nodiscard]] DigestoSha256 digerir_sha256(std::span<const std::uint8_t> datos);
[[nodiscard]] DigestoSha256 digerir_sha256(std::string_view datos);

// Each byte as two lower-case hexadecimal digits, high nibble first.
[[nodiscard]] std::string hex_minusculas(std::span<const std::uint8_t> bytes);

// The text a sale signs: "id|total_usd|total_bs|estado|" then, per line, the
// SKU, quantity, price and locked rate run together and closed by "#". The
// totals are computed from the lines; it fails only when they do not fit a
// decimal.
[[nodiscard]] std::expected<std::string, ErrorDecimal> texto_firmado_venta(const Venta& venta);
[[nodiscard]] std::expected<std::string, ErrorDecimal> calcular_firma_venta(const Venta& venta);

// "valor|fecha_unix|fuente" with only the used bytes of the source.
[[nodiscard]] std::string texto_firmado_evento_tasa(const EventoTasaBcv& evento);
[[nodiscard]] std::string calcular_firma_evento_tasa(const EventoTasaBcv& evento);

// "id|sku|cantidad|tipo|fecha_unix".
[[nodiscard]] std::string texto_firmado_movimiento(const MovimientoStock& movimiento);
[[nodiscard]] std::string calcular_firma_movimiento(const MovimientoStock& movimiento);

// The digest of the record's encoding with `firma_sha256` emptied (whatever
// the given record holds there).
[[nodiscard]] std::string calcular_firma_redondeo(const Redondeo& redondeo);
[[nodiscard]] std::string calcular_firma_anulacion(const Anulacion& anulacion);

}  // namespace velmora
