#pragma once
// The owner-PIN verifier kept in `ConfigNegocio::pin_dueno`.
//
// Current form, written whenever a PIN is set: the PHC string of Argon2id
// (RFC 9106, version 19) made by libargon2 over the PIN's UTF-8 bytes with a
// fresh 16-byte salt from the randomness seam and a 32-byte hash:
//   $argon2id$v=19$m=65536,t=3,p=4$<salt, unpadded Base64>$<hash, unpadded Base64>
// Earlier form, still accepted when verifying: exactly 64 lower-case
// hexadecimal digits, the unsalted SHA-256 of the PIN.
//
// A stored verifier may come from a restored backup, so its parameters are
// untrusted: `verificar_pin` parses the PHC string itself and refuses memory
// above 262144 KiB, passes outside 1..10, lanes outside 1..16, a salt outside
// 8..64 bytes and a hash outside 16..64 bytes before libargon2 runs at all;
// otherwise one crafted value could exhaust memory or hold the till for
// minutes. Comparisons of digests are constant-time.
//
// What a PIN may be. One set now is 6 to 12 ASCII digits, as the page's
// numeric field asks (`pin_valido`). A PIN to check is looked at before it
// is hashed (`pin_comprobable`): a text of more than 16 bytes, the most the
// page's field ever let be typed, or one holding anything but printable
// ASCII (a NUL, Arabic-Indic or full-width digits, a line break) never
// matches and is never hashed. The check is wider than the rule for setting
// one so that every PIN stored before the rule (letters, 13 to 16 digits,
// set through the same field) keeps opening the panel.
//
// Thread safety: free functions; `crear_verificador_pin` reads the randomness
// seam (see models/aleatorio.hpp).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::size_t kDigitosPinMinimo = 6;
inline constexpr std::size_t kDigitosPinMaximo = 12;
inline constexpr std::size_t kLargoMaximoPinComprobado = 16;

// True when `pin` is kDigitosPinMinimo to kDigitosPinMaximo ASCII digits and
// nothing else.
[[nodiscard]] bool pin_valido(std::string_view pin);

// True when `pin` is 1 to kLargoMaximoPinComprobado bytes of printable ASCII
// (U+0020 to U+007E).
[[nodiscard]] bool pin_comprobable(std::string_view pin);

// Cost parameters of Argon2id.
struct ParametrosArgon2 {
  std::uint32_t memoria_kib = 65536;
  std::uint32_t pasadas = 3;
  std::uint32_t carriles = 4;
  std::uint32_t bytes_sal = 16;
  std::uint32_t bytes_hash = 32;
};

// The parameters of every PIN set by the shop.
inline constexpr ParametrosArgon2 kParametrosPin{};

// The verifier of `pin` in the current form. A failing random source or a
// failing hash computation (memory) ends the process: there is no verifier to
// store and no sensible way to go on setting the PIN.
[[nodiscard]] std::string crear_verificador_pin(std::string_view pin);
// The same with other parameters (cheaper ones for tests and measurements).
[[nodiscard]] std::string crear_verificador_pin(std::string_view pin,
                                                const ParametrosArgon2& parametros);

// True when `pin` matches `guardado`. An empty stored text (no PIN set), an
// unreadable one, or one with parameters beyond the limits above never
// matches, nor does a `pin` that is not `pin_comprobable` (not hashed at
// all). Never writes anything.
[[nodiscard]] bool verificar_pin(std::string_view pin, std::string_view guardado);

// The 64-digit lower-case hexadecimal SHA-256 of the bytes of `texto`.
[[nodiscard]] std::string sha256_hex(std::string_view texto);

}  // namespace velmora
