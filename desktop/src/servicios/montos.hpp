#pragma once
// Amounts sent by the page as text. Every quantity, price, percentage, rate
// and payment amount goes through `decimal_de`, which never turns a malformed
// amount into zero: it trims Unicode white space, reads every "," as the
// decimal point, and parses the plain form (sign, digits, at most one point),
// falling back to scientific notation ("1.5e3") when the text holds an e or E.
// The value keeps the scale the text gives ("2.50" has two fractional digits).
//
// Thread safety: free functions without state.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/ui_error.hpp"
#include "models/decimal.hpp"

namespace velmora {

// Fails with "monto invalido: {}" (the text exactly as given, blanks included)
// and the diagnosis "Se esperaba un numero decimal".
[[nodiscard]] std::expected<Decimal, UIError> decimal_de(std::string_view texto);

// A value only when the text is present, not blank after trimming, readable by
// `decimal_de` and above zero; otherwise none, without an error. Reads the
// rate that the till locked for a ticket ("tasaCobro").
[[nodiscard]] std::optional<Decimal> decimal_positivo_de(const std::optional<std::string>& texto);

}  // namespace velmora
