// The central bank portal's home page as it was really served: real captures,
// kept outside the project in ../shared/fixtures/portal-bcv/ beside the
// repository (its README says where each comes from), each served on
// 127.0.0.1 and read as a fetched page is read. Skipped, saying why, where
// that folder is absent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "archivos_prueba.hpp"
#include "cliente_local_prueba.hpp"
#include "servidor_http_prueba.hpp"
#include "tasa_bcv/cliente_http.hpp"
#include "tasa_bcv/portal_bcv.hpp"
#include "tasa_bcv/portal_forma.hpp"
#include "tasa_bcv/portal_texto.hpp"

namespace velmora {
namespace {

using prueba::ServidorHttpPrueba;

std::filesystem::path carpeta_capturas() {
  const char* fuente = std::getenv("VELMORA_SOURCE_DIR");
  const std::filesystem::path raiz = fuente != nullptr ? fuente : ".";
  return raiz / ".." / "shared" / "fixtures" / "portal-bcv";
}

TEST(PortalCapturasRealesConcurrent, EachPageGivesTheDollarValueItShows) {
  const std::filesystem::path carpeta = carpeta_capturas();
  if (!std::filesystem::is_directory(carpeta)) {
    GTEST_SKIP() << "no real captures of the portal at " << carpeta.string()
                 << " (../shared/fixtures beside the repository)";
  }
  struct Caso {
    const char* archivo;
    const char* usd;  // the USD box's value, as read
  };
  const Caso casos[] = {
      {"jorge10borges_bcv.html", "139.40160000"},
      {"video500_bcv.html", "298.14310000"},
      {"merchandev_bcv.html", "766.86030000"},  // Latin-1 bytes under a utf-8 meta
      {"andresdlm_bcv_prettier_extracto.html", "871.36890000"},
      {"horuzgiltech_bcv_page_reducida.html", "877.90230000"},
  };
  const ClienteHttp cliente = prueba::cliente_local();
  for (const Caso& c : casos) {
    const std::string pagina = prueba::leer_archivo(carpeta / c.archivo);
    ASSERT_FALSE(pagina.empty()) << c.archivo;
    // Far inside the shape limits, so the measure never refuses a real page.
    const FormaMarcado forma = medir_forma(utf8_con_reemplazo(pagina));
    EXPECT_TRUE(forma.dentro) << c.archivo;
    ServidorHttpPrueba portal({ServidorHttpPrueba::respuesta(
        "200 OK", pagina, "Content-Type: text/html; charset=utf-8\r\n")});
    auto valor = leer_tasa_portal(cliente, portal.direccion());
    ASSERT_TRUE(valor.has_value()) << c.archivo << ": " << valor.error();
    EXPECT_EQ(valor->texto(), c.usd) << c.archivo;
  }
}

}  // namespace
}  // namespace velmora
