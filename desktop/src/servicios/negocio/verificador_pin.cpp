/*
 * Turns a PIN into a stored Argon2id string and checks a typed PIN against a stored text. A check
 * filters the typed text first, then picks the form from the stored one: a leading '$' leads to
 * leer_phc, which accepts only bounded parameters, and then to verificar_phc, which recomputes the
 * hash with them; 64 hexadecimal digits are compared with a plain SHA-256. A stored text of
 * neither form yields false, and no state is kept between calls.
 */
#include "servicios/negocio/verificador_pin.hpp"

#include <argon2.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "db/firmas.hpp"
#include "models/aleatorio.hpp"
#include "models/fallo_interno.hpp"

namespace velmora {
namespace {

// Limits of a stored verifier's parameters (see the header).
constexpr std::uint32_t kMemoriaMaximaKib = 262144;
constexpr std::uint32_t kPasadasMaximas = 10;
constexpr std::uint32_t kCarrilesMaximos = 16;
constexpr std::size_t kSalMinima = 8;
constexpr std::size_t kSalMaxima = 64;
constexpr std::size_t kHashMinimo = 16;
constexpr std::size_t kHashMaximo = 64;

// Filled by leer_phc once the limits above have passed; `parametros.bytes_sal` and
// `parametros.bytes_hash` equal the sizes of the two vectors.
struct Phc {
  ParametrosArgon2 parametros;
  std::vector<std::uint8_t> sal;
  std::vector<std::uint8_t> hash;
};

// Returns -1 outside the alphabet, which includes '=', so padded text is refused by the decoder.
int valor_base64(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard Base64 without padding, canonical only (unused low bits zero).
std::optional<std::vector<std::uint8_t>> decodificar_base64(std::string_view texto) {
  // A digit carries 6 bits, so one left over after whole groups of four cannot fill a byte.
  if (texto.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(texto.size() * 3 / 4);
  std::uint32_t acumulado = 0;
  int bits = 0;
  for (char c : texto) {
    const int v = valor_base64(c);
    if (v < 0) return std::nullopt;
    acumulado = (acumulado << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(acumulado >> bits));
      // Keeps just the bits not yet written out. Two digits give 12 bits, so one byte leaves and 4
      // bits stay; the third makes 10 and leaves 2; the fourth makes 8 and leaves none.
      acumulado &= (1u << bits) - 1;
    }
  }
  // Without this, several texts would decode to the same bytes, differing only in their unused
  // last bits.
  if (acumulado != 0) return std::nullopt;
  return bytes;
}

// "nombre=digits" with 1 to 10 digits, no sign, no leading zero.
std::optional<std::uint32_t> leer_parametro(std::string_view campo, std::string_view nombre) {
  if (campo.size() <= nombre.size() + 1 || campo.substr(0, nombre.size()) != nombre ||
      campo[nombre.size()] != '=') {
    return std::nullopt;
  }
  const std::string_view digitos = campo.substr(nombre.size() + 1);
  if (digitos.size() > 10 || (digitos.size() > 1 && digitos[0] == '0')) return std::nullopt;
  std::uint32_t valor = 0;
  // Ten digits can still overflow: 4294967295 is read, 4294967296 makes from_chars report an
  // error. It takes no '+' or leading space, and the comparison with the end refuses trailing
  // text.
  const auto [fin, ec] = std::from_chars(digitos.data(), digitos.data() + digitos.size(), valor);
  if (ec != std::errc() || fin != digitos.data() + digitos.size()) return std::nullopt;
  return valor;
}

// Splits at the next '$' (the rest when there is none).
std::string_view siguiente_campo(std::string_view& resto, bool& hubo_separador) {
  const auto pos = resto.find('$');
  hubo_separador = pos != std::string_view::npos;
  const std::string_view campo = resto.substr(0, pos);
  // "a$" and "a" both return "a" and leave `resto` empty; `hubo_separador` is what tells them
  // apart.
  resto = hubo_separador ? resto.substr(pos + 1) : std::string_view();
  return campo;
}

std::optional<Phc> leer_phc(std::string_view texto) {
  if (texto.empty() || texto[0] != '$') return std::nullopt;
  std::string_view resto = texto.substr(1);
  bool sep = false;
  // The call stands left of ||, so `sep` already belongs to this field when it is tested.
  if (siguiente_campo(resto, sep) != "argon2id" || !sep) return std::nullopt;
  // argon2id_hash_raw computes version 19, so a hash of another version could not be recomputed.
  if (siguiente_campo(resto, sep) != "v=19" || !sep) return std::nullopt;
  const std::string_view costos = siguiente_campo(resto, sep);
  if (!sep) return std::nullopt;
  const std::string_view sal = siguiente_campo(resto, sep);
  if (!sep) return std::nullopt;
  const std::string_view hash = siguiente_campo(resto, sep);
  if (sep) return std::nullopt;  // a sixth field

  // "m=..,t=..,p=.." in this order.
  const auto coma1 = costos.find(',');
  if (coma1 == std::string_view::npos) return std::nullopt;
  const auto coma2 = costos.find(',', coma1 + 1);
  if (coma2 == std::string_view::npos) return std::nullopt;
  const auto m = leer_parametro(costos.substr(0, coma1), "m");
  const auto t = leer_parametro(costos.substr(coma1 + 1, coma2 - coma1 - 1), "t");
  // A third comma falls into this last piece, where it is not a digit: "p=1,x=2" is refused.
  const auto p = leer_parametro(costos.substr(coma2 + 1), "p");
  if (!m || !t || !p) return std::nullopt;
  // Memory has no lower limit here; too little for the lanes is caught when libargon2 refuses to
  // run.
  if (*m > kMemoriaMaximaKib || *t < 1 || *t > kPasadasMaximas || *p < 1 || *p > kCarrilesMaximos) {
    return std::nullopt;
  }
  auto bytes_sal = decodificar_base64(sal);
  auto bytes_hash = decodificar_base64(hash);
  if (!bytes_sal || !bytes_hash) return std::nullopt;
  if (bytes_sal->size() < kSalMinima || bytes_sal->size() > kSalMaxima ||
      bytes_hash->size() < kHashMinimo || bytes_hash->size() > kHashMaximo) {
    return std::nullopt;
  }
  Phc phc;
  phc.parametros.memoria_kib = *m;
  phc.parametros.pasadas = *t;
  phc.parametros.carriles = *p;
  phc.parametros.bytes_sal = static_cast<std::uint32_t>(bytes_sal->size());
  phc.parametros.bytes_hash = static_cast<std::uint32_t>(bytes_hash->size());
  phc.sal = std::move(*bytes_sal);
  phc.hash = std::move(*bytes_hash);
  return phc;
}

bool verificar_phc(std::string_view pin, const Phc& phc) {
  // Sized from the stored hash because Argon2 mixes the output length into the result; it also
  // makes both sides of the comparison equally long.
  std::vector<std::uint8_t> calculado(phc.hash.size());
  const int r = argon2id_hash_raw(phc.parametros.pasadas, phc.parametros.memoria_kib,
                                  phc.parametros.carriles, pin.data(), pin.size(), phc.sal.data(),
                                  phc.sal.size(), calculado.data(), calculado.size());
  // A parameter set libargon2 itself refuses (memory below 8 KiB per lane)
  // is a verifier that matches nothing.
  if (r != ARGON2_OK) return false;
  return CRYPTO_memcmp(calculado.data(), phc.hash.data(), calculado.size()) == 0;
}

// True for an empty text, so the caller has to check the length itself.
bool es_hex_minuscula(std::string_view texto) {
  for (char c : texto) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string crear_verificador_pin(std::string_view pin) {
  return crear_verificador_pin(pin, kParametrosPin);
}

// Hashes the text as given, without applying `pin_valido`.
std::string crear_verificador_pin(std::string_view pin, const ParametrosArgon2& parametros) {
  std::vector<std::uint8_t> sal(parametros.bytes_sal);
  if (auto r = llenar_aleatorio(sal); !r) {
    fallo_interno("crear_verificador_pin: sin fuente aleatoria: " + r.error());
  }
  // The length from argon2_encodedlen includes the terminating NUL, which libargon2 writes and the
  // resize below cuts off.
  std::string phc(argon2_encodedlen(parametros.pasadas, parametros.memoria_kib, parametros.carriles,
                                    parametros.bytes_sal, parametros.bytes_hash, Argon2_id),
                  '\0');
  const int r = argon2id_hash_encoded(parametros.pasadas, parametros.memoria_kib,
                                      parametros.carriles, pin.data(), pin.size(), sal.data(),
                                      sal.size(), parametros.bytes_hash, phc.data(), phc.size());
  if (r != ARGON2_OK) {
    fallo_interno(std::string("crear_verificador_pin: argon2id: ") + argon2_error_message(r));
  }
  if (const auto fin = phc.find('\0'); fin != std::string::npos) phc.resize(fin);
  return phc;
}

bool pin_valido(std::string_view pin) {
  return pin.size() >= kDigitosPinMinimo && pin.size() <= kDigitosPinMaximo &&
         std::ranges::all_of(pin, [](char c) { return c >= '0' && c <= '9'; });
}

// Bytes of 0x80 and above fail whether char is signed (negative, below 0x20) or unsigned (above
// 0x7E).
bool pin_comprobable(std::string_view pin) {
  return !pin.empty() && pin.size() <= kLargoMaximoPinComprobado &&
         std::ranges::all_of(pin, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool verificar_pin(std::string_view pin, std::string_view guardado) {
  if (guardado.empty() || !pin_comprobable(pin)) return false;
  // '$' is not a hexadecimal digit, so the two stored forms cannot be confused.
  if (guardado[0] == '$') {
    const auto phc = leer_phc(guardado);
    return phc && verificar_phc(pin, *phc);
  }
  if (guardado.size() == 64 && es_hex_minuscula(guardado)) {
    const std::string calculado = sha256_hex(pin);
    return CRYPTO_memcmp(calculado.data(), guardado.data(), 64) == 0;
  }
  return false;
}

std::string sha256_hex(std::string_view texto) {
  return hex_minusculas(digerir_sha256(texto));
}

}  // namespace velmora
