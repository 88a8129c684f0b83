#pragma once
// The characters that make a name show as another, or as nothing: a text
// that holds one reads like a text without it ("Ana" and "Ana" with a
// zero-width space after it), so two operators, methods or products that
// look the same on every screen and ticket would be kept and counted apart.
//
// Invisible here (`es_invisible`):
// - every format character (Unicode category Cf: the zero-width space and
//   joiners, the soft hyphen, the bidirectional marks, embeddings and
//   isolates, the word joiner and invisible operators, the byte order mark,
//   the tag characters, ...);
// - the whole tag block U+E0000 to U+E007F, its unassigned points included;
// - the fillers that draw as a blank without being white space: the Hangul
//   fillers U+115F, U+1160, U+3164 and U+FFA0, the blank Braille pattern
//   U+2800 and the combining grapheme joiner U+034F;
// - a variation selector that selects nothing (`primer_invisible`): one
//   that does not follow a character with variation sequences of its kind
//   (an emoji or an ideograph, a Mongolian letter for the Mongolian free
//   variation selectors). After a Latin letter or a digit it changes
//   nothing on screen, so "ZELLE" with one after it is refused.
//
// Bytes that are not UTF-8 are not looked at: the JSON reader refused them.
//
// Thread safety: free functions without state (ICU's property tables are
// read-only); callable from any thread.
#include <cstddef>
#include <optional>
#include <string_view>

namespace velmora {

// True for a code point that is invisible on its own (the first three kinds
// above; a variation selector depends on what precedes it).
[[nodiscard]] bool es_invisible(char32_t c);

// Where the first invisible character of `texto` starts (a byte index), or
// nothing when every character shows.
[[nodiscard]] std::optional<std::size_t> primer_invisible(std::string_view texto);

// True when `texto` holds only white space and invisible characters (the
// empty text included): once they are set aside, nothing shows.
[[nodiscard]] bool en_blanco_sin_invisibles(std::string_view texto);

}  // namespace velmora
