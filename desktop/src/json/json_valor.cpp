#include "json/json_valor.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <utility>

#include "models/fallo_interno.hpp"

namespace velmora {

JsonValor JsonValor::booleano(bool valor) {
  JsonValor v;
  v.tipo_ = Tipo::Booleano;
  v.booleano_ = valor;
  return v;
}

JsonValor JsonValor::numero(std::string literal) {
  JsonValor v;
  v.tipo_ = Tipo::Numero;
  v.texto_ = std::move(literal);
  return v;
}

JsonValor JsonValor::texto(std::string valor) {
  JsonValor v;
  v.tipo_ = Tipo::Texto;
  v.texto_ = std::move(valor);
  return v;
}

JsonValor JsonValor::arreglo() {
  return arreglo(std::vector<JsonValor>{});
}

JsonValor JsonValor::objeto() {
  return objeto(std::vector<MiembroJson>{});
}

JsonValor JsonValor::arreglo(std::vector<JsonValor> elementos) {
  JsonValor v;
  v.tipo_ = Tipo::Arreglo;
  v.elementos_ = std::move(elementos);
  return v;
}

JsonValor JsonValor::objeto(std::vector<MiembroJson> miembros) {
  JsonValor v;
  v.tipo_ = Tipo::Objeto;
  v.miembros_ = std::move(miembros);
  return v;
}

void JsonValor::exigir(Tipo tipo) const {
  if (tipo_ != tipo) fallo_interno("JsonValor: acceso con un tipo distinto del valor");
}

bool JsonValor::como_booleano() const {
  exigir(Tipo::Booleano);
  return booleano_;
}

const std::string& JsonValor::como_texto() const {
  if (tipo_ != Tipo::Numero) exigir(Tipo::Texto);
  return texto_;
}

bool JsonValor::es_entero() const {
  exigir(Tipo::Numero);
  return texto_.find_first_of(".eE") == std::string::npos;
}

const std::vector<JsonValor>& JsonValor::elementos() const {
  exigir(Tipo::Arreglo);
  return elementos_;
}

std::vector<JsonValor>& JsonValor::elementos() {
  exigir(Tipo::Arreglo);
  return elementos_;
}

const std::vector<MiembroJson>& JsonValor::miembros() const {
  exigir(Tipo::Objeto);
  return miembros_;
}

std::vector<MiembroJson>& JsonValor::miembros() {
  exigir(Tipo::Objeto);
  return miembros_;
}

const JsonValor* JsonValor::buscar(std::string_view clave) const {
  for (const MiembroJson& m : miembros()) {
    if (m.clave == clave) return &m.valor;
  }
  return nullptr;
}

bool operator==(const JsonValor& a, const JsonValor& b) {
  return a.tipo_ == b.tipo_ && a.booleano_ == b.booleano_ && a.texto_ == b.texto_ &&
         a.elementos_ == b.elementos_ && a.miembros_ == b.miembros_;
}

namespace {

// Builds a `JsonValor` from nlohmann-json's parse events. Open containers are
// kept as pointers on a stack; only the innermost one ever grows, so the
// pointers to the outer ones stay valid.
class ConstructorJson final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit ConstructorJson(std::size_t profundidad_maxima)
      : profundidad_maxima_(profundidad_maxima) {}

  bool null() override { return colocar(JsonValor()); }
  bool boolean(bool valor) override { return colocar(JsonValor::booleano(valor)); }
  // Integers arrive as values: their decimal digits are their literal text.
  bool number_integer(number_integer_t valor) override {
    return colocar(JsonValor::numero(std::to_string(valor)));
  }
  bool number_unsigned(number_unsigned_t valor) override {
    return colocar(JsonValor::numero(std::to_string(valor)));
  }
  bool number_float(number_float_t, const string_t& literal) override {
    return colocar(JsonValor::numero(literal));
  }
  bool string(string_t& valor) override { return colocar(JsonValor::texto(std::move(valor))); }
  bool binary(binary_t&) override {
    // The text reader never produces binary values.
    fallo_interno("leer_json: valor binario en un texto JSON");
  }
  bool start_object(std::size_t) override { return abrir(JsonValor::objeto()); }
  bool key(string_t& clave) override {
    abiertos_.back()->miembros().push_back(MiembroJson{std::move(clave), JsonValor()});
    return true;
  }
  bool end_object() override {
    abiertos_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return abrir(JsonValor::arreglo()); }
  bool end_array() override {
    abiertos_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) override {
    if (error_.empty()) {
      // "[json.exception.parse_error.101] parse error at ...": keep the part
      // after the code, which is what a reader of the message wants.
      std::string_view texto = e.what();
      if (auto fin = texto.find("] ");
          !texto.empty() && texto.front() == '[' && fin != std::string_view::npos) {
        texto.remove_prefix(fin + 2);
      }
      error_ = texto;
    }
    return false;
  }

  JsonValor tomar_raiz() && { return std::move(raiz_); }
  const std::string& error() const { return error_; }

 private:
  JsonValor* destino() {
    if (abiertos_.empty()) return &raiz_;
    JsonValor* padre = abiertos_.back();
    if (padre->tipo() == JsonValor::Tipo::Arreglo) {
      padre->elementos().emplace_back();
      return &padre->elementos().back();
    }
    return &padre->miembros().back().valor;
  }

  bool colocar(JsonValor valor) {
    *destino() = std::move(valor);
    return true;
  }

  bool abrir(JsonValor contenedor) {
    if (abiertos_.size() >= profundidad_maxima_) {
      error_ = "recursion limit exceeded";
      return false;
    }
    JsonValor* d = destino();
    *d = std::move(contenedor);
    abiertos_.push_back(d);
    return true;
  }

  std::size_t profundidad_maxima_;
  JsonValor raiz_;
  std::vector<JsonValor*> abiertos_;
  std::string error_;
};

}  // namespace

std::expected<JsonValor, std::string> leer_json(std::string_view texto,
                                                std::size_t profundidad_maxima) {
  if (profundidad_maxima > JsonValor::kProfundidadMaxima) {
    profundidad_maxima = JsonValor::kProfundidadMaxima;
  }
  ConstructorJson constructor(profundidad_maxima);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(texto.begin(), texto.end(), &constructor);
  } catch (const nlohmann::json::exception& e) {
    // The event interface reports faults through parse_error; this only
    // guards against a library path that throws instead.
    return std::unexpected(std::string(e.what()));
  }
  if (!ok) {
    if (constructor.error().empty()) return std::unexpected(std::string("invalid JSON"));
    return std::unexpected(constructor.error());
  }
  // nlohmann-json's lexer takes a NUL byte for the end of the text, so a
  // value followed by one reads as complete whatever comes after it. A NUL is
  // never part of a JSON text (inside a string it must be written \u0000), and
  // a parse that succeeded stopped at the first one: what follows is refused.
  if (const std::size_t nul = texto.find('\0'); nul != std::string_view::npos) {
    const std::size_t inicio_linea = texto.rfind('\n', nul);
    const std::size_t linea =
        1 + static_cast<std::size_t>(std::count(texto.begin(), texto.begin() + nul, '\n'));
    const std::size_t columna = inicio_linea == std::string_view::npos ? nul + 1 : nul - inicio_linea;
    return std::unexpected(fmt::format(
        "parse error at line {}, column {}: syntax error while parsing value - unexpected NUL "
        "byte; expected end of input",
        linea, columna));
  }
  return std::move(constructor).tomar_raiz();
}

}  // namespace velmora
