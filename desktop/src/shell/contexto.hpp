#pragma once
// `ContextoAplicacion`: everything fixed at build time that the shell is built
// with: the application's identity, its one window, the browser-engine
// settings and the page files. The program makes it once at start and the
// shell never changes it.
//
// Thread safety: a plain value; built on one thread and then handed over.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/archivos_embebidos.hpp"

namespace velmora {

struct VersionSemantica {
  std::uint64_t mayor = 0;
  std::uint64_t menor = 0;
  std::uint64_t parche = 0;

  friend bool operator==(const VersionSemantica&, const VersionSemantica&) = default;
};

struct ConfiguracionVentana {
  std::string etiqueta;  // how the program finds the window again
  std::string titulo;
  std::string pagina;  // path within the page files, without the leading "/"
  int ancho = 0;       // inner size, logical pixels
  int alto = 0;
  int ancho_minimo = 0;
  int alto_minimo = 0;
  bool redimensionable = true;
  bool decoraciones = true;
  bool visible = true;
  bool enfocada = true;
  bool maximizada = false;
  bool pantalla_completa = false;
  bool siempre_encima = false;
  bool navegacion_privada = false;  // false: the page's local storage persists
  bool javascript = true;
  bool atajos_zoom = false;
  bool herramientas_desarrollo = false;
  // Extra browser-engine arguments; "--disable-gpu" turns off hardware
  // acceleration.
  std::vector<std::string> argumentos_navegador;
};

struct ContextoAplicacion {
  std::string nombre_producto;
  VersionSemantica version;
  std::string identificador;
  std::vector<ConfiguracionVentana> ventanas;
  // No plugin commands are granted to any window: only the program's own
  // commands reach a handler.
  bool permisos_concedidos = false;
  // The windows' default icon: `lado_icono` x `lado_icono` pixels, 4 bytes
  // each (red, green, blue, alpha), rows top to bottom; empty for none.
  int lado_icono = 0;
  std::vector<std::uint8_t> icono_rgba;
  const TablaEmbebida* archivos = nullptr;
};

}  // namespace velmora
