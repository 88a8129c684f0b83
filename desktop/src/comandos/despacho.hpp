#pragma once
// The command frame: `despachar`, which carries one call of the page to its
// command (the shell's handler `despachar_comando`, app/despacho_comando.hpp,
// is this over the program's environment), and the command table it selects
// from.
//
// One call, in order: the command is selected by its exact name (an unknown
// name is left to the caller, which rejects it as "Command {} not found");
// the registered `AppState` is looked up (`extraer_estado`); a key given twice
// is refused, then the arguments are read in the table's order and the first
// that cannot be read refuses the call (plain-text rejections, before any
// guard or body runs); then the body runs and its `Respuesta` goes back to the
// call's reply. The asynchronous commands (the rate fetches, the PIN's
// hashing, the backups) do all of this after the first step inside a task of
// the environment's runtime, so the main thread keeps answering while the
// central bank's portal is fetched, a PIN hashed or a backup written.
//
// A body is an ordinary function of the state and its typed arguments,
// `Respuesta compra_stock(AppState&, std::string sku, std::string cantidad)`,
// or of the whole `Contexto` when it needs more than the state. A row joins
// them to the command's name, state key and readers:
//
//   comando<compra_stock>("compra_stock", "estado", texto("sku"), texto("cantidad"))
//
// Thread safety: the table is built once and then only read; a call may be
// dispatched from any thread. The frame keeps nothing of a call.
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "comandos/entorno.hpp"
#include "comandos/lectores.hpp"
#include "json/json_valor.hpp"
#include "servicios/app_state.hpp"
#include "servicios/comun/respuesta.hpp"
#include "tasa_bcv/refresco_tasa.hpp"

namespace velmora {

// What a body may use besides its arguments. `estado` is null only for the
// command that needs no state (`get_backup_dir`).
struct Contexto {
  AppState* estado = nullptr;
  const EntornoComandos& entorno;
  std::string_view comando;
  // The portal fetch of the asynchronous rate commands.
  [[nodiscard]] ConsultaBcv consulta_tasa() const { return entorno.consulta_tasa(); }
  // The backup folder (`carpeta_respaldos_en`), created when missing.
  [[nodiscard]] std::expected<std::string, UIError> carpeta_respaldos() const;
};

enum class Ejecucion : unsigned char { Principal, Asincrona };

// One row of the table.
struct Comando {
  std::string_view nombre;
  // The state parameter's key, named in the refusal when no state is
  // registered; empty for the one command that takes no state.
  std::string_view clave_estado;
  Ejecucion ejecucion = Ejecucion::Principal;
  // Reads the arguments and runs the body.
  std::function<Respuesta(const Contexto&, const JsonValor& argumentos)> ejecutar;
};

// The rejection of an argument that could not be read:
// "invalid args `{clave}` for command `{comando}`: {motivo}", the reason of an
// absent member being "command {comando} missing required key {clave}".
[[nodiscard]] Respuesta rechazo_de_argumento(std::string_view clave, std::string_view comando,
                                             const ErrorArgumento& error);

namespace detalle {

template <auto Cuerpo, class Tupla, std::size_t... I>
Respuesta llamar(const Contexto& c, Tupla&& leidos, std::index_sequence<I...>) {
  using Cuerpo_t = decltype(Cuerpo);
  if constexpr (std::is_invocable_v<Cuerpo_t, AppState&,
                                    std::tuple_element_t<I, std::decay_t<Tupla>>...>) {
    return std::invoke(Cuerpo, *c.estado, std::get<I>(std::forward<Tupla>(leidos))...);
  } else {
    return std::invoke(Cuerpo, c, std::get<I>(std::forward<Tupla>(leidos))...);
  }
}

// Reads `lector`, then the rest, then runs the body with everything read.
template <auto Cuerpo, class Tupla>
Respuesta leer_y_correr(const Contexto& c, const JsonValor&, Tupla&& leidos) {
  constexpr std::size_t n = std::tuple_size_v<std::decay_t<Tupla>>;
  return llamar<Cuerpo>(c, std::forward<Tupla>(leidos), std::make_index_sequence<n>{});
}

template <auto Cuerpo, class Tupla, class Lector, class... Resto>
Respuesta leer_y_correr(const Contexto& c, const JsonValor& argumentos, Tupla&& leidos,
                        const Lector& lector, const Resto&... resto) {
  auto valor = lector.leer(argumentos);
  if (!valor) return rechazo_de_argumento(lector.clave, c.comando, valor.error());
  return leer_y_correr<Cuerpo>(
      c, argumentos,
      std::tuple_cat(std::forward<Tupla>(leidos), std::make_tuple(std::move(*valor))), resto...);
}

}  // namespace detalle

// A row of the table: the command `nombre`, its state key, and the readers
// of its arguments in the order in which they are read.
template <auto Cuerpo, class... Lectores>
[[nodiscard]] Comando comando(std::string_view nombre, std::string_view clave_estado,
                              Lectores... lectores) {
  return Comando{nombre, clave_estado, Ejecucion::Principal,
                 [lectores...](const Contexto& c, const JsonValor& argumentos) {
                   return detalle::leer_y_correr<Cuerpo>(c, argumentos, std::tuple<>{},
                                                         lectores...);
                 }};
}

// The same, for a command that runs in a task of the runtime.
template <auto Cuerpo, class... Lectores>
[[nodiscard]] Comando comando_asincrono(std::string_view nombre, std::string_view clave_estado,
                                        Lectores... lectores) {
  Comando fila = comando<Cuerpo>(nombre, clave_estado, lectores...);
  fila.ejecucion = Ejecucion::Asincrona;
  return fila;
}

// Every command the page may call, in the table's order (comandos/tabla.cpp).
[[nodiscard]] std::span<const Comando> tabla_comandos();

// The row named exactly `nombre`, or null.
[[nodiscard]] const Comando* buscar_comando(std::string_view nombre);

// "state not managed for field `{clave}` on command `{comando}`. You must call
// `.manage()` before using this command": the refusal of a call that comes
// before the set-up has registered the state.
[[nodiscard]] std::string texto_estado_no_gestionado(std::string_view clave,
                                                     std::string_view comando);

// The registered `AppState`, or the refusal text naming `clave` and
// `comando`.
[[nodiscard]] std::expected<AppState*, std::string> extraer_estado(
    const EntornoComandos& entorno, std::string_view clave, std::string_view comando);

// Steps 2 onwards of one call of `fila`: the state, the arguments, the body.
[[nodiscard]] Respuesta ejecutar_comando(const Comando& fila, const EntornoComandos& entorno,
                                         const JsonValor& argumentos);

// Where the answer of one call goes: called once, possibly from a worker.
using Responder = std::function<void(Respuesta)>;

// One call of the page. False, with nothing read or answered, when the name
// is not in the table. An asynchronous command runs in a task of the
// environment, which holds `entorno` while it runs and lets go of it before
// it answers: the caller may drop its own handle as soon as it has the answer,
// and the last handle must never go on a worker of the runtime it owns.
[[nodiscard]] bool despachar(std::shared_ptr<const EntornoComandos> entorno,
                             std::string_view nombre, JsonValor argumentos, Responder responder);

}  // namespace velmora
