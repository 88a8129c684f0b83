#pragma once
// The positional binary encoding of every stored record: fields in declaration
// order, each by the rule of its kind, with no names, tags, lengths or version
// around them (the format is described in codificacion.md).
//
// `Medidor` and `Escritor` share one interface, so that a record's writer is
// one template run twice: once to measure the exact size, once to append into
// a buffer reserved at that size. `Lector` reads the same fields back from a
// byte string in place and refuses malformed input with the failure texts
// below; it never trusts a count or a length further than the bytes that
// remain.
//
// Thread safety: each object is used by one thread at a time; the free
// functions have no state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "models/decimal.hpp"
#include "models/fallo_interno.hpp"
#include "models/nombre.hpp"
#include "models/sku.hpp"

namespace velmora {

using Bytes = std::vector<std::uint8_t>;

// Why a byte string is not a record. `texto` is what the store shows inside
// "fallo de serializacion binaria: {}".
struct ErrorCodificacion {
  std::string texto;

  friend bool operator==(const ErrorCodificacion&, const ErrorCodificacion&) = default;
};

template <class T>
using Decodificado = std::expected<T, ErrorCodificacion>;

// Failure texts of the decoder.
inline constexpr std::string_view kFinInesperado = "io error: unexpected end of file";
// A text whose length prefix runs past the data: the I/O description is empty.
inline constexpr std::string_view kTextoCortado = "io error: ";

// Bytes of `texto_decimal(d)`, computed without writing it.
[[nodiscard]] std::size_t largo_texto_decimal(const Decimal& d);

// Common writing rules, over `poner` (and `poner_decimal`) of the derived class.
template <class Salida>
class SalidaBinaria {
 public:
  void escribir_u8(std::uint8_t v) { poner(&v, 1); }
  void escribir_bool(bool v) { escribir_u8(v ? 1 : 0); }
  void escribir_u16(std::uint16_t v) { entero(v); }
  void escribir_u32(std::uint32_t v) { entero(v); }
  void escribir_u64(std::uint64_t v) { entero(v); }
  void escribir_i64(std::int64_t v) { entero(static_cast<std::uint64_t>(v)); }
  // The byte length as u64, then the bytes as they are.
  void escribir_texto(std::string_view v) {
    escribir_u64(v.size());
    poner(reinterpret_cast<const std::uint8_t*>(v.data()), v.size());
  }
  void escribir_sku(const Sku& v) { escribir_texto(v.como_texto()); }
  void escribir_nombre(const Nombre& v) { escribir_texto(v.como_texto()); }
  // A decimal as its text at its own scale ("1.50").
  void escribir_decimal(const Decimal& v) { derivada().poner_decimal(v); }
  // Fixed arrays: the bytes alone, with no count.
  void escribir_fijo(std::span<const std::uint8_t> v) { poner(v.data(), v.size()); }
  // An enumeration without data: its variant index.
  void escribir_variante(std::uint32_t indice) { escribir_u32(indice); }

  // Tag 0 when absent; tag 1 and the value through `f(salida, valor)`.
  template <class T, class F>
  void escribir_opcional(const std::optional<T>& v, F&& f) {
    escribir_u8(v ? 1 : 0);
    if (v) f(derivada(), *v);
  }
  void escribir_texto_opcional(const std::optional<std::string>& v) {
    escribir_opcional(v, [](Salida& s, const std::string& t) { s.escribir_texto(t); });
  }
  void escribir_decimal_opcional(const std::optional<Decimal>& v) {
    escribir_opcional(v, [](Salida& s, const Decimal& d) { s.escribir_decimal(d); });
  }
  void escribir_u32_opcional(const std::optional<std::uint32_t>& v) {
    escribir_opcional(v, [](Salida& s, std::uint32_t n) { s.escribir_u32(n); });
  }
  void escribir_i64_opcional(const std::optional<std::int64_t>& v) {
    escribir_opcional(v, [](Salida& s, std::int64_t n) { s.escribir_i64(n); });
  }
  // The element count as u64, then each element through `f(salida, elemento)`.
  template <class T, class F>
  void escribir_lista(const std::vector<T>& v, F&& f) {
    escribir_u64(v.size());
    for (const T& e : v) f(derivada(), e);
  }
  void escribir_lista_textos(const std::vector<std::string>& v) {
    escribir_lista(v, [](Salida& s, const std::string& t) { s.escribir_texto(t); });
  }
  void escribir_lista_decimales(const std::vector<Decimal>& v) {
    escribir_lista(v, [](Salida& s, const Decimal& d) { s.escribir_decimal(d); });
  }

 private:
  template <class U>
  void entero(U v) {
    std::array<std::uint8_t, sizeof(U)> b;
    for (std::size_t i = 0; i < sizeof(U); ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    poner(b.data(), b.size());
  }
  void poner(const std::uint8_t* p, std::size_t n) { derivada().poner(p, n); }
  Salida& derivada() { return static_cast<Salida&>(*this); }
};

// Counts the bytes a record will take.
class Medidor : public SalidaBinaria<Medidor> {
 public:
  [[nodiscard]] std::size_t total() const { return total_; }

 private:
  friend class SalidaBinaria<Medidor>;
  void poner(const std::uint8_t*, std::size_t n) { total_ += n; }
  void poner_decimal(const Decimal& d) { total_ += 8 + largo_texto_decimal(d); }
  std::size_t total_ = 0;
};

// Writes a record's bytes into a buffer allocated once at the measured size;
// writing past that size is a broken measurement and ends the process.
class Escritor : public SalidaBinaria<Escritor> {
 public:
  explicit Escritor(std::size_t capacidad) : bytes_(capacidad) {}
  [[nodiscard]] std::size_t escritos() const { return pos_; }
  // The bytes written (the buffer is cut to them).
  [[nodiscard]] Bytes terminar() && {
    bytes_.resize(pos_);
    return std::move(bytes_);
  }

 private:
  friend class SalidaBinaria<Escritor>;
  void poner(const std::uint8_t* p, std::size_t n) {
    if (n == 0) return;
    if (n > bytes_.size() - pos_) fallo_interno("Escritor: escritura mas alla de lo medido");
    std::memcpy(bytes_.data() + pos_, p, n);
    pos_ += n;
  }
  void poner_decimal(const Decimal& d) {
    std::array<char, Decimal::kLargoMaximoTexto> texto;
    escribir_texto(std::string_view(texto.data(), d.escribir_texto(texto)));
  }
  Bytes bytes_;
  std::size_t pos_ = 0;
};

// Runs `volcar(salida, registro)` to measure and again to write, so the output
// is allocated once at its exact size.
template <class R, class Volcar>
[[nodiscard]] Bytes codificar_exacto(const R& registro, Volcar&& volcar) {
  Medidor medidor;
  volcar(medidor, registro);
  Escritor escritor(medidor.total());
  volcar(escritor, registro);
  if (escritor.escritos() != medidor.total()) {
    fallo_interno("codificar_exacto: el registro escrito no mide lo medido");
  }
  return std::move(escritor).terminar();
}

// Reads fields from the front of a byte string; bytes after the last field
// read are left alone (a decoder ignores them).
class Lector {
 public:
  explicit Lector(std::span<const std::uint8_t> datos) : datos_(datos) {}

  [[nodiscard]] std::size_t restantes() const { return datos_.size() - pos_; }

  [[nodiscard]] Decodificado<std::uint8_t> leer_u8();
  [[nodiscard]] Decodificado<bool> leer_bool();
  [[nodiscard]] Decodificado<std::uint16_t> leer_u16() { return entero<std::uint16_t>(); }
  [[nodiscard]] Decodificado<std::uint32_t> leer_u32() { return entero<std::uint32_t>(); }
  [[nodiscard]] Decodificado<std::uint64_t> leer_u64() { return entero<std::uint64_t>(); }
  [[nodiscard]] Decodificado<std::int64_t> leer_i64();
  // A text in place (valid UTF-8), without copying it.
  [[nodiscard]] Decodificado<std::string_view> leer_vista_texto();
  [[nodiscard]] Decodificado<std::string> leer_texto();
  [[nodiscard]] Decodificado<Sku> leer_sku();
  [[nodiscard]] Decodificado<Nombre> leer_nombre();
  // A decimal field on its own: a text that is not a decimal fails with
  // "invalid value: string \"{text}\", expected a Decimal type ...".
  [[nodiscard]] Decodificado<Decimal> leer_decimal();
  // A decimal inside an optional or a list: a text that is not a decimal
  // fails with the decimal parser's description.
  [[nodiscard]] Decodificado<Decimal> leer_decimal_elemento();
  // An enumeration index below `variantes`.
  [[nodiscard]] Decodificado<std::uint32_t> leer_variante(std::uint32_t variantes);

  template <std::size_t N>
  [[nodiscard]] Decodificado<std::array<std::uint8_t, N>> leer_fijo() {
    if (restantes() < N) return fallo(kFinInesperado);
    std::array<std::uint8_t, N> b;
    std::memcpy(b.data(), datos_.data() + pos_, N);
    pos_ += N;
    return b;
  }

  // The option tag: false when absent, true when a value follows.
  [[nodiscard]] Decodificado<bool> leer_etiqueta_opcional();
  // A list's element count, refused at once when even one byte per element
  // would run past the data (a damaged count never reaches an allocation).
  [[nodiscard]] Decodificado<std::size_t> leer_cuenta();

  // An optional value read by `f(lector)` when its tag says present.
  template <class F>
  [[nodiscard]] auto leer_opcional(F&& f)
      -> Decodificado<std::optional<typename std::invoke_result_t<F, Lector&>::value_type>> {
    using T = typename std::invoke_result_t<F, Lector&>::value_type;
    auto presente = leer_etiqueta_opcional();
    if (!presente) return std::unexpected(std::move(presente).error());
    if (!*presente) return std::optional<T>();
    auto v = f(*this);
    if (!v) return std::unexpected(std::move(v).error());
    return std::optional<T>(std::move(*v));
  }
  [[nodiscard]] Decodificado<std::optional<std::string>> leer_texto_opcional();
  [[nodiscard]] Decodificado<std::optional<std::uint32_t>> leer_u32_opcional();
  [[nodiscard]] Decodificado<std::optional<std::int64_t>> leer_i64_opcional();
  [[nodiscard]] Decodificado<std::optional<Decimal>> leer_decimal_opcional();

  // A list whose elements are read by `f(lector)`. Storage grows with the
  // elements actually read, reserving ahead for at most 1 MiB of them.
  template <class F>
  [[nodiscard]] auto leer_lista(F&& f)
      -> Decodificado<std::vector<typename std::invoke_result_t<F, Lector&>::value_type>> {
    using T = typename std::invoke_result_t<F, Lector&>::value_type;
    auto cuenta = leer_cuenta();
    if (!cuenta) return std::unexpected(std::move(cuenta).error());
    std::vector<T> v;
    v.reserve(std::min<std::size_t>(*cuenta, kReservaMaxima / sizeof(T)));
    for (std::size_t i = 0; i < *cuenta; ++i) {
      auto e = f(*this);
      if (!e) return std::unexpected(std::move(e).error());
      v.push_back(std::move(*e));
    }
    return v;
  }
  [[nodiscard]] Decodificado<std::vector<std::string>> leer_lista_textos();
  [[nodiscard]] Decodificado<std::vector<Decimal>> leer_lista_decimales();

  static constexpr std::size_t kReservaMaxima = std::size_t{1} << 20;

 private:
  static std::unexpected<ErrorCodificacion> fallo(std::string_view texto) {
    return std::unexpected(ErrorCodificacion{std::string(texto)});
  }
  template <class U>
  Decodificado<U> entero() {
    if (restantes() < sizeof(U)) return fallo(kFinInesperado);
    U v = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(U{datos_[pos_ + i]} << (8 * i));
    pos_ += sizeof(U);
    return v;
  }

  std::span<const std::uint8_t> datos_;
  std::size_t pos_ = 0;
};

}  // namespace velmora
