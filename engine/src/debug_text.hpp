#pragma once
// Helpers for the engine's debug texts: a text in double quotes with its
// quotes, backslashes and control characters escaped, and a byte string shown
// as the list of its byte values ([116, 97]).
#include <string>
#include <string_view>

namespace kovra {

std::string quote_text(std::string_view text);
std::string byte_list(std::string_view bytes);

}  // namespace kovra
