#include "comandos/despacho.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "json/json_lector.hpp"
#include "servicios/respaldos/propios.hpp"
#include "servicios/respaldos/respaldos.hpp"

namespace velmora {

std::expected<std::string, UIError> Contexto::carpeta_respaldos() const {
  auto carpeta = carpeta_respaldos_en(entorno.bases_respaldo());
  // From its first use on, the folder records the program's own files, so
  // that nothing put there later is ever taken for one (propios.hpp). Under
  // the backup work's mutex, as every writer of that record; without waiting
  // for it (the main thread asks too): a backup under way records its own
  // file, and so begins the record itself.
  if (carpeta) {
    std::unique_lock trabajo(trabajo_respaldos(), std::try_to_lock);
    if (trabajo.owns_lock()) (void)iniciar_propios(*carpeta);
  }
  return carpeta;
}

Respuesta rechazo_de_argumento(std::string_view clave, std::string_view comando,
                               const ErrorArgumento& error) {
  const std::string motivo =
      error.ausente ? fmt::format("command {} missing required key {}", comando, clave)
                    : error.motivo;
  return rechazo_de_texto(fmt::format("invalid args `{}` for command `{}`: {}", clave, comando, motivo));
}

const Comando* buscar_comando(std::string_view nombre) {
  const auto tabla = tabla_comandos();
  const auto it = std::find_if(tabla.begin(), tabla.end(),
                               [&](const Comando& c) { return c.nombre == nombre; });
  return it == tabla.end() ? nullptr : &*it;
}

std::string texto_estado_no_gestionado(std::string_view clave, std::string_view comando) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using "
      "this command",
      clave, comando);
}

std::expected<AppState*, std::string> extraer_estado(const EntornoComandos& entorno,
                                                     std::string_view clave,
                                                     std::string_view comando) {
  if (AppState* estado = entorno.estado()) return estado;
  return std::unexpected(texto_estado_no_gestionado(clave, comando));
}

namespace {

// The first key the argument object gives twice, if any. Two values for one
// argument mean two things; taking either would act on what the caller may
// not have meant, as a repeated member of a record would.
const std::string* clave_repetida(const JsonValor& argumentos) {
  if (argumentos.tipo() != JsonValor::Tipo::Objeto) return nullptr;
  // A set, not pairs: an object of many keys costs a look-up per key.
  std::unordered_set<std::string_view> vistas;
  for (const MiembroJson& m : argumentos.miembros()) {
    if (!vistas.insert(m.clave).second) return &m.clave;
  }
  return nullptr;
}

}  // namespace

Respuesta ejecutar_comando(const Comando& fila, const EntornoComandos& entorno,
                           const JsonValor& argumentos) {
  Contexto contexto{nullptr, entorno, fila.nombre};
  if (!fila.clave_estado.empty()) {
    auto estado = extraer_estado(entorno, fila.clave_estado, fila.nombre);
    if (!estado) return rechazo_de_texto(estado.error());
    contexto.estado = *estado;
  }
  if (const std::string* repetida = clave_repetida(argumentos)) {
    return rechazo_de_argumento(*repetida, fila.nombre,
                                ErrorArgumento{false, error_campo_duplicado(*repetida)});
  }
  return fila.ejecutar(contexto, argumentos);
}

bool despachar(std::shared_ptr<const EntornoComandos> entorno, std::string_view nombre,
               JsonValor argumentos, Responder responder) {
  const Comando* fila = buscar_comando(nombre);
  if (fila == nullptr) return false;
  if (fila->ejecucion == Ejecucion::Principal) {
    responder(ejecutar_comando(*fila, *entorno, argumentos));
    return true;
  }
  // The task owns the call and answers it; nothing waits for it.
  const EntornoComandos& donde = *entorno;
  donde.lanzar([fila, entorno = std::move(entorno), argumentos = std::move(argumentos),
                responder = std::move(responder)]() mutable {
    Respuesta respuesta = ejecutar_comando(*fila, *entorno, argumentos);
    entorno.reset();
    responder(std::move(respuesta));
  });
  return true;
}

}  // namespace velmora
