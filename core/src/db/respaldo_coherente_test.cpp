#include "db/respaldo_coherente.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "almacen_prueba.hpp"
#include "producto_prueba.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A write that lands while the export walks the trees fails the attempt and
// leaves the target as it was, wherever the write falls (a tree already
// written, the one being walked, one still to come); with no write, the file
// is the store.
TEST(RespaldoCoherente, AWriteDuringTheWalkFailsTheAttemptAndLeavesTheTarget) {
  const Arbol casos[] = {Arbol::TasasBcv, Arbol::Productos, Arbol::Ventas, Arbol::Sesiones};
  for (const Arbol escrito : casos) {
    prueba::AlmacenTemporal almacen;
    almacen.guardar(prueba::producto("A-1", "5"));
    const std::string ruta = almacen.carpeta().native() + "_copia.backup";
    const kovra::Db db = almacen.ledger().db();
    bool hecho = false;
    const auto escribir = [&](std::string_view arbol) {
      if (hecho || arbol != nombre_arbol(Arbol::Ventas)) return;
      hecho = true;
      auto t = db.open_tree(nombre_arbol(escrito));
      ASSERT_TRUE(t.has_value());
      ASSERT_TRUE(t->insert("k", "v").has_value());
    };
    const auto r = escribir_respaldo_coherente(db, ruta, escribir);
    ASSERT_FALSE(r.has_value()) << nombre_arbol(escrito);
    EXPECT_TRUE(es_respaldo_alcanzado(r.error())) << texto_db_error(r.error());
    EXPECT_FALSE(fs::exists(ruta));

    const auto otra = escribir_respaldo_coherente(db, ruta);
    ASSERT_TRUE(otra.has_value()) << texto_db_error(otra.error());
    EXPECT_EQ(otra->cuentas, *cuentas_de_escritura(db));
    EXPECT_EQ(otra->metadata.total_registros, 2u);
    EXPECT_TRUE(fs::exists(ruta));
    fs::remove(ruta);
  }
}

}  // namespace
}  // namespace velmora
