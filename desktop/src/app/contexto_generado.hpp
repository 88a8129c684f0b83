#pragma once
// `generated_context`: the program's compiled-in context: identity "Velmora"
// 1.0.0 "com.velmora.retail", its one window "main" (1280 x 850, at least
// 1024 x 700, page "demo/index.html", hardware acceleration off) and the page
// files it is given. Nothing is read from a file; no plugin permission is
// granted to the window.
//
// Thread safety: a free function over constants.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/archivos_embebidos.hpp"
#include "shell/contexto.hpp"

namespace velmora {

inline constexpr std::string_view kNombreProducto = "Velmora";
inline constexpr std::string_view kVersion = "1.0.0";
inline constexpr std::string_view kIdentificador = "com.velmora.retail";

// "1.0.0" as its three numbers; a text that is not three dot-separated
// decimal numbers is none.
[[nodiscard]] std::optional<VersionSemantica> leer_version(std::string_view texto);

// The window icon: 16 x 16 RGBA (1,024 bytes, not premultiplied), the
// program's one icon (the page's mark, ui/public/favicon.svg, which the menu
// and the icon theme show too) drawn at that size when the program is built
// (tools/dibujar_icono.cpp).
inline constexpr int kLadoIcono = 16;
[[nodiscard]] std::vector<std::uint8_t> icono_ventana();

[[nodiscard]] ContextoAplicacion generated_context(const TablaEmbebida& archivos);

// The page files packed into the program at build time.
const TablaEmbebida& archivos_pagina();

}  // namespace velmora
