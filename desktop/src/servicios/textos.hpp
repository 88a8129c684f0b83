#pragma once
// The free texts the page sends and the store keeps: an account's label,
// customer and note, a payment's method and reference, a sale mode, a shift's
// operators, a product's unit, package and presentation names. Each is shown
// whole on some screen (a ticket, a card, a list), so each is bounded at
// kLargoMaximoTexto characters (code points, the texts being UTF-8 as the
// JSON reader checked), far above what any of those fields holds in a shop
// (the page's own fields stop at 64) and short enough for a line of a
// screen or a receipt. A longer text is refused, never cut: cut, it would
// be stored as something the shop did not write.
//
// Names (labels, customers, operators, methods, categories, products and the
// rest that lists and tickets show as one line) also refuse control
// characters (U+0000 to U+001F, U+007F to U+009F): no keyboard types them
// into a name, and a NUL or a line break in one breaks the lines it is shown
// on. Notes and references may hold them.
//
// Thread safety: free functions without state.
#include <cstddef>
#include <expected>
#include <string_view>

#include "json/ui_error.hpp"

namespace velmora {

inline constexpr std::size_t kLargoMaximoTexto = 200;
inline constexpr std::string_view kMensajeTextoLargo = "texto demasiado largo";
inline constexpr std::string_view kMensajeTextoInvalido = "texto invalido";

// True when `texto` holds a control character.
[[nodiscard]] bool tiene_caracter_de_control(std::string_view texto);

// Nothing, or "texto demasiado largo" / "{campo} admite hasta 200
// caracteres" when `texto` is longer. `campo` names the field with its
// article ("La nota").
[[nodiscard]] std::expected<void, UIError> exigir_texto_libre(std::string_view texto,
                                                              std::string_view campo);

// Nothing, or `mensaje` / "{campo} no puede tener caracteres de control".
[[nodiscard]] std::expected<void, UIError> exigir_sin_control(
    std::string_view texto, std::string_view campo,
    std::string_view mensaje = kMensajeTextoInvalido);

// A name: `exigir_texto_libre`, then `exigir_sin_control`.
[[nodiscard]] std::expected<void, UIError> exigir_nombre_libre(std::string_view texto,
                                                               std::string_view campo);

}  // namespace velmora
