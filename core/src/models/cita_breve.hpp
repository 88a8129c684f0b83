#pragma once
// How a refusal quotes the input it refuses: at most the first
// kLargoMaximoCita characters (code points of UTF-8), then "…". The page
// shows a refusal as one line of a toast; an amount, an id or a name sent
// as a megabyte of text must not come back whole, and 64 characters show
// any figure or name a shop types.
//
// Thread safety: a free function without state.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::size_t kLargoMaximoCita = 64;

// `texto` whole when it has at most kLargoMaximoCita characters, else its
// first kLargoMaximoCita followed by "…". A byte that continues a sequence
// (10xxxxxx) is not counted, so a sequence is never cut in two.
[[nodiscard]] std::string cita_breve(std::string_view texto);

}  // namespace velmora
