#pragma once
// `EscritorJson`: the one compact JSON writer of every reply to the page.
//
// Output has no white space between tokens; members and elements come out in
// the order they are written. Strings get standard JSON escaping: quotation
// mark and reverse solidus escaped, control characters as the short escape
// where JSON has one (\b \f \n \r \t) and as \u00XX otherwise; every other
// character, non-ASCII included, is written as its UTF-8 bytes. A text that is
// not valid UTF-8 (a damaged stored text) is written with each ill-formed
// sequence replaced by U+FFFD, so writing never fails and never emits invalid
// JSON. Decimals are JSON strings holding their text at their own scale.
//
// Invariants: a key is written only directly inside an object and is followed
// by exactly one value; containers close in the reverse order of opening;
// `terminar` is called with every container closed and exactly one top value
// written. Breaking one of these is a programming fault and ends the process.
//
// Thread safety: one writer per reply; not shared between threads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/decimal.hpp"

namespace velmora {

class EscritorJson {
 public:
  // Replies start with a buffer of 128 bytes; larger ones grow it.
  static constexpr std::size_t kCapacidadInicial = 128;

  explicit EscritorJson(std::size_t capacidad = kCapacidadInicial);

  void abrir_objeto();
  void cerrar_objeto();
  void abrir_arreglo();
  void cerrar_arreglo();

  // A member name, with the comma before it unless it is the object's first.
  void clave(std::string_view nombre);

  void texto(std::string_view valor);
  void entero(std::int64_t valor);
  void natural(std::uint64_t valor);
  void booleano(bool valor);
  void nulo();
  // The decimal's text at its own scale, as a JSON string.
  void decimal(const Decimal& valor);

  // The finished JSON text.
  [[nodiscard]] std::string terminar() &&;

 private:
  enum class Contenedor : std::uint8_t { Objeto, Arreglo };
  struct Abierto {
    Contenedor tipo;
    bool vacio;
  };

  // Where a value may go: at the top once, after a key, or as an element.
  void antes_de_valor();
  void abrir(Contenedor tipo, char signo);
  void cerrar(Contenedor tipo, char signo);

  std::string salida_;
  std::vector<Abierto> abiertos_;
  bool tras_clave_ = false;
  bool raiz_escrita_ = false;
};

// Appends `texto` as a JSON string (quotes included) with the escaping and the
// UTF-8 repair described above.
void escribir_texto_json(std::string& salida, std::string_view texto);

}  // namespace velmora
