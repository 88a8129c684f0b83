#pragma once
// Test helper: the HTTP client the tests point at servers on 127.0.0.1. It
// speaks plain http (the test server speaks no TLS, the program's own client
// only https) and never goes through a proxy of the environment, so a proxy
// set on the machine that runs the tests cannot take its requests elsewhere.
// The other options are the caller's (the roots it trusts, its limits).
//
// Thread safety: a plain function; the client it returns is shared as in the
// program.
#include <cstdlib>

#include "tasa_bcv/cliente_http.hpp"

namespace velmora::prueba {

// A client with `opciones` as given but for plain http allowed and the
// environment's proxy ignored. Options it cannot be built with are a fault of
// the test itself: it stops there.
inline ClienteHttp cliente_local(OpcionesClienteHttp opciones = {}) {
  opciones.permitir_http = true;
  opciones.proxy_del_entorno = false;
  auto cliente = ClienteHttp::construir(opciones);
  if (!cliente) std::abort();
  return *cliente;
}

}  // namespace velmora::prueba
