#include "db/restauracion.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "respaldo_prueba.hpp"

namespace velmora {
namespace {

// The engine's steps, with the `falla_en`-th write step (emptying or
// inserting, counted from 1) or the first flush failing instead.
class ArbolesConFallo final : public ArbolesRestauracion {
 public:
  ArbolesConFallo(kovra::Db db, std::optional<int> falla_en, bool falla_flush = false,
                  bool falla_lectura = false)
      : motor_(std::move(db)),
        falla_en_(falla_en),
        falla_flush_(falla_flush),
        falla_lectura_(falla_lectura) {}

  std::expected<std::vector<EntradaRespaldo>, DbError> leer(std::string_view arbol) override {
    if (falla_lectura_ && arbol == "ventas") return std::unexpected(inyectado());
    return motor_.leer(arbol);
  }
  std::expected<void, DbError> vaciar(std::string_view arbol) override {
    if (contar()) return std::unexpected(inyectado());
    return motor_.vaciar(arbol);
  }
  std::expected<void, DbError> insertar(std::string_view arbol, const EntradaRespaldo& e) override {
    if (contar()) return std::unexpected(inyectado());
    return motor_.insertar(arbol, e);
  }
  std::expected<void, DbError> flush() override {
    if (falla_flush_) {
      falla_flush_ = false;
      return std::unexpected(inyectado());
    }
    return motor_.flush();
  }

  int escrituras() const { return escrituras_; }

 private:
  static DbError inyectado() { return DbError::Almacenamiento{"fallo inyectado"}; }
  bool contar() { return ++escrituras_ == falla_en_; }

  ArbolesMotor motor_;
  std::optional<int> falla_en_;
  bool falla_flush_;
  bool falla_lectura_;
  int escrituras_ = 0;
};

class RestauracionFallida : public ::testing::Test {
 protected:
  void SetUp() override {
    // The content comes from another store, so that every tree changes.
    prueba::AlmacenTemporal origen;
    prueba::poblar(origen, "-nuevo");
    const auto p = origen.carpeta() / "c.backup";
    ASSERT_TRUE(origen.ledger().escribir_backup(p.string()).has_value());
    contenido_ = *leer_archivo_respaldo(p.string());
    nuevo_ = origen.volcar_todo();
    prueba::poblar(almacen_);
    antes_ = almacen_.volcar_todo();
  }

  prueba::AlmacenTemporal almacen_;
  ContenidoRespaldo contenido_;
  prueba::Volcado antes_, nuevo_;
};

TEST_F(RestauracionFallida, EngineFailureMidwayPutsEveryTreeBack) {
  // Count the write steps of a whole replacement once, on a throwaway store.
  int total;
  {
    prueba::AlmacenTemporal otro;
    ArbolesConFallo sin_fallo(otro.ledger().db(), std::nullopt);
    ASSERT_TRUE(reemplazar_arboles(sin_fallo, contenido_).has_value());
    total = sin_fallo.escrituras();
  }
  ASSERT_GT(total, 20);  // 15 trees emptied and 10 entries inserted
  for (int n : {1, 2, 5, total / 2, total - 1, total}) {
    SCOPED_TRACE(n);
    ArbolesConFallo arboles(almacen_.ledger().db(), n);
    auto r = reemplazar_arboles(arboles, contenido_);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(texto_db_error(r.error()), "fallo del almacenamiento embebido: fallo inyectado");
    EXPECT_EQ(almacen_.volcar_todo(), antes_);
  }
}

TEST_F(RestauracionFallida, FailedFlushPutsEveryTreeBack) {
  ArbolesConFallo arboles(almacen_.ledger().db(), std::nullopt, /*falla_flush=*/true);
  auto r = reemplazar_arboles(arboles, contenido_);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().es<DbError::Almacenamiento>());
  EXPECT_EQ(almacen_.volcar_todo(), antes_);
}

TEST_F(RestauracionFallida, UnreadableCurrentTreeStopsBeforeAnyWrite) {
  ArbolesConFallo arboles(almacen_.ledger().db(), std::nullopt, false, /*falla_lectura=*/true);
  auto r = reemplazar_arboles(arboles, contenido_);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(arboles.escrituras(), 0);
  EXPECT_EQ(almacen_.volcar_todo(), antes_);
}

TEST_F(RestauracionFallida, WithoutFailureTheBackupReplacesTheStore) {
  ArbolesConFallo arboles(almacen_.ledger().db(), std::nullopt);
  ASSERT_TRUE(reemplazar_arboles(arboles, contenido_).has_value());
  EXPECT_EQ(almacen_.volcar_todo(), nuevo_);
}

}  // namespace
}  // namespace velmora
