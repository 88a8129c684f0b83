#include "servicios/respaldos/respaldos.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "almacen_prueba.hpp"
#include "db/arboles.hpp"
#include "db/generacion_deudas.hpp"
#include "db/respaldo_listado.hpp"
#include "models/reloj.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/venta/textos_ventas.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using Volcado = std::vector<std::vector<std::pair<Bytes, Bytes>>>;

Bytes leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void escribir(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The services through the application state, over a real store.
class ServiciosRespaldo : public ::testing::Test {
 protected:
  // The copy goes into a folder of its own beside the store: the test lists
  // the copy's folder, which tests running at the same time must not write to.
  ServiciosRespaldo()
      : estado_{base_datos_del_programa(Ledger(almacen_.ledger())), nullptr},
        carpeta_copia_(almacen_.carpeta().native() + "_copias"),
        archivo_((carpeta_copia_ / "copia.backup").native()) {
    fs::create_directories(carpeta_copia_);
  }
  ~ServiciosRespaldo() override {
    std::error_code ec;
    fs::remove_all(carpeta_copia_, ec);
  }

  void poblar() {
    almacen_.guardar(prueba::producto("A-1", "5"));
    almacen_.guardar(prueba::producto("B-2", "0.250"));
    // A product in the older JSON form is still a valid stored product.
    almacen_.poner(Arbol::Productos, "J-3",
                   R"({"sku":"J-3","nombre":"Pan","precio_usd":"1.50","impuesto_pct":"16",)"
                   R"("stock":"10","capacidades":1})");
    ASSERT_TRUE(almacen_.ledger().guardar_operador({"op1", "Ana", true, 5}).has_value());
    ASSERT_TRUE(almacen_.ledger().guardar_metodo_pago({"Zelle", "USD"}).has_value());
    const Bytes categoria = codificar_categoria({"cat1", "Bebidas"});
    almacen_.poner(
        Arbol::Categorias, "cat1",
        std::string_view(reinterpret_cast<const char*>(categoria.data()), categoria.size()));
  }

  Volcado volcar() {
    Volcado v;
    for (std::size_t i = 0; i < kNumArboles; ++i)
      v.push_back(almacen_.volcar(static_cast<Arbol>(i)));
    return v;
  }

  prueba::AlmacenTemporal almacen_;
  AppState estado_;
  fs::path carpeta_copia_;
  std::string archivo_;
};

TEST_F(ServiciosRespaldo, ExportThenImportAnswersTheSameTrailer) {
  poblar();
  const Volcado antes = volcar();
  const auto exportado = exportar_backup(estado_, BackupRuta{archivo_});
  ASSERT_TRUE(exportado.has_value()) << exportado.error();
  EXPECT_EQ(exportado->version, 1u);
  EXPECT_EQ(exportado->total_registros, 6u);
  EXPECT_EQ(exportado->arboles.size(), kNumArboles);
  EXPECT_EQ(exportado->checksum_sha256.size(), 64u);
  // The answer is the trailer the file carries.
  const auto listado = listar_archivos_backup(fs::path(archivo_).parent_path().native());
  ASSERT_TRUE(listado.has_value());
  const auto en_carpeta = std::find_if(listado->begin(), listado->end(), [&](const auto& a) {
    return a.nombre == fs::path(archivo_).filename().native();
  });
  ASSERT_NE(en_carpeta, listado->end());
  EXPECT_EQ(en_carpeta->metadata, *exportado);

  // Changes after the export are undone by the restore.
  almacen_.guardar(prueba::producto("Z-9", "1"));
  ASSERT_TRUE(almacen_.ledger().guardar_metodo_pago({"Zelle", "BS"}).has_value());
  almacen_.poner(Arbol::Redondeos, "r1", "x");
  const std::uint64_t generacion = generacion_deudas();
  const auto importado = importar_backup(estado_, BackupRuta{archivo_});
  ASSERT_TRUE(importado.has_value()) << importado.error();
  EXPECT_EQ(*importado, *exportado);
  EXPECT_EQ(volcar(), antes);
  EXPECT_EQ(generacion_deudas(), generacion + 1);
  // And it lasts: the restore flushed.
  estado_.base_datos.reset();
  almacen_.reabrir();
  EXPECT_EQ(volcar(), antes);
}

TEST_F(ServiciosRespaldo, DamagedFileLeavesTheStoreAsItWas) {
  poblar();
  ASSERT_TRUE(exportar_backup(estado_, BackupRuta{archivo_}).has_value());
  // One byte of a stored value: the category's name.
  Bytes bytes = leer(archivo_);
  const std::string nombre = "Bebidas";
  auto donde = std::search(bytes.begin(), bytes.end(), nombre.begin(), nombre.end());
  ASSERT_NE(donde, bytes.end());
  donde[6] = 'z';
  escribir(archivo_, bytes);

  almacen_.guardar(prueba::producto("Z-9", "1"));
  const Volcado antes = volcar();
  const std::uint64_t generacion = generacion_deudas();
  const auto r = importar_backup(estado_, BackupRuta{archivo_});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            UIError("fallo de serializacion binaria: io error: Checksum de backup inválido",
                    "Fallo del almacenamiento local embebido (Kovra)"));
  EXPECT_EQ(volcar(), antes);
  EXPECT_EQ(generacion_deudas(), generacion + 1);
}

TEST_F(ServiciosRespaldo, MissingFileIsAnIoError) {
  poblar();
  const Volcado antes = volcar();
  const std::uint64_t generacion = generacion_deudas();
  const auto r = importar_backup(estado_, BackupRuta{archivo_ + ".no-existe"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message.rfind("error de E/S: ", 0), 0u) << r.error();
  EXPECT_NE(r.error().message.size(), std::string_view("error de E/S: ").size());
  EXPECT_EQ(r.error().diagnosis, kDiagnosticoAlmacenamiento);
  EXPECT_EQ(volcar(), antes);
  EXPECT_EQ(generacion_deudas(), generacion + 1);
}

TEST_F(ServiciosRespaldo, ExportIntoAMissingFolderIsAnIoError) {
  const auto r = exportar_backup(estado_, BackupRuta{archivo_ + ".d/no/existe.backup"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message.rfind("error de E/S: ", 0), 0u) << r.error();
  EXPECT_EQ(r.error().diagnosis, kDiagnosticoAlmacenamiento);
}

TEST_F(ServiciosRespaldo, EmptyStoreRoundTrips) {
  const auto exportado = exportar_backup(estado_, BackupRuta{archivo_});
  ASSERT_TRUE(exportado.has_value()) << exportado.error();
  EXPECT_EQ(exportado->total_registros, 0u);
  poblar();
  const auto importado = importar_backup(estado_, BackupRuta{archivo_});
  ASSERT_TRUE(importado.has_value()) << importado.error();
  EXPECT_EQ(*importado, *exportado);
  for (const auto& arbol : volcar()) EXPECT_TRUE(arbol.empty());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A restore that keeps what it replaces, over the same store and folder.
class RestauracionConservando : public ServiciosRespaldo {
 protected:
  std::expected<BackupMetadataDto, UIError> restaurar(const std::string& ruta,
                                                      const CondicionRestauracion& condicion) {
    std::lock_guard trabajo(trabajo_respaldos());
    return restaurar_conservando_sin_esperar(estado_, ruta, CopiaPrevia{copia_, {}}, condicion);
  }
  static std::expected<void, UIError> siempre(Ledger&) { return {}; }

  std::string copia_ = (carpeta_copia_ / "previa.backup").native();
};

TEST_F(RestauracionConservando, TheReplacedStoreIsInTheCopyToTheByte) {
  ASSERT_TRUE(exportar_backup(estado_, BackupRuta{archivo_}).has_value());
  const Volcado vacio = volcar();
  poblar();
  const Volcado poblado = volcar();

  const auto r = restaurar(archivo_, siempre);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(volcar(), vacio);
  ASSERT_TRUE(importar_backup(estado_, BackupRuta{copia_}).has_value());
  EXPECT_EQ(volcar(), poblado);
}

// Whatever refuses the restore leaves the store and the copy's folder as they
// were: a file refused before any copy, a copy that cannot be written, a
// check refused under the store mutex after the copy was written.
TEST_F(RestauracionConservando, ARefusedRestoreChangesNothingAndLeavesNoCopy) {
  ASSERT_TRUE(exportar_backup(estado_, BackupRuta{archivo_}).has_value());
  const std::string danado = (carpeta_copia_ / "danado.backup").native();
  Bytes bytes = leer(archivo_);
  bytes.back() ^= 1;
  escribir(danado, bytes);
  poblar();
  const Volcado antes = volcar();
  const UIError rehusado("cierre la jornada", "otra");
  struct Caso {
    std::string nombre;
    std::string ruta;
    std::string copia;
    CondicionRestauracion condicion;
    std::string mensaje;
  };
  const Caso casos[] = {
      {"archivo dañado", danado, copia_, siempre, "fallo de serializacion binaria"},
      {"copia imposible", archivo_, (carpeta_copia_ / "no" / "hay.backup").native(), siempre,
       std::string(kMensajeCopiaPrevia)},
      {"condición", archivo_, copia_,
       [&](Ledger&) -> std::expected<void, UIError> { return std::unexpected(rehusado); },
       rehusado.message},
  };
  const std::set<std::string> en_carpeta = {"copia.backup", "danado.backup"};
  for (const Caso& caso : casos) {
    std::lock_guard trabajo(trabajo_respaldos());
    const auto r =
        restaurar_conservando_sin_esperar(estado_, caso.ruta, CopiaPrevia{caso.copia, {}},
                                          caso.condicion);
    ASSERT_FALSE(r.has_value()) << caso.nombre;
    EXPECT_EQ(r.error().message.rfind(caso.mensaje, 0), 0u) << caso.nombre << ": " << r.error();
    EXPECT_EQ(volcar(), antes) << caso.nombre;
    std::set<std::string> nombres;
    for (const auto& e : fs::directory_iterator(carpeta_copia_)) {
      nombres.insert(e.path().filename().native());
    }
    EXPECT_EQ(nombres, en_carpeta) << caso.nombre;
  }
}

// The store mutex is free while a backup is written: a write made while the
// export is held on a tree goes through, and the export, meeting it, is made
// again and holds the store as it ended, whole.
TEST_F(ServiciosRespaldo, ABackupHeldMidwayLetsTheStoreBeWrittenAndEndsWhole) {
  RelojFijo reloj(1'700'000'000);
  poblar();
  std::mutex m;
  std::condition_variable cambio;
  bool detenido = false;
  bool seguir = false;
  int tandas = 0;
  const AvisoArbolRespaldo aviso = [&](std::string_view arbol) {
    if (arbol != nombre_arbol(Arbol::Productos)) return;
    std::unique_lock l(m);
    ++tandas;
    if (tandas > 1) return;
    detenido = true;
    cambio.notify_all();
    cambio.wait(l, [&] { return seguir; });
  };
  auto exportado = std::async(std::launch::async, [&] {
    return exportar_backup(estado_, BackupRuta{archivo_}, aviso);
  });
  {
    std::unique_lock l(m);
    cambio.wait(l, [&] { return detenido; });
  }
  // A deadlock here would be the store mutex held by the export; the bound
  // only keeps a broken build from hanging the run.
  auto escrito = std::async(std::launch::async, [&] {
    auto acceso = estado_.base_datos->bloquear();
    auto t = acceso->arbol(Arbol::Productos);
    const Producto nuevo = prueba::producto("N-1", "3");
    return t && t->insert(nuevo.sku.como_bytes(), codificar_producto(nuevo)).has_value();
  });
  const bool a_tiempo = escrito.wait_for(std::chrono::minutes(5)) == std::future_status::ready;
  {
    std::lock_guard l(m);
    seguir = true;
  }
  cambio.notify_all();
  ASSERT_TRUE(a_tiempo) << "the write waited for the backup";
  EXPECT_TRUE(escrito.get());
  const auto r = exportado.get();
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_GE(tandas, 2);

  // The file is the store with the write: a later export, same second, is it.
  const std::string otra = (carpeta_copia_ / "otra.backup").native();
  ASSERT_TRUE(exportar_backup(estado_, BackupRuta{otra}).has_value());
  EXPECT_EQ(leer(archivo_), leer(otra));
}

// A backup that found no room blames what is full: a backup folder on
// another disk than the store's is named as full and the store's notice is
// not given (the store keeps saving); on the store's own disk it is the
// store's full-disk notice, the folder named; any other failure is the
// store layer's as before.
TEST(ErrorEscribiendoRespaldo, TheRefusalNamesWhatIsFull) {
  const auto sin_espacio = [](int err) {
    return DbError(DbError::Io{std::error_code(err, std::system_category()).message()});
  };
  const fs::path almacen = fs::temp_directory_path() / "tienda";
  struct stat otro {}, propio {};
  ASSERT_EQ(::stat("/dev/shm", &otro), 0);
  ASSERT_EQ(::stat(fs::temp_directory_path().c_str(), &propio), 0);
  if (otro.st_dev == propio.st_dev) GTEST_SKIP() << "no folder on another file system";
  struct Caso {
    std::string nombre;
    DbError error;
    std::string carpeta;
    std::optional<fs::path> almacen;
    UIError esperado;
  };
  const std::string otra_lleno = fmt::format(
      "No queda espacio en la carpeta {} para el respaldo. La tienda sigue guardando con "
      "normalidad; libere espacio en esa carpeta o elija otra.",
      "/dev/shm");
  const std::vector<Caso> casos = {
      {"no space, another disk", sin_espacio(ENOSPC), "/dev/shm", almacen,
       UIError("carpeta de respaldos llena: /dev/shm", otra_lleno)},
      {"over quota, another disk", sin_espacio(EDQUOT), "/dev/shm", almacen,
       UIError("carpeta de respaldos llena: /dev/shm", otra_lleno)},
      {"no space, the store's disk", sin_espacio(ENOSPC), fs::temp_directory_path().native(),
       almacen,
       UIError("carpeta de respaldos llena: " + fs::temp_directory_path().native(),
               kDiagnosticoDiscoLleno)},
      {"no space, a store without a folder", sin_espacio(ENOSPC), "/dev/shm", std::nullopt,
       UIError("carpeta de respaldos llena: /dev/shm", otra_lleno)},
      {"another failure", sin_espacio(EIO), "/dev/shm", almacen,
       error_de_db(sin_espacio(EIO))},
  };
  for (const Caso& caso : casos) {
    EXPECT_EQ(error_escribiendo_respaldo(caso.error, caso.carpeta, caso.almacen), caso.esperado)
        << caso.nombre;
  }
}

}  // namespace
}  // namespace velmora
