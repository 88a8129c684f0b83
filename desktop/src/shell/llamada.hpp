#pragma once
// One command call from the page as the shell hands it to the program's
// command handler: the command name, the argument object, the reply channel
// through which the answer goes back to the page's pending call, and the
// application (for its managed state and its runtime).
//
// `CanalRespuesta` is one-shot: the first answer goes to the page, any later
// one is dropped. Copies share that one shot, so the shell can keep a copy to
// reject the call itself when the handler does not take it.
//
// Thread safety: `responder` may be called from any thread (an asynchronous
// command answers from a worker); the shell carries the answer to the page on
// its own thread.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "json/json_valor.hpp"
#include "servicios/comun/respuesta.hpp"

namespace velmora {

class CanalRespuesta {
 public:
  using Enviar = std::function<void(Respuesta)>;

  explicit CanalRespuesta(Enviar enviar) : estado_(std::make_shared<Estado>(std::move(enviar))) {}

  // Sends `respuesta` unless an answer was already sent. True when this one
  // was the answer.
  bool responder(Respuesta respuesta) const;
  // Whether an answer has been sent.
  [[nodiscard]] bool respondido() const { return estado_->usado.load(); }

 private:
  struct Estado {
    explicit Estado(Enviar e) : enviar(std::move(e)) {}
    Enviar enviar;
    std::atomic<bool> usado{false};
  };
  std::shared_ptr<Estado> estado_;
};

class Aplicacion;  // shell/aplicacion.hpp

struct Llamada {
  std::string nombre;
  JsonValor argumentos;  // always an object
  CanalRespuesta canal;
  // The application the call came to: its managed state, its runtime.
  std::shared_ptr<Aplicacion> aplicacion;
};

// The program's command handler. True when it took the call (it answers now or
// later through the channel); false when the name is none of its commands.
using ManejadorComandos = std::function<bool(Llamada)>;

}  // namespace velmora
