/*
 * Measures decimal texts and reads record fields back from a byte string. The readers share one
 * position that moves past what each has taken, so fields must be read in the order they were
 * written. Composite readers build on the primitive ones and hand up the first failure they meet.
 * A failed read does not rewind, so the position may already be past a length or tag.
 */
#include "models/codificacion.hpp"

#include <fmt/format.h>

#include "models/propagar.hpp"
#include "models/utf8.hpp"

namespace velmora {

std::size_t largo_texto_decimal(const Decimal& d) {
  // Digits of the magnitude by comparison with growing powers of ten (a
  // 128-bit multiply is far cheaper than a 128-bit division); 2^96 < 10^29.
  const Uint128 m = d.magnitud();
  std::size_t cifras = 1;
  for (Uint128 p = 10; cifras < 29 && m >= p; p *= 10) ++cifras;
  // Fewer digits than the scale means "0." and leading fractional zeros.
  const std::size_t escala = d.escala();
  // A pure fraction still shows one "0" before the point: 0.25 has magnitude 25 and scale 2, so it
  // counts one whole digit and measures 1 + 1 + 2 = 4.
  const std::size_t enteras = cifras > escala ? cifras - escala : 1;
  return (d.es_negativo() ? 1 : 0) + enteras + (escala > 0 ? 1 + escala : 0);
}

Decodificado<std::uint8_t> Lector::leer_u8() {
  if (restantes() < 1) return fallo(kFinInesperado);
  return datos_[pos_++];
}

Decodificado<bool> Lector::leer_bool() {
  VELMORA_LEER(b, leer_u8());
  if (b > 1) {
    return fallo(fmt::format("invalid u8 while decoding bool, expected 0 or 1, found {}", b));
  }
  return b == 1;
}

Decodificado<std::int64_t> Lector::leer_i64() {
  VELMORA_LEER(v, leer_u64());
  return static_cast<std::int64_t>(v);
}

// The view points into the reader's data and is valid only while those bytes live; leer_texto
// makes the copy that outlives them.
Decodificado<std::string_view> Lector::leer_vista_texto() {
  VELMORA_LEER(largo, leer_u64());
  // Compared with what remains, not added to the position, because a huge length could wrap the
  // sum around.
  if (largo > restantes()) return fallo(kTextoCortado);
  const std::string_view texto(reinterpret_cast<const char*>(datos_.data() + pos_), largo);
  if (auto f = buscar_fallo_utf8(texto)) {
    return fallo(fmt::format("string is not valid utf8: {}", describir_fallo_utf8(*f)));
  }
  pos_ += largo;
  return texto;
}

Decodificado<std::string> Lector::leer_texto() {
  VELMORA_LEER(v, leer_vista_texto());
  return std::string(v);
}

// Stored text passes through the same constructor check as new text, so a damaged record cannot
// yield an invalid Sku.
Decodificado<Sku> Lector::leer_sku() {
  VELMORA_LEER(v, leer_vista_texto());
  auto sku = Sku::nuevo(v);
  if (!sku) return fallo(sku.error());
  return *sku;
}

Decodificado<Nombre> Lector::leer_nombre() {
  VELMORA_LEER(v, leer_vista_texto());
  auto nombre = Nombre::nuevo(v);
  if (!nombre) return fallo(nombre.error());
  return *nombre;
}

Decodificado<Decimal> Lector::leer_decimal() {
  VELMORA_LEER(texto, leer_vista_texto());
  auto d = leer_texto_decimal(texto);
  if (!d) {
    return fallo(fmt::format(
        "invalid value: string \"{}\", expected a Decimal type representing a fixed-point number",
        texto));
  }
  return *d;
}

Decodificado<Decimal> Lector::leer_decimal_elemento() {
  VELMORA_LEER(texto, leer_vista_texto());
  auto d = leer_texto_decimal(texto);
  if (!d) return fallo(describir(d.error()));
  return *d;
}

Decodificado<std::uint32_t> Lector::leer_variante(std::uint32_t variantes) {
  VELMORA_LEER(i, leer_u32());
  // `variantes` is a count, so the highest index accepted is one less.
  if (i >= variantes) {
    return fallo(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", i,
                             variantes));
  }
  return i;
}

Decodificado<bool> Lector::leer_etiqueta_opcional() {
  VELMORA_LEER(tag, leer_u8());
  if (tag > 1) return fallo(fmt::format("tag for enum is not valid, found {}", tag));
  return tag == 1;
}

Decodificado<std::size_t> Lector::leer_cuenta() {
  VELMORA_LEER(cuenta, leer_u64());
  // This relies on each element taking at least one byte; a list of elements that encode to
  // nothing would be refused here.
  if (cuenta > restantes()) return fallo(kFinInesperado);
  return static_cast<std::size_t>(cuenta);
}

Decodificado<std::optional<std::string>> Lector::leer_texto_opcional() {
  return leer_opcional([](Lector& l) { return l.leer_texto(); });
}

Decodificado<std::optional<std::uint32_t>> Lector::leer_u32_opcional() {
  return leer_opcional([](Lector& l) { return l.leer_u32(); });
}

Decodificado<std::optional<std::int64_t>> Lector::leer_i64_opcional() {
  return leer_opcional([](Lector& l) { return l.leer_i64(); });
}

Decodificado<std::optional<Decimal>> Lector::leer_decimal_opcional() {
  return leer_opcional([](Lector& l) { return l.leer_decimal_elemento(); });
}

Decodificado<std::vector<Decimal>> Lector::leer_lista_decimales() {
  return leer_lista([](Lector& l) { return l.leer_decimal_elemento(); });
}

Decodificado<std::vector<std::string>> Lector::leer_lista_textos() {
  return leer_lista([](Lector& l) { return l.leer_texto(); });
}

}  // namespace velmora
