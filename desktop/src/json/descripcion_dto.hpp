#pragma once
// A record's JSON members described once, as a table, from which its writer
// and (where the page sends it) its reader follow:
//
//   template <>
//   inline constexpr auto kDto<Categoria> = describir_dto<Categoria>(
//       "Categoria", campo("id", &Categoria::id), campo("nombre", &Categoria::nombre));
//
//   escribir_dto(e, categoria)        // {"id":"c1","nombre":"Bebidas"}
//   leer_dto<Categoria>(valor)        // from {"id":..,"nombre":..} or [..,..]
//
// Members are written in the table's order. How a value is written follows
// from its C++ type, the same for every record:
//   std::string, std::string_view  JSON string (EscritorJson's escaping)
//   Decimal                        JSON string, its text at its own scale
//   bool                           true or false
//   signed integer                 JSON number; unsigned integer: JSON number
//   std::optional<X>               null when absent, else as X
//   std::vector<X>                 JSON array of X in order ([] when empty)
//   a described record             JSON object of its own members
// and read (json_lector.hpp): a string with `leer_texto`, a bool with
// `leer_booleano`, a std::uint32_t with `leer_u32`, an optional with
// `leer_opcional` (null is absent), a vector with `leer_lista`, a described
// record with `leer_dto`. A member may say otherwise:
//   .omitido_si_vacio()   left out, not null, when absent, false or empty
//   .ausente_como(t)      an absent optional written as the text `t`
//   .alias(k)             read under a second key as well
//   .puede_faltar()       not required when read, though not optional
//   .requerido()          required when read, though optional (a member
//                         kept as an optional only until the record is whole)
//   .leido_con(f)         read with f(const JsonValor&) -> expected<V, string>
// A member given by a function of the record instead of a member pointer is
// written only; a record with one cannot be read.
//
// Reading walks the record as `recorrer_registro` does, named "struct <name>".
// Every member that is not optional (nor `puede_faltar`), and every one marked
// `requerido`, is required: the first missing one in table order is refused
// ("missing field `sku`"). The array form needs every member unless the table
// says fewer (`.minimo_en_arreglo(n)`).
//
// Thread safety: descriptions are constants; the writer and reader functions
// keep no state of their own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json_escritor.hpp"
#include "json/json_lector.hpp"
#include "json/json_valor.hpp"
#include "models/decimal.hpp"

namespace velmora {

// The description of `T`, given by specialising `kDto<T>` with
// `describir_dto<T>(...)` where `T`'s writer or reader is used.
struct SinDescripcionDto {};
template <class T>
inline constexpr auto kDto = SinDescripcionDto{};

template <class T>
concept Descrito = !std::is_same_v<std::remove_cvref_t<decltype(kDto<T>)>, SinDescripcionDto>;

namespace detalle_dto {

template <class T>
inline constexpr bool kEsOpcional = false;
template <class T>
inline constexpr bool kEsOpcional<std::optional<T>> = true;
template <class T>
inline constexpr bool kEsLista = false;
template <class T>
inline constexpr bool kEsLista<std::vector<T>> = true;

// Reads with the type's own rule (see above).
struct LectorPorTipo {};

}  // namespace detalle_dto

// One member: its key, how it is reached (a member pointer, or a function of
// the record for a member written only), and how it departs from its type's
// rules.
template <class Registro, class Acceso, class Lector = detalle_dto::LectorPorTipo>
struct CampoDto {
  static constexpr bool kLegible = std::is_member_object_pointer_v<Acceso>;

  std::string_view clave;
  Acceso acceso;
  Lector lector = {};
  std::string_view otra_clave = {};
  std::optional<std::string_view> texto_si_ausente = {};
  bool omitir_vacio = false;
  bool opcional_al_leer = false;
  bool exigido = false;

  [[nodiscard]] constexpr CampoDto omitido_si_vacio() const {
    CampoDto c = *this;
    c.omitir_vacio = true;
    return c;
  }
  [[nodiscard]] constexpr CampoDto ausente_como(std::string_view texto) const {
    CampoDto c = *this;
    c.texto_si_ausente = texto;
    return c;
  }
  [[nodiscard]] constexpr CampoDto alias(std::string_view clave_alterna) const {
    CampoDto c = *this;
    c.otra_clave = clave_alterna;
    return c;
  }
  [[nodiscard]] constexpr CampoDto puede_faltar() const {
    CampoDto c = *this;
    c.opcional_al_leer = true;
    return c;
  }
  [[nodiscard]] constexpr CampoDto requerido() const {
    CampoDto c = *this;
    c.exigido = true;
    return c;
  }
  template <class F>
  [[nodiscard]] constexpr CampoDto<Registro, Acceso, F> leido_con(F f) const {
    return {clave,        acceso,           f,      otra_clave, texto_si_ausente,
            omitir_vacio, opcional_al_leer, exigido};
  }

  [[nodiscard]] constexpr decltype(auto) valor(const Registro& r) const {
    if constexpr (kLegible) {
      return (r.*acceso);
    } else {
      return acceso(r);
    }
  }
};

// A member reached through a member pointer: written and read.
template <class Registro, class V>
[[nodiscard]] constexpr CampoDto<Registro, V Registro::*> campo(std::string_view clave,
                                                               V Registro::* miembro) {
  return {clave, miembro};
}

// A member the record has from a base record, as its own: with `struct
// ProductoDto : Producto`, `campo<ProductoDto>("stock", &ProductoDto::stock)`.
template <class Registro, class Base, class V>
  requires(std::is_base_of_v<Base, Registro> && !std::is_same_v<Base, Registro>)
[[nodiscard]] constexpr CampoDto<Registro, V Registro::*> campo(std::string_view clave,
                                                               V Base::* miembro) {
  return {clave, miembro};
}

// A member computed from the record: written only.
template <class Registro, class F>
  requires(std::is_invocable_v<const F&, const Registro&> && !std::is_member_pointer_v<F>)
[[nodiscard]] constexpr CampoDto<Registro, F> campo(std::string_view clave, F obtener) {
  return {clave, obtener};
}

template <class Registro, class... Campos>
struct DescripcionDto {
  std::string_view nombre;  // "ItemVentaDto": the reader's refusals say "struct ItemVentaDto"
  std::tuple<Campos...> campos;
  std::size_t minimo = sizeof...(Campos);

  [[nodiscard]] constexpr DescripcionDto minimo_en_arreglo(std::size_t n) const {
    DescripcionDto d = *this;
    d.minimo = n;
    return d;
  }
};

template <class Registro, class... Campos>
[[nodiscard]] constexpr DescripcionDto<Registro, Campos...> describir_dto(std::string_view nombre,
                                                                          Campos... campos) {
  return {nombre, std::tuple<Campos...>(campos...)};
}

// --- writing ------------------------------------------------------------------

template <Descrito T>
void escribir_dto(EscritorJson& e, const T& registro);

// One value by its type's rule.
template <class V>
void escribir_valor_dto(EscritorJson& e, const V& v) {
  if constexpr (Descrito<V>) {
    escribir_dto(e, v);
  } else if constexpr (std::is_same_v<V, bool>) {
    e.booleano(v);
  } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
    e.entero(v);
  } else if constexpr (std::is_integral_v<V>) {
    e.natural(v);
  } else if constexpr (std::is_same_v<V, Decimal>) {
    e.decimal(v);
  } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
    e.texto(v);
  } else if constexpr (detalle_dto::kEsOpcional<V>) {
    if (v) {
      escribir_valor_dto(e, *v);
    } else {
      e.nulo();
    }
  } else if constexpr (detalle_dto::kEsLista<V>) {
    e.abrir_arreglo();
    for (const auto& x : v) escribir_valor_dto(e, x);
    e.cerrar_arreglo();
  } else {
    static_assert(Descrito<V>, "a value of this type has no JSON form: describe it");
  }
}

namespace detalle_dto {

template <class V>
[[nodiscard]] bool vacio(const V& v) {
  if constexpr (kEsOpcional<V>) {
    return !v.has_value();
  } else if constexpr (std::is_same_v<V, bool>) {
    return !v;
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    return false;
  }
}

template <class Registro, class Acceso, class Lector>
void escribir_campo(EscritorJson& e, const CampoDto<Registro, Acceso, Lector>& c,
                    const Registro& r) {
  const auto& v = c.valor(r);
  using V = std::remove_cvref_t<decltype(v)>;
  if (c.omitir_vacio && vacio(v)) return;
  e.clave(c.clave);
  if constexpr (kEsOpcional<V>) {
    if (!v && c.texto_si_ausente) {
      e.texto(*c.texto_si_ausente);
      return;
    }
  }
  escribir_valor_dto(e, v);
}

}  // namespace detalle_dto

// The record as a JSON object of its described members, in table order.
template <Descrito T>
void escribir_dto(EscritorJson& e, const T& registro) {
  e.abrir_objeto();
  std::apply([&](const auto&... c) { (detalle_dto::escribir_campo(e, c, registro), ...); },
             kDto<T>.campos);
  e.cerrar_objeto();
}

// The JSON text of one value.
template <class V>
[[nodiscard]] std::string texto_dto(const V& v) {
  EscritorJson e;
  escribir_valor_dto(e, v);
  return std::move(e).terminar();
}

// --- reading ------------------------------------------------------------------

template <Descrito T>
[[nodiscard]] std::expected<T, std::string> leer_dto(const JsonValor& valor);

// One value by its type's rule.
template <class V>
[[nodiscard]] std::expected<V, std::string> leer_valor_dto(const JsonValor& v) {
  if constexpr (Descrito<V>) {
    return leer_dto<V>(v);
  } else if constexpr (std::is_same_v<V, std::string>) {
    return leer_texto(v);
  } else if constexpr (std::is_same_v<V, bool>) {
    return leer_booleano(v);
  } else if constexpr (std::is_same_v<V, std::uint32_t>) {
    return leer_u32(v);
  } else if constexpr (detalle_dto::kEsOpcional<V>) {
    return leer_opcional(v, leer_valor_dto<typename V::value_type>);
  } else if constexpr (detalle_dto::kEsLista<V>) {
    return leer_lista(v, leer_valor_dto<typename V::value_type>);
  } else {
    static_assert(Descrito<V>, "a value of this type has no reader: give the member one");
  }
}

namespace detalle_dto {

template <class Campo>
struct TipoMiembro;
template <class Registro, class V, class Lector>
struct TipoMiembro<CampoDto<Registro, V Registro::*, Lector>> {
  using type = V;
};

template <class Campo>
[[nodiscard]] constexpr bool requerido(const Campo& c) {
  return c.exigido || (!kEsOpcional<typename TipoMiembro<Campo>::type> && !c.opcional_al_leer);
}

template <class Registro, class Acceso, class Lector>
[[nodiscard]] std::expected<void, std::string> leer_campo(
    const CampoDto<Registro, Acceso, Lector>& c, Registro& r, const JsonValor& v) {
  static_assert(CampoDto<Registro, Acceso, Lector>::kLegible,
                "a member given by a function is written only");
  using V = typename TipoMiembro<CampoDto<Registro, Acceso, Lector>>::type;
  if constexpr (std::is_same_v<Lector, LectorPorTipo>) {
    return guardar(leer_valor_dto<V>(v), r.*c.acceso);
  } else {
    return guardar(c.lector(v), r.*c.acceso);
  }
}

// The shape `recorrer_registro` walks, made once per record type.
template <Descrito T>
[[nodiscard]] const FormaRegistro& forma_de() {
  constexpr auto& d = kDto<T>;
  constexpr std::size_t n = std::tuple_size_v<decltype(d.campos)>;
  static constexpr std::array<CampoRegistro, n> kCampos = std::apply(
      [](const auto&... c) { return std::array<CampoRegistro, n>{{{c.clave, c.otra_clave}...}}; },
      d.campos);
  static const std::string nombre = "struct " + std::string(d.nombre);
  static const std::string nombre_longitud =
      nombre + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
  static const FormaRegistro forma{nombre, nombre_longitud, kCampos, d.minimo};
  return forma;
}

}  // namespace detalle_dto

// The record from a JSON object or array (see above); the error is the
// refusal text.
template <Descrito T>
std::expected<T, std::string> leer_dto(const JsonValor& valor) {
  constexpr auto& d = kDto<T>;
  constexpr std::size_t n = std::tuple_size_v<decltype(d.campos)>;
  T registro{};
  std::array<bool, n> visto{};
  auto leido = recorrer_registro(
      valor, detalle_dto::forma_de<T>(),
      [&](std::size_t i, const JsonValor& v) -> std::expected<void, std::string> {
        visto[i] = true;
        std::expected<void, std::string> r;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
          ((i == I ? (void)(r = detalle_dto::leer_campo(std::get<I>(d.campos), registro, v))
                   : void()),
           ...);
        }(std::make_index_sequence<n>());
        return r;
      });
  if (!leido) return std::unexpected(std::move(leido.error()));
  std::optional<std::string_view> faltante;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((!faltante && !visto[I] && detalle_dto::requerido(std::get<I>(d.campos))
          ? (void)(faltante = std::get<I>(d.campos).clave)
          : void()),
     ...);
  }(std::make_index_sequence<n>());
  if (faltante) return std::unexpected(error_campo_faltante(*faltante));
  return registro;
}

}  // namespace velmora
