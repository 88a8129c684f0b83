#pragma once
// The one normalisation of search texts shared by the debt search and the
// history search, so that both are blind to surrounding white space, letter
// case and the accents of Spanish and nearby Latin-1 letters:
//   1. trim Unicode white space at both ends;
//   2. full Unicode lower-case mapping in ICU's root locale (one character may
//      become several; a final capital sigma becomes the final sigma);
//   3. fold à-ä, ç, è-ë, ì-ï, ñ, ò-ö, ù-ü (U+00E0..U+00FC, without å æ ð ÷ ø
//      ý ÿ) to their ASCII letter. Combining marks stay as they are.
// A byte sequence that is not UTF-8 comes out as U+FFFD.
//
// Thread safety: a pure function.
#include <string>
#include <string_view>

namespace velmora {

[[nodiscard]] std::string normalizar_busqueda(std::string_view texto);

}  // namespace velmora
