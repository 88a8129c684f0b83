/*
 * Checks the compiled-in context field by field, the icon by sampling a few pixels, and the
 * version parser with good and malformed texts. The context is built over an empty file table, so
 * no packed page is needed.
 */
#include "app/contexto_generado.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(ContextoGenerado, VentanaPrincipalEIdentidad) {
  // Named, not a temporary, because the context points to it and the test compares that address
  // below.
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

// The window's copy of the icon is the drawing, not premultiplied and in
// RGBA order: a rounded frame in the page's near-black around its blue, with
// the corners left transparent.
TEST(ContextoGenerado, WindowIconIsTheDrawingAtSixteenPixels) {
  const std::vector<std::uint8_t> rgba = icono_ventana();
  ASSERT_EQ(rgba.size(), 16u * 16u * 4u);
  // Rows lie one after another with four bytes a pixel: (3, 12) starts at byte (12 * 16 + 3) * 4 =
  // 780.
  const auto pixel = [&](int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 16 + x) * 4;
    return std::vector<int>{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  };
  // Each channel, alpha included, may differ by up to 12, so small differences in how edges are
  // drawn pass. A corner with alpha 12 still counts as transparent, one with 13 does not.
  const auto cerca = [](const std::vector<int>& visto, const std::vector<int>& esperado) {
    for (std::size_t i = 0; i < 4; ++i) {
      if (std::abs(visto[i] - esperado[i]) > 12) return false;
    }
    return true;
  };
  struct Caso {
    int x, y;
    std::vector<int> rgba;
  };
  const Caso casos[] = {
      {0, 0, {0, 0, 0, 0}},              // a rounded corner
      {15, 15, {0, 0, 0, 0}},
      {1, 8, {0x1E, 0x23, 0x2A, 0xFF}},  // the frame
      {3, 12, {0x25, 0x63, 0xEB, 0xFF}}, // the blue inside it
  };
  for (const Caso& c : casos) {
    EXPECT_TRUE(cerca(pixel(c.x, c.y), c.rgba))
        << c.x << "," << c.y << ": " << pixel(c.x, c.y)[0] << " " << pixel(c.x, c.y)[1] << " "
        << pixel(c.x, c.y)[2] << " " << pixel(c.x, c.y)[3];
  }
}

TEST(ContextoGenerado, LeerVersion) {
  EXPECT_EQ(leer_version("1.0.0"), (VersionSemantica{1, 0, 0}));
  EXPECT_EQ(leer_version("12.3.45"), (VersionSemantica{12, 3, 45}));
  // One text for each way to fail: nothing to read, too few parts, a fourth part left over, an
  // empty part, letters, a suffix after the last number, a leading blank.
  for (const char* malo : {"", "1.0", "1.0.0.0", "1..0", "a.b.c", "1.0.0-beta", " 1.0.0"}) {
    EXPECT_EQ(leer_version(malo), std::nullopt) << malo;
  }
}

}  // namespace
}  // namespace velmora
