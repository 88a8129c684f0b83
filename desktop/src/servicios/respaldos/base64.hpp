#pragma once
// Strict decoding of standard Base64 (RFC 4648: "A"-"Z", "a"-"z", "0"-"9",
// "+", "/", with "=" padding): the page sends an uploaded backup file so, and
// only the canonical form is accepted, so one text decodes to one file.
//
// Refused, with the text shown to the user as the diagnosis:
//   "Invalid symbol {byte}, offset {i}."       a byte outside the alphabet,
//                                              or "=" where no padding fits
//   "Invalid input length: {n}"                a last group of one symbol
//   "Invalid last symbol {byte}, offset {i}."  bits set that no byte uses
//   "Invalid padding"                          padding missing or surplus
// Line breaks and spaces are symbols outside the alphabet. When several
// faults are present the first found in this order is answered: a stray
// last byte, then the groups before the last in order, then the last group.
//
// Thread safety: a free function without state.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> decodificar_base64_estandar(
    std::string_view texto);

}  // namespace velmora
