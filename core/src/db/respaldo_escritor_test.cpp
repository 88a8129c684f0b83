#include "db/respaldo_escritor.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "db/arboles.hpp"
#include "db/firmas.hpp"
#include "models/reloj.hpp"
#include "respaldo_prueba.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

Bytes leer_archivo(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void poner_u32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

class EscritorRespaldo : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("velmora_respaldo_escritor_" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  FuenteArbolRespaldo fuente() {
    return [this](std::string_view arbol) -> std::expected<std::vector<EntradaRespaldo>, DbError> {
      auto it = arboles_.find(std::string(arbol));
      if (it == arboles_.end()) return std::vector<EntradaRespaldo>{};
      return it->second;
    };
  }

  // The same entries walked in place, as the store's export hands them over.
  RecorridoArbolRespaldo recorrido() {
    return [this](std::string_view arbol,
                  const VisitaEntradaRespaldo& visita) -> std::expected<void, DbError> {
      auto it = arboles_.find(std::string(arbol));
      if (it == arboles_.end()) return {};
      for (const EntradaRespaldo& e : it->second) {
        if (auto r = visita(e.clave, e.valor); !r) return r;
      }
      return {};
    };
  }

  fs::path dir_;
  std::map<std::string, std::vector<EntradaRespaldo>> arboles_;
  RelojFijo reloj_{1'700'000'000};
};

TEST_F(EscritorRespaldo, EmptyStoreIs646ExactBytes) {
  const fs::path ruta = dir_ / "vacio.backup";
  auto meta = escribir_archivo_respaldo(ruta.string(), fuente());
  ASSERT_TRUE(meta.has_value());
  const Bytes archivo = leer_archivo(ruta);
  ASSERT_EQ(archivo.size(), 646u);

  // Rebuild the expected bytes field by field, and the checksum input beside.
  Bytes esperado, suma;
  poner_u32(esperado, 16);
  const Bytes header = codificar_backup_header({1, 1'700'000'000, 15});
  ASSERT_EQ(header.size(), 16u);
  esperado.insert(esperado.end(), header.begin(), header.end());
  suma = header;
  for (std::string_view n : kArboles) {
    poner_u32(esperado, static_cast<std::uint32_t>(n.size()));
    esperado.insert(esperado.end(), n.begin(), n.end());
    poner_u32(esperado, 0);
    suma.insert(suma.end(), n.begin(), n.end());
    poner_u32(suma, 0);
  }
  EXPECT_EQ(esperado.size(), 20u + 263u);
  const std::string checksum = hex_minusculas(digerir_sha256(suma));
  const BackupMetadata trailer{
      1, 1'700'000'000, std::vector<std::string>(kArboles.begin(), kArboles.end()), 0, checksum};
  const Bytes cola = codificar_backup_metadata(trailer);
  EXPECT_EQ(cola.size(), 363u);
  esperado.insert(esperado.end(), cola.begin(), cola.end());
  EXPECT_EQ(archivo, esperado);
  EXPECT_EQ(*meta, trailer);
}

TEST_F(EscritorRespaldo, EntriesFramedInOrderAndCounted) {
  arboles_["productos"] = {{{'a'}, {1, 2}}, {{'b', 'c'}, {}}};
  arboles_["redondeos"] = {{{9}, {8, 7, 6}}};
  const fs::path ruta = dir_ / "datos.backup";
  auto meta = escribir_archivo_respaldo(ruta.string(), fuente());
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->total_registros, 3u);
  const Bytes archivo = leer_archivo(ruta);
  // Section "productos" follows "tasas_bcv" (4 + 9 + 4 bytes) after the 20 header bytes.
  const std::size_t inicio = 20 + 17;
  Bytes esperado;
  poner_u32(esperado, 9);
  esperado.insert(esperado.end(), {'p', 'r', 'o', 'd', 'u', 'c', 't', 'o', 's'});
  poner_u32(esperado, 2);
  poner_u32(esperado, 1);
  esperado.push_back('a');
  poner_u32(esperado, 2);
  esperado.insert(esperado.end(), {1, 2});
  poner_u32(esperado, 2);
  esperado.insert(esperado.end(), {'b', 'c'});
  poner_u32(esperado, 0);
  ASSERT_GE(archivo.size(), inicio + esperado.size());
  EXPECT_EQ(Bytes(archivo.begin() + inicio, archivo.begin() + inicio + esperado.size()), esperado);
  EXPECT_EQ(archivo.size(), 646u + (4 + 1 + 4 + 2) + (4 + 2 + 4 + 0) + (4 + 1 + 4 + 3));
}

// Entries of many sizes, some larger than the writer's buffers and most
// crossing their edges, in a tree that holds any bytes.
std::vector<EntradaRespaldo> entradas_de_muchos_tamanos() {
  std::vector<EntradaRespaldo> e;
  auto valor = [](std::size_t n, std::uint8_t semilla) {
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(semilla + i * 7 + (i >> 9));
    return v;
  };
  for (std::uint32_t i = 0; i < 3000; ++i) {
    const std::string clave = "k" + std::to_string(100000 + i);
    e.push_back({Bytes(clave.begin(), clave.end()), valor(1 + (i * 37) % 700, std::uint8_t(i))});
  }
  for (std::size_t n : {(std::size_t{1} << 20) - 3, (std::size_t{1} << 20) + 7, std::size_t{5} << 20}) {
    const std::string clave = "z" + std::to_string(n);
    e.push_back({Bytes(clave.begin(), clave.end()), valor(n, std::uint8_t(n))});
  }
  return e;
}

TEST_F(EscritorRespaldo, EntriesAcrossManyBuffersGiveTheDocumentedBytes) {
  arboles_["sesiones"] = entradas_de_muchos_tamanos();
  arboles_["redondeos"] = {{{9}, {8, 7, 6}}};
  const fs::path ruta = dir_ / "grande.backup";
  auto meta = escribir_archivo_respaldo(ruta.string(), fuente());
  ASSERT_TRUE(meta.has_value());

  // The same file composed field by field, its checksum taken in one piece.
  prueba::ArchivoPrueba esperado = prueba::ArchivoPrueba::vacio();
  for (const auto& [arbol, entradas] : arboles_) {
    for (const EntradaRespaldo& e : entradas) {
      esperado.seccion(arbol).entradas.emplace_back(e.clave, e.valor);
    }
  }
  const Bytes archivo = leer_archivo(ruta);
  EXPECT_TRUE(archivo == esperado.componer());
  EXPECT_EQ(meta->total_registros, 3004u);
}

// A file system as the export's writes see it: direct IO is a state of the
// descriptor, turned on and off through `poner_directo`, under which a write
// must start at a 4 KiB multiple in the file and in memory and be a 4 KiB
// multiple long (a real one refuses with EINVAL; this one records the
// breach). It may refuse direct IO outright, at the switch or at a write, or
// fail a write with another error. The bytes go to the real file, written
// through the page cache.
struct DiscoSimulado {
  enum class Negativa { ninguna, al_pedirla, al_escribir, en_la_tercera_directa };

  static inline std::atomic<Negativa> negativa{Negativa::ninguna};
  static inline std::atomic<int> error_directo{0};  // errno of every direct write from the second
  static inline std::atomic<int> error_al_quitar{0};  // errno of turning direct IO off
  static inline std::atomic<bool> directo{false};
  static inline std::atomic<int> directas{0};
  static inline std::atomic<std::uint64_t> bytes_directos{0};
  static inline std::atomic<std::uint64_t> bytes_cache{0};
  static inline std::atomic<bool> desalineada{false};
  static inline std::atomic<bool> directa_tras_cache{false};

  static void reiniciar(Negativa n) {
    negativa = n;
    error_directo = 0;
    error_al_quitar = 0;
    directo = false;
    directas = 0;
    bytes_directos = 0;
    bytes_cache = 0;
    desalineada = false;
    directa_tras_cache = false;
  }

  static int poner_directo(int, bool activar) {
    if (activar && negativa == Negativa::al_pedirla) return EINVAL;
    if (!activar && error_al_quitar != 0) return error_al_quitar;
    directo = activar;
    return 0;
  }

  static ssize_t escribir(int fd, const void* datos, std::size_t largo) {
    if (directo) {
      const int numero = ++directas;
      if (negativa == Negativa::al_escribir ||
          (negativa == Negativa::en_la_tercera_directa && numero >= 3)) {
        errno = EINVAL;
        return -1;
      }
      if (numero >= 2 && error_directo != 0) {
        errno = error_directo;
        return -1;
      }
      const off_t donde = ::lseek(fd, 0, SEEK_CUR);
      if (donde % 4096 != 0 || reinterpret_cast<std::uintptr_t>(datos) % 4096 != 0 ||
          largo % 4096 != 0) {
        desalineada = true;
      }
      if (bytes_cache > 0) directa_tras_cache = true;
    }
    const ssize_t n = ::write(fd, datos, largo);
    if (n > 0) (directo ? bytes_directos : bytes_cache) += static_cast<std::uint64_t>(n);
    return n;
  }

  static constexpr LlamadasArchivoRespaldo kLlamadas{poner_directo, escribir};
};

// The documented bytes, whatever the file system makes of direct IO: the
// whole 4 KiB blocks go direct while it takes them, and nothing is lost or
// repeated where it refuses, at the start or halfway.
TEST_F(EscritorRespaldo, DirectOrRefusedTheFileHoldsTheDocumentedBytes) {
  using N = DiscoSimulado::Negativa;
  struct Caso {
    const char* nombre;
    N negativa;
    bool grande;
  };
  const Caso casos[] = {
      {"takes direct IO, small file", N::ninguna, false},
      {"takes direct IO, many buffers", N::ninguna, true},
      {"refuses at the switch, small file", N::al_pedirla, false},
      {"refuses at the switch, many buffers", N::al_pedirla, true},
      {"refuses at the first write", N::al_escribir, true},
      {"refuses from the third write", N::en_la_tercera_directa, true},
  };
  const std::vector<EntradaRespaldo> muchas = entradas_de_muchos_tamanos();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    DiscoSimulado::reiniciar(c.negativa);
    arboles_.clear();
    if (c.grande) arboles_["sesiones"] = muchas;
    arboles_["redondeos"] = {{{9}, {8, 7, 6}}};
    prueba::ArchivoPrueba esperado = prueba::ArchivoPrueba::vacio();
    for (const auto& [arbol, entradas] : arboles_) {
      for (const EntradaRespaldo& e : entradas) {
        esperado.seccion(arbol).entradas.emplace_back(e.clave, e.valor);
      }
    }
    const Bytes bytes_esperados = esperado.componer();

    const fs::path ruta = dir_ / "simulado.backup";
    auto meta = escribir_archivo_respaldo(ruta.string(), recorrido(), DiscoSimulado::kLlamadas);
    ASSERT_TRUE(meta.has_value());
    const Bytes archivo = leer_archivo(ruta);
    EXPECT_TRUE(archivo == bytes_esperados);
    EXPECT_EQ(archivo.size(), bytes_esperados.size());
    EXPECT_FALSE(DiscoSimulado::desalineada);
    EXPECT_FALSE(DiscoSimulado::directa_tras_cache);
    EXPECT_EQ(DiscoSimulado::bytes_directos + DiscoSimulado::bytes_cache, archivo.size());
    const std::uint64_t bloques_enteros = archivo.size() / 4096 * 4096;
    switch (c.negativa) {
      case N::ninguna:
        EXPECT_EQ(DiscoSimulado::bytes_directos, bloques_enteros);
        break;
      case N::al_pedirla:
      case N::al_escribir:
        EXPECT_EQ(DiscoSimulado::bytes_directos, 0u);
        break;
      case N::en_la_tercera_directa:
        EXPECT_EQ(DiscoSimulado::bytes_directos, 2u << 20);
        break;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }
}

// A failure of a write, direct or not, or of leaving direct IO, ends the
// export with the system's text; the target keeps what it held and the
// temporary file goes.
TEST_F(EscritorRespaldo, FailedDirectWriteIsIoAndLeavesThePreviousTarget) {
  struct Caso {
    const char* nombre;
    int error_directo;
    int error_al_quitar;
  };
  const Caso casos[] = {
      {"no space on a direct write", ENOSPC, 0},
      {"device error on a direct write", EIO, 0},
      {"direct IO cannot be turned off for the last part", 0, EIO},
  };
  const fs::path ruta = dir_ / "previo.backup";
  ASSERT_TRUE(escribir_archivo_respaldo(ruta.string(), fuente()).has_value());
  const Bytes antes = leer_archivo(ruta);
  arboles_["sesiones"] = entradas_de_muchos_tamanos();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    DiscoSimulado::reiniciar(DiscoSimulado::Negativa::ninguna);
    DiscoSimulado::error_directo = c.error_directo;
    DiscoSimulado::error_al_quitar = c.error_al_quitar;
    auto r = escribir_archivo_respaldo(ruta.string(), recorrido(), DiscoSimulado::kLlamadas);
    ASSERT_FALSE(r.has_value());
    ASSERT_TRUE(r.error().es<DbError::Io>());
    const int esperado = c.error_directo != 0 ? c.error_directo : c.error_al_quitar;
    EXPECT_EQ(std::get<DbError::Io>(r.error().tipo).texto,
              std::error_code(esperado, std::system_category()).message());
    EXPECT_EQ(leer_archivo(ruta), antes);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }
}

TEST_F(EscritorRespaldo, SameStoreSameSecondGivesEqualFiles) {
  arboles_["ventas"] = {{{1}, {2}}};
  ASSERT_TRUE(escribir_archivo_respaldo((dir_ / "a.backup").string(), fuente()).has_value());
  ASSERT_TRUE(escribir_archivo_respaldo((dir_ / "b.backup").string(), fuente()).has_value());
  EXPECT_EQ(leer_archivo(dir_ / "a.backup"), leer_archivo(dir_ / "b.backup"));
}

TEST_F(EscritorRespaldo, FailedExportLeavesPreviousTargetAndNoTemporary) {
  const fs::path ruta = dir_ / "previo.backup";
  ASSERT_TRUE(escribir_archivo_respaldo(ruta.string(), fuente()).has_value());
  const Bytes antes = leer_archivo(ruta);
  auto fallida = [](std::string_view arbol) -> std::expected<std::vector<EntradaRespaldo>, DbError> {
    if (arbol == "lotes") return std::unexpected(DbError(DbError::Almacenamiento{"roto"}));
    return std::vector<EntradaRespaldo>{{{1}, {2}}};
  };
  auto r = escribir_archivo_respaldo(ruta.string(), fallida);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().es<DbError::Almacenamiento>());
  EXPECT_EQ(leer_archivo(ruta), antes);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(EscritorRespaldo, MissingFolderIsIo) {
  auto r = escribir_archivo_respaldo((dir_ / "no" / "x.backup").string(), fuente());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().es<DbError::Io>());
}

}  // namespace
}  // namespace velmora
