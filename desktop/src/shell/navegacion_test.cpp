/*
 * Runs the navigation decision over a table of addresses, each with and without regard to the
 * user's click as the case needs. The rows cover the own origin, addresses that merely resemble
 * it, web links and schemes that must not replace the page.
 */
#include "shell/navegacion.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(Navegacion, DecidePorOrigenYPorClic) {
  using D = DecisionNavegacion;
  struct Caso {
    const char* uri;
    bool clic;
    D decision;
  };
  // The own origin appears with a path, a query, a fragment and nothing after the host, the four
  // endings accepted. The look-alikes continue with "." or "@", which makes the real host another
  // one. The same https address appears twice: a click opens it outside, a script's attempt is
  // refused. A click does not help file, data, javascript or ftp.
  const Caso casos[] = {
      {"velmora://velmora.localhost/demo/index.html", false, D::Permitir},
      {"velmora://velmora.localhost", false, D::Permitir},
      {"velmora://velmora.localhost?x=1", false, D::Permitir},
      {"velmora://velmora.localhost#guia", false, D::Permitir},
      {"blob:velmora://velmora.localhost/0b6c5a9e-1d2f", true, D::Permitir},
      {"about:blank", false, D::Permitir},
      {"about:srcdoc", false, D::Permitir},
      // Look-alikes of the own origin.
      {"velmora://velmora.localhost.example.com/", false, D::Rechazar},
      {"velmora://velmora.localhost@example.com/", false, D::Rechazar},
      {"velmora://otro.localhost/demo/index.html", false, D::Rechazar},
      {"blob:https://example.com/0b6c5a9e", true, D::Rechazar},
      // The web: the user's browser for a click, nothing for a script.
      {"https://www.bcv.org.ve/", true, D::AbrirFuera},
      {"http://example.com/", true, D::AbrirFuera},
      {"mailto:ventas@example.com", true, D::AbrirFuera},
      {"https://www.bcv.org.ve/", false, D::Rechazar},
      // A dropped file, data and other schemes never replace the page.
      {"file:///home/ana/respaldo.backup", true, D::Rechazar},
      {"file:///home/ana/respaldo.backup", false, D::Rechazar},
      {"data:text/html,<p>hola</p>", true, D::Rechazar},
      {"javascript:alert(1)", true, D::Rechazar},
      {"ftp://example.com/", true, D::Rechazar},
      {"", false, D::Rechazar},
  };
  for (const Caso& c : casos) {
    // The click flag is printed too, since some addresses occur twice and differ only in it.
    EXPECT_EQ(decidir_navegacion(c.uri, c.clic), c.decision) << c.uri << " clic=" << c.clic;
  }
}

}  // namespace
}  // namespace velmora
