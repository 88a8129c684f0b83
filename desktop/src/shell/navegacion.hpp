#pragma once
// Where the page may go. The program's own origin is
// velmora://velmora.localhost (the embedded page files); the window stays on
// it. A navigation anywhere else is refused; a link the user follows to the
// web (http, https, mailto) opens in the user's own browser instead. Blob URLs
// made by the page itself (its downloads) and the empty frame documents
// (about:blank, about:srcdoc) stay in the window. Everything else, a file
// dropped on the window (file://) among it, is refused and leaves the page as
// it is.
//
// Thread safety: free functions without state.
#include <string_view>

namespace velmora {

inline constexpr std::string_view kEsquemaPagina = "velmora";
inline constexpr std::string_view kHostPagina = "velmora.localhost";
inline constexpr std::string_view kOrigenPagina = "velmora://velmora.localhost";

// True when `uri` lies in the program's own origin: exactly that scheme and
// host, followed by a path, a query, a fragment or nothing.
[[nodiscard]] bool es_origen_propio(std::string_view uri);

enum class DecisionNavegacion {
  Permitir,   // load it in the window
  AbrirFuera,  // refuse it and open it in the user's browser
  Rechazar,
};

// `clic_usuario`: the navigation comes from the user's click on a link (not
// from a script on its own).
[[nodiscard]] DecisionNavegacion decidir_navegacion(std::string_view uri, bool clic_usuario);

}  // namespace velmora
