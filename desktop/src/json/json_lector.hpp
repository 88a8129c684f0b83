#pragma once
// The shared machinery of the page's record readers: how a record is read from
// a JSON object or array, and the texts of every refusal, in the words that the
// command dispatcher passes on to the page ("missing field `sku`", "duplicate
// field `modoVenta`", "invalid length 1, expected struct ItemVentaDto with 3
// elements", "invalid type: integer `2`, expected a string").
//
// A record is read in one walk:
// - object: members in document order; a key of the record (or its alias) sets
//   that member, reading its value at once; a second occurrence of a member is
//   refused as a duplicate; other keys are skipped. Missing members are the
//   caller's to check afterwards, in declaration order (`error_campo_faltante`).
// - array: the elements are the members' values in declaration order; fewer
//   than the record's required count, or more than its member count, are
//   refused with the length error after the elements present were read.
// - anything else is refused with the type error naming the record.
//
// Thread safety: free functions without state.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_valor.hpp"
#include "models/decimal.hpp"

namespace velmora {

// How a refusal names the value it found: "null", "boolean `true`", "integer
// `5`", "floating point `1.5`", "string \"x\"" (quoted and escaped), "sequence"
// or "map".
[[nodiscard]] std::string describir_inesperado(const JsonValor& valor);

// "invalid type: {}, expected {}".
[[nodiscard]] std::string error_tipo(const JsonValor& valor, std::string_view esperado);
// "invalid value: {}, expected {}".
[[nodiscard]] std::string error_valor(const JsonValor& valor, std::string_view esperado);
// "missing field `{}`".
[[nodiscard]] std::string error_campo_faltante(std::string_view campo);
// "duplicate field `{}`".
[[nodiscard]] std::string error_campo_duplicado(std::string_view campo);
// "invalid length {}, expected {}".
[[nodiscard]] std::string error_longitud(std::size_t encontrados, std::string_view esperado);

inline constexpr std::string_view kEsperadoTexto = "a string";
inline constexpr std::string_view kEsperadoBooleano = "a boolean";
inline constexpr std::string_view kEsperadoSecuencia = "a sequence";
inline constexpr std::string_view kEsperadoArregloCorto = "fewer elements in array";

// One member of a record: its key and, when it has one, a second key that
// names the same member.
struct CampoRegistro {
  std::string_view clave;
  std::string_view alias = {};
};

// The shape of a record as the readers see it.
struct FormaRegistro {
  std::string_view nombre;           // "struct ItemVentaDto"
  std::string_view nombre_longitud;  // "struct ItemVentaDto with 3 elements"
  std::span<const CampoRegistro> campos;
  std::size_t minimo_en_arreglo;  // elements the array form needs
};

// Walks `valor` as the record `forma` (see above), calling
// `asignar(indice, valor_del_campo)` once per member found, in the order met;
// `asignar` returns nothing or the refusal text, which ends the walk.
template <class Asignar>
[[nodiscard]] std::expected<void, std::string> recorrer_registro(const JsonValor& valor,
                                                                 const FormaRegistro& forma,
                                                                 Asignar&& asignar);

// Member values. Each refuses a JSON value of another kind with the type error.
[[nodiscard]] std::expected<std::string, std::string> leer_texto(const JsonValor& valor);
[[nodiscard]] std::expected<bool, std::string> leer_booleano(const JsonValor& valor);
// A JSON integer (no fraction, no exponent) from 0 to `maximo`; `esperado`
// names the kind in a refusal ("u16", "u32").
[[nodiscard]] std::expected<std::uint64_t, std::string> leer_natural(const JsonValor& valor,
                                                                     std::uint64_t maximo,
                                                                     std::string_view esperado);
[[nodiscard]] std::expected<std::uint32_t, std::string> leer_u32(const JsonValor& valor);

inline constexpr std::string_view kEsperadoDecimal =
    "a Decimal type representing a fixed-point number";

// A decimal given as a JSON string (decimal text, else scientific notation) or
// as a JSON number, built from the number's literal text (never through a
// double: 0.1 is exactly 0.1, 2.50 keeps its scale). Refuses a boolean, null,
// an array or an object with the type error, and a text or number the decimal
// type cannot hold with "invalid value: {}, expected a Decimal type
// representing a fixed-point number".
[[nodiscard]] std::expected<Decimal, std::string> leer_decimal_json(const JsonValor& valor);

// null gives absent; anything else is read by `leer`.
template <class Leer>
[[nodiscard]] auto leer_opcional(const JsonValor& valor, Leer&& leer)
    -> std::expected<std::optional<typename decltype(leer(valor))::value_type>, std::string> {
  using T = typename decltype(leer(valor))::value_type;
  if (valor.es_nulo()) return std::optional<T>();
  auto r = leer(valor);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<T>(std::move(*r));
}

// A JSON array read element by element with `leer`; the first refusal refuses
// the whole list.
template <class Leer>
[[nodiscard]] auto leer_lista(const JsonValor& valor, Leer&& leer)
    -> std::expected<std::vector<typename decltype(leer(valor))::value_type>, std::string> {
  using T = typename decltype(leer(valor))::value_type;
  if (valor.tipo() != JsonValor::Tipo::Arreglo) {
    return std::unexpected(error_tipo(valor, kEsperadoSecuencia));
  }
  std::vector<T> lista;
  lista.reserve(valor.elementos().size());
  for (const JsonValor& e : valor.elementos()) {
    auto r = leer(e);
    if (!r) return std::unexpected(std::move(r.error()));
    lista.push_back(std::move(*r));
  }
  return lista;
}

// Stores the outcome of a member read into `destino`, or passes its refusal on.
template <class T, class U>
[[nodiscard]] std::expected<void, std::string> guardar(std::expected<U, std::string> leido,
                                                       T& destino) {
  if (!leido) return std::unexpected(std::move(leido.error()));
  destino = std::move(*leido);
  return {};
}

template <class Asignar>
std::expected<void, std::string> recorrer_registro(const JsonValor& valor,
                                                   const FormaRegistro& forma, Asignar&& asignar) {
  const std::size_t n = forma.campos.size();
  if (valor.tipo() == JsonValor::Tipo::Objeto) {
    std::vector<bool> visto(n, false);
    for (const MiembroJson& m : valor.miembros()) {
      std::size_t i = 0;
      while (i < n && m.clave != forma.campos[i].clave &&
             (forma.campos[i].alias.empty() || m.clave != forma.campos[i].alias)) {
        ++i;
      }
      if (i == n) continue;  // not a member of the record
      if (visto[i]) return std::unexpected(error_campo_duplicado(forma.campos[i].clave));
      visto[i] = true;
      if (auto r = asignar(i, m.valor); !r) return r;
    }
    return {};
  }
  if (valor.tipo() == JsonValor::Tipo::Arreglo) {
    const std::vector<JsonValor>& elementos = valor.elementos();
    const std::size_t presentes = elementos.size() < n ? elementos.size() : n;
    for (std::size_t i = 0; i < presentes; ++i) {
      if (auto r = asignar(i, elementos[i]); !r) return r;
    }
    if (elementos.size() < forma.minimo_en_arreglo) {
      return std::unexpected(error_longitud(elementos.size(), forma.nombre_longitud));
    }
    if (elementos.size() > n) {
      return std::unexpected(error_longitud(elementos.size(), kEsperadoArregloCorto));
    }
    return {};
  }
  return std::unexpected(error_tipo(valor, forma.nombre));
}

}  // namespace velmora
