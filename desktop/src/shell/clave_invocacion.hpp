#pragma once
// The invoke key: a secret that the shell writes into the page's bridge
// script when it builds the window and that every command call from the page
// must carry. A call without it, or with another, is refused before any
// handler runs, so a frame or a document that did not get the script cannot
// reach the program's commands.
//
// The key is 16 bytes from the system's secure random source written as Z85
// (ZeroMQ's Base-85: every 4 bytes, read as a big-endian 32-bit number, become
// 5 characters of the alphabet below, most significant digit first), so it is
// always 20 characters. It is made anew at each start and never stored.
//
// Thread safety: free functions without state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

// The 85 characters of Z85, digit value 0 first.
inline constexpr std::string_view kAlfabetoZ85 =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

inline constexpr std::size_t kBytesClaveInvocacion = 16;
inline constexpr std::size_t kLongitudClaveInvocacion = 20;

// Z85 text of `bytes`; a length that is not a multiple of 4 is a programming
// fault and ends the process.
[[nodiscard]] std::string codificar_z85(std::span<const std::uint8_t> bytes);

// A fresh key of 20 characters. A random source that fails ends the process:
// the window cannot be served without a key.
[[nodiscard]] std::string nueva_clave_invocacion();

// Whether `recibida` is the key, compared in time independent of where the
// texts differ (the page's script sees only refusals, never the key).
[[nodiscard]] bool clave_coincide(std::string_view esperada, std::string_view recibida);

}  // namespace velmora
