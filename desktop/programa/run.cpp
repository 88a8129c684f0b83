/*
 * Collects the handler, the set-up hook, the context and the invoke key in one `ConstructorShell`
 * and moves it into the shell. Control passes to the event loop for good, so a return from here
 * means that no shell was built.
 */
#include "run.hpp"

#include <cstdio>
#include <optional>
#include <utility>

#include "app/contexto_generado.hpp"
#include "app/senal_de_vida.hpp"
#include "app/setup_hook.hpp"
#include "app/despacho_comando.hpp"
#include "gtk/shell_gtk.hpp"
#include "models/fallo_interno.hpp"
#include "shell/clave_invocacion.hpp"
#include "shell/hilo.hpp"

namespace velmora {

void run(const OpcionesRun& opciones) {
  ConstructorShell partes;
  partes.automatizacion = opciones.automatizacion;
  partes.clave_invocacion = nueva_clave_invocacion();

  std::optional<ContextoAplicacion> contexto;
  if (!correr_en_hilo([&contexto] { contexto = generated_context(archivos_pagina()); },
                      8 * 1024 * 1024, "contexto")) {
    fallo_interno("unable to create thread with 8MiB stack");
  }
  // The thread filled this frame's `contexto` through a reference, so it can be emptied only after
  // `correr_en_hilo` has reported success.
  partes.contexto = std::move(*contexto);

  partes.gancho = setup_hook;
  // The end of each command counts as a heartbeat for the watchdog.
  partes.manejador = con_senal_de_vida(despachar_comando);

  auto shell = construir_shell(std::move(partes));
  if (!shell) {
    std::fprintf(stderr, "Error fatal: %s\n", shell.error().c_str());
    return;
  }
  ejecutar_shell(std::move(*shell));
}

}  // namespace velmora
