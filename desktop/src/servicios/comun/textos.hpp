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
// Every one of them, names and notes alike, refuses control characters
// (U+0000 to U+001F, U+007F to U+009F) and the invisible format characters
// that make a text show as another: the bidirectional embeddings, overrides
// and isolates (U+202A to U+202E, U+2066 to U+2069), the line and paragraph
// separators (U+2028, U+2029) and the byte order mark (U+FEFF). No keyboard
// of the page types them into a field (its fields are single lines), a NUL
// or a line break breaks the lines a text is shown on, and a right-to-left
// override shows a product or a customer as another.
//
// A name (SKUs, products, categories, payment methods, operators,
// customers, account labels, the business and the rest that lists and
// tickets show as one line and tell apart by their text) refuses besides
// every character that shows as nothing (models/invisibles.hpp: the format
// characters, the blank fillers, a variation selector that selects
// nothing): "ZELLE" and "ZELLE" with a soft hyphen would be two methods
// that look alike, counted apart. A name that is not empty must also show
// something once white space and those characters are set aside: a name of
// blanks shows as nobody. Notes and references are not names: they keep
// what the shop writes, emoji sequences included.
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

// True when `texto` holds one of the invisible format characters above.
[[nodiscard]] bool tiene_formato_invisible(std::string_view texto);

// Nothing, or "texto demasiado largo" / "{campo} admite hasta 200
// caracteres" when `texto` is longer, or "texto invalido" / "{campo} no
// puede tener caracteres de control" (or "... caracteres invisibles de
// formato") when it holds one. `campo` names the field with its article
// ("La nota").
[[nodiscard]] std::expected<void, UIError> exigir_texto_libre(std::string_view texto,
                                                              std::string_view campo);

// Nothing, or `mensaje` / "{campo} no puede tener caracteres de control", or
// `mensaje` / "{campo} no puede tener caracteres invisibles de formato".
[[nodiscard]] std::expected<void, UIError> exigir_sin_control(
    std::string_view texto, std::string_view campo,
    std::string_view mensaje = kMensajeTextoInvalido);

// The check of every name, code, method and operator, of any length:
// `exigir_sin_control`, then `mensaje` / "{campo} no puede estar en blanco"
// when it is not empty but nothing shows once white space and invisible
// characters are set aside, then `mensaje` / "{campo} no puede tener
// caracteres invisibles de formato" when it holds an invisible character.
[[nodiscard]] std::expected<void, UIError> exigir_nombre(
    std::string_view texto, std::string_view campo,
    std::string_view mensaje = kMensajeTextoInvalido);

// A name of a free field (empty allowed): the bound of `exigir_texto_libre`,
// then `exigir_nombre` with "texto invalido".
[[nodiscard]] std::expected<void, UIError> exigir_nombre_libre(std::string_view texto,
                                                               std::string_view campo);

}  // namespace velmora
