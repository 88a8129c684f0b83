#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "db/ledger.hpp"
#include "db/restauracion.hpp"
#include "models/reloj.hpp"
#include "respaldo_prueba.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

TEST(LedgerRespaldo, EmptyStoreExports646Bytes) {
  RelojFijo reloj(1'700'000'000);
  prueba::AlmacenTemporal almacen;
  const fs::path p = almacen.carpeta() / "vacio.backup";
  auto meta = almacen.ledger().escribir_backup(p.string());
  ASSERT_TRUE(meta.has_value()) << texto_db_error(meta.error());
  EXPECT_EQ(fs::file_size(p), 646u);
  EXPECT_EQ(meta->total_registros, 0u);
  EXPECT_EQ(meta->timestamp_unix, 1'700'000'000);
}

TEST(LedgerRespaldo, RoundTripReproducesEveryTreeAndTheSameBytes) {
  RelojFijo reloj(1'700'000'000);
  prueba::AlmacenTemporal origen;
  prueba::poblar(origen);
  const prueba::Volcado esperado = origen.volcar_todo();
  const fs::path p = origen.carpeta() / "copia.backup";
  auto meta = origen.ledger().escribir_backup(p.string());
  ASSERT_TRUE(meta.has_value()) << texto_db_error(meta.error());
  EXPECT_EQ(meta->total_registros, 10u);

  // The target holds other records, in trees the backup fills and in trees
  // it leaves empty: after the restore only the backup's records remain.
  prueba::AlmacenTemporal destino;
  prueba::poblar(destino, "-viejo");
  destino.poner(Arbol::Anulaciones, "a", "b");
  auto r = destino.ledger().restaurar_backup(p.string());
  ASSERT_TRUE(r.has_value()) << texto_db_error(r.error());
  EXPECT_EQ(*r, *meta);
  EXPECT_EQ(destino.volcar_todo(), esperado);
  // The previous trees' file is gone once the restore succeeded.
  EXPECT_FALSE(fs::exists(ruta_previa_restauracion(destino.carpeta())));

  // Durable: the flush made it survive a reopen.
  destino.reabrir();
  EXPECT_EQ(destino.volcar_todo(), esperado);
  const fs::path otra = destino.carpeta() / "otra.backup";
  ASSERT_TRUE(destino.ledger().escribir_backup(otra.string()).has_value());
  EXPECT_EQ(prueba::leer_archivo(otra), prueba::leer_archivo(p));
}

TEST(LedgerRespaldo, ExportSpanningManyWriteBuffersReadsBackVerified) {
  // Over 4 MiB: several write buffers, each hashed while the next fills.
  prueba::AlmacenTemporal almacen;
  prueba::poblar(almacen);
  for (int i = 0; i < 45; ++i) {
    almacen.poner(Arbol::Sesiones, "grande-" + std::to_string(100 + i),
                  std::string(100'000 + i, static_cast<char>('a' + i % 26)));
  }
  const prueba::Volcado esperado = almacen.volcar_todo();
  const fs::path p = almacen.carpeta() / "grande.backup";
  auto meta = almacen.ledger().escribir_backup(p.string());
  ASSERT_TRUE(meta.has_value()) << texto_db_error(meta.error());
  EXPECT_GT(fs::file_size(p), 4u << 20);
  auto contenido = leer_archivo_respaldo(p.string());
  ASSERT_TRUE(contenido.has_value()) << texto_db_error(contenido.error());
  EXPECT_EQ(contenido->metadata, *meta);
  EXPECT_EQ(meta->total_registros, 10u + 45u);

  prueba::AlmacenTemporal destino;
  ASSERT_TRUE(destino.ledger().restaurar_backup(p.string()).has_value());
  EXPECT_EQ(destino.volcar_todo(), esperado);
}

// Ignores SIGXFSZ and caps the size of files this process writes, for the
// life of the object.
class LimiteArchivo {
 public:
  explicit LimiteArchivo(rlim_t bytes) {
    anterior_senal_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &anterior_);
    rlimit nuevo = anterior_;
    nuevo.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &nuevo);
  }
  ~LimiteArchivo() {
    ::setrlimit(RLIMIT_FSIZE, &anterior_);
    ::signal(SIGXFSZ, anterior_senal_);
  }

 private:
  rlimit anterior_{};
  sighandler_t anterior_senal_;
};

TEST(LedgerRespaldo, FailedExportLeavesThePreviousFileAtTheTarget) {
  prueba::AlmacenTemporal almacen;
  const fs::path p = almacen.carpeta() / "respaldo.backup";
  ASSERT_TRUE(almacen.ledger().escribir_backup(p.string()).has_value());
  const Bytes previo = prueba::leer_archivo(p);
  prueba::poblar(almacen);  // now more than one 8 KiB buffer to write
  ASSERT_TRUE(almacen.ledger().flush().has_value());

  std::expected<BackupMetadata, DbError> r;
  {
    LimiteArchivo limite(4096);
    r = almacen.ledger().escribir_backup(p.string());
  }
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().es<DbError::Io>()) << texto_db_error(r.error());
  EXPECT_EQ(prueba::leer_archivo(p), previo);
  std::size_t archivos_respaldo = 0;
  for (const auto& e : fs::directory_iterator(almacen.carpeta())) {
    if (e.path().filename().string().starts_with("respaldo.backup")) ++archivos_respaldo;
  }
  EXPECT_EQ(archivos_respaldo, 1u);  // no temporary file left beside it
}

}  // namespace
}  // namespace velmora
