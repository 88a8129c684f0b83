/*
 * Runs the two guards against a test store in each state they tell apart: nothing stored, an
 * unreadable record, a closed shift and a valid record. Each test creates its own EstadoAlmacen
 * and writes records straight into it before calling the guard again.
 */
#include "servicios/comun/precondiciones.hpp"

#include <gtest/gtest.h>

#include "db/arboles.hpp"
#include "base_prueba.hpp"
#include "models/config_negocio.hpp"
#include "models/jornada.hpp"

namespace velmora {
namespace {

// Only the identifier and the state vary between the shifts of these tests; the other members set
// here are fixed.
Jornada jornada(std::string id, std::string estado) {
  Jornada j;
  j.id = std::move(id);
  j.estado = std::move(estado);
  j.inicioUnix = 1700000000;
  j.operadorInicial = j.operadorActual = "ana";
  j.tasaInicio = Decimal::parsear("36.50").value();
  return j;
}

TEST(ExigirNegocioInicializado, RefusesAStoreWithoutConfigurationAndReturnsTheStoredOne) {
  prueba::EstadoAlmacen t;
  EXPECT_EQ(exigir_negocio_inicializado(t.estado).error(),
            UIError("negocio sin inicializar", "Ejecute el asistente inicial antes de operar"));

  const ConfigNegocio config{.nombre = *Nombre::nuevo("Bodega Ana"),
                             .rubros = 5,
                             .pin_dueno = "",
                             .privacidad_inventario = true};
  {
    // The configuration is encoded and inserted under kClaveConfig directly, so the guard has to
    // read and decode a stored record. The block destroys arbol before the guard is called.
    auto arbol = t.estado.base_datos->bloquear()->arbol(Arbol::Config);
    ASSERT_TRUE(arbol.has_value());
    const Bytes valor = codificar_config_negocio(config);
    const std::string_view texto(reinterpret_cast<const char*>(valor.data()), valor.size());
    ASSERT_TRUE(arbol->insert(kClaveConfig, texto).has_value());
  }
  auto leida = exigir_negocio_inicializado(t.estado);
  ASSERT_TRUE(leida.has_value());
  EXPECT_EQ(leida->nombre.como_texto(), "Bodega Ana");
  EXPECT_EQ(leida->rubros, 5);
  // The guard let the store mutex go: the store is usable at once.
  EXPECT_TRUE(t.estado.base_datos->bloquear()->cargar_config_negocio().has_value());
}

TEST(ExigirNegocioInicializado, AnUndecodableConfigurationIsAStoreError) {
  prueba::EstadoAlmacen t;
  {
    auto arbol = t.estado.base_datos->bloquear()->arbol(Arbol::Config);
    ASSERT_TRUE(arbol.has_value());
    // A single byte stands in for the whole encoded record, so the key exists but its content
    // cannot be decoded. The guard must report that as a storage failure, not as a business that
    // was never set up.
    ASSERT_TRUE(arbol->insert(kClaveConfig, std::string_view("\x01")).has_value());
  }
  auto r = exigir_negocio_inicializado(t.estado);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().diagnosis, "Fallo del almacenamiento local embebido (Kovra)");
}

TEST(ExigirTurnoAbierto, PassesOnlyWhileAShiftIsOpen) {
  prueba::EstadoAlmacen t;
  const UIError sin_turno(
      "sin turno abierto", "Abra un turno antes de cobrar, liquidar o registrar movimientos de caja");
  EXPECT_EQ(exigir_turno_abierto(t.estado).error(), sin_turno);

  // A stored shift is not enough: with only a closed one the answer is the same as with an empty
  // store.
  ASSERT_TRUE(t.estado.base_datos->bloquear()->guardar_jornada(jornada("j1", "cerrada")));
  EXPECT_EQ(exigir_turno_abierto(t.estado).error(), sin_turno);

  ASSERT_TRUE(t.estado.base_datos->bloquear()->guardar_jornada(jornada("j2", "abierta")));
  EXPECT_TRUE(exigir_turno_abierto(t.estado).has_value());
}

}  // namespace
}  // namespace velmora
