/*
 * Turns the asynchronous command dispatch into one blocking call. The arguments are parsed first,
 * then the command is dispatched with a reply that fills a shared mailbox, and the caller sleeps
 * on that mailbox until the answer or the limit comes. Bad arguments, an unknown name and a late
 * answer all come back as ordinary rejections.
 */
#include "comandos/invocar.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "comandos/despacho.hpp"
#include "json/json_valor.hpp"
#include "models/cita_breve.hpp"
#include "tasa_bcv/cliente_http.hpp"
#include "tasa_bcv/servicio_tasa.hpp"

namespace velmora {

std::chrono::milliseconds espera_de_invocacion(const EntornoComandos& entorno) {
  std::chrono::milliseconds cliente = OpcionesClienteHttp{}.tiempo_total;
  // With no state, no rate service or no client in it, the wait keeps the default options' total
  // time.
  if (const AppState* estado = entorno.estado();
      estado != nullptr && estado->servicio_tasa && estado->servicio_tasa->cliente_http()) {
    cliente = estado->servicio_tasa->cliente_http()->opciones().tiempo_total;
  }
  return cliente + kMargenInvocacion;
}

Respuesta invocar(std::shared_ptr<const EntornoComandos> entorno, std::string_view nombre,
                  std::string_view argumentos_json,
                  std::optional<std::chrono::milliseconds> limite_pedido) {
  // Worked out before the dispatch below, which moves `entorno` away.
  const std::chrono::milliseconds limite =
      limite_pedido ? *limite_pedido : espera_de_invocacion(*entorno);
  auto argumentos = leer_json(argumentos_json);
  if (!argumentos || argumentos->tipo() != JsonValor::Tipo::Objeto) {
    return rechazo_de_texto(fmt::format("invocar: the arguments of `{}` are not a JSON object",
                                        nombre));
  }

  // Shared with the reply, which an asynchronous command may still hold after
  // a call that was given up.
  struct Buzon {
    std::mutex mutex;
    std::condition_variable llegada;
    std::optional<Respuesta> respuesta;
  };
  auto buzon = std::make_shared<Buzon>();
  // The lambda holds its own reference to the mailbox, so a reply that comes after the time-out
  // still writes to live memory.
  Responder responder([buzon](Respuesta r) {
    {
      std::lock_guard lock(buzon->mutex);
      buzon->respuesta = std::move(r);
    }
    // Notified after the lock is released, so the woken thread need not block on the mutex again.
    buzon->llegada.notify_all();
  });

  if (!despachar(std::move(entorno), nombre, std::move(*argumentos), std::move(responder))) {
    return rechazo_de_texto(fmt::format("Command {} not found", cita_breve(nombre)));
  }
  std::unique_lock lock(buzon->mutex);
  // The predicate covers an answer stored before the wait began, as from a synchronous command,
  // and spurious wake-ups.
  if (!buzon->llegada.wait_for(lock, limite, [&] { return buzon->respuesta.has_value(); })) {
    return rechazo_de_texto(
        fmt::format("invocar: `{}` did not answer within {} ms", nombre, limite.count()));
  }
  return std::move(*buzon->respuesta);
}

}  // namespace velmora
