#include "app/contexto_generado.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(ContextoGenerado, VentanaPrincipalEIdentidad) {
  const TablaEmbebida vacia({});
  const ContextoAplicacion c = generated_context(vacia);
  EXPECT_EQ(c.nombre_producto, "Velmora");
  EXPECT_EQ(c.version, (VersionSemantica{1, 0, 0}));
  EXPECT_EQ(c.identificador, "com.velmora.retail");
  EXPECT_FALSE(c.permisos_concedidos);
  EXPECT_EQ(c.archivos, &vacia);
  EXPECT_EQ(c.lado_icono, 16);
  EXPECT_EQ(c.icono_rgba.size(), 1024u);
  ASSERT_EQ(c.ventanas.size(), 1u);
  const ConfiguracionVentana& v = c.ventanas[0];
  EXPECT_EQ(v.etiqueta, "main");
  EXPECT_EQ(v.titulo, "Velmora");
  EXPECT_EQ(v.pagina, "demo/index.html");
  EXPECT_EQ(v.ancho, 1280);
  EXPECT_EQ(v.alto, 850);
  EXPECT_EQ(v.ancho_minimo, 1024);
  EXPECT_EQ(v.alto_minimo, 700);
  EXPECT_FALSE(v.navegacion_privada);
  EXPECT_EQ(v.argumentos_navegador, std::vector<std::string>{"--disable-gpu"});
}

TEST(ContextoGenerado, LeerVersion) {
  EXPECT_EQ(leer_version("1.0.0"), (VersionSemantica{1, 0, 0}));
  EXPECT_EQ(leer_version("12.3.45"), (VersionSemantica{12, 3, 45}));
  for (const char* malo : {"", "1.0", "1.0.0.0", "1..0", "a.b.c", "1.0.0-beta", " 1.0.0"}) {
    EXPECT_EQ(leer_version(malo), std::nullopt) << malo;
  }
}

}  // namespace
}  // namespace velmora
