#pragma once
// `JsonValor`: one JSON value read from text, kept exactly as written where the
// page's records need it: object members in document order with repeated keys
// kept (so a reader can refuse a duplicate), and every number as its literal
// text (so an amount becomes a `Decimal` without passing through a double).
//
// `leer_json` builds it from text with the event (SAX) interface of
// nlohmann-json; that library's own tree keeps only the last of two equal keys
// and turns numbers into doubles, so it is not used for reading.
//
// Invariants: the nesting depth of a value built by `leer_json` never exceeds
// the limit it was read with (at most `kProfundidadMaxima`), so destroying or
// walking a value recursively is bounded. An accessor of one kind called on a
// value of another kind is a programming fault and ends the process.
//
// Thread safety: a plain value; a const `JsonValor` may be read from any number
// of threads.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct MiembroJson;

class JsonValor {
 public:
  enum class Tipo : std::uint8_t { Nulo, Booleano, Numero, Texto, Arreglo, Objeto };

  // The deepest nesting of arrays and objects that `leer_json` accepts.
  static constexpr std::size_t kProfundidadMaxima = 128;

  JsonValor() = default;  // null
  static JsonValor booleano(bool valor);
  // `literal` is the number as written in the JSON text (RFC 8259 grammar).
  static JsonValor numero(std::string literal);
  static JsonValor texto(std::string valor);
  // Empty array and object. (Overloads, not default arguments: a default
  // argument of `std::vector<MiembroJson>` would need `MiembroJson` complete
  // here, which clang enforces.)
  static JsonValor arreglo();
  static JsonValor arreglo(std::vector<JsonValor> elementos);
  static JsonValor objeto();
  static JsonValor objeto(std::vector<MiembroJson> miembros);

  [[nodiscard]] Tipo tipo() const { return tipo_; }
  [[nodiscard]] bool es_nulo() const { return tipo_ == Tipo::Nulo; }

  [[nodiscard]] bool como_booleano() const;
  // Number: its literal text. Text: its (UTF-8) content.
  [[nodiscard]] const std::string& como_texto() const;
  // Number written without fraction and exponent ("12", "-3").
  [[nodiscard]] bool es_entero() const;
  [[nodiscard]] const std::vector<JsonValor>& elementos() const;
  [[nodiscard]] std::vector<JsonValor>& elementos();
  [[nodiscard]] const std::vector<MiembroJson>& miembros() const;
  [[nodiscard]] std::vector<MiembroJson>& miembros();

  // Object: the value of the first member named `clave`, or nullptr.
  [[nodiscard]] const JsonValor* buscar(std::string_view clave) const;

  friend bool operator==(const JsonValor&, const JsonValor&);

 private:
  void exigir(Tipo tipo) const;

  Tipo tipo_ = Tipo::Nulo;
  bool booleano_ = false;
  std::string texto_;
  std::vector<JsonValor> elementos_;
  std::vector<MiembroJson> miembros_;
};

struct MiembroJson {
  std::string clave;
  JsonValor valor;

  friend bool operator==(const MiembroJson&, const MiembroJson&) = default;
};

// Reads one complete JSON text (white space around the value allowed, nothing
// else after it). Fails with a description of the first fault: a syntax error
// or invalid UTF-8 (nlohmann-json's message without its bracketed error code),
// or "recursion limit exceeded" when arrays and objects nest deeper than
// `profundidad_maxima` (at most `JsonValor::kProfundidadMaxima`).
[[nodiscard]] std::expected<JsonValor, std::string> leer_json(
    std::string_view texto, std::size_t profundidad_maxima = JsonValor::kProfundidadMaxima);

}  // namespace velmora
