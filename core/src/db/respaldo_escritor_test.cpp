/*
 * Checks the backup writer by exporting small in-memory stores to real files and comparing the
 * bytes. The fixture keeps the trees in a map, fixes the clock and gives each test its own folder;
 * the map reaches the writer either as a source that returns whole lists or as a walk that visits
 * entries in place. Expected files are put together on the side, by hand or with a test composer,
 * so the writer's framing is not judged by itself. A simulated write call, steered by static
 * fields that are reset before each case, adds short, interrupted and failing writes.
 */
#include "db/respaldo_escritor.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// A file that cannot be opened reads as no bytes and raises no error, so the tests check the
// export's result before they trust a comparison.
Bytes leer_archivo(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Low byte first on any machine: 15 becomes 0F 00 00 00. It is separate from the writer's own
// encoding, so a wrong byte order there shows up as a difference.
void poner_u32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

class EscritorRespaldo : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own name is part of the folder's, so tests run side by side do not share one. The
    // same name can come back in a later run, hence the removal before the creation: the tests
    // that count the folder's files need it to start empty.
    dir_ = fs::temp_directory_path() /
           ("velmora_respaldo_escritor_" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A tree missing from `arboles_` counts as empty, not as an error, so a test fills only the
  // trees it is about and the writer still gets an answer for each of the fifteen. The lookup
  // happens at the call, through `this`: the function sees the map as it is then and must not
  // outlive the fixture.
  FuenteArbolRespaldo fuente() {
    return [this](std::string_view arbol) -> std::expected<std::vector<EntradaRespaldo>, DbError> {
      auto it = arboles_.find(std::string(arbol));
      if (it == arboles_.end()) return std::vector<EntradaRespaldo>{};
      return it->second;
    };
  }

  // The same entries walked in place, as the store's export hands them over.
  RecorridoArbolRespaldo recorrido() {
    // The writer's overload that accepts replacement write calls takes a walk, not a list source,
    // so the tests with a simulated disk go through this one.
    return [this](std::string_view arbol,
                  const VisitaEntradaRespaldo& visita) -> std::expected<void, DbError> {
      auto it = arboles_.find(std::string(arbol));
      if (it == arboles_.end()) return {};
      for (const EntradaRespaldo& e : it->second) {
        // The visitor's error has to stop the walk and come back unchanged: this is how a write
        // that failed while a buffer was handed over ends the export with the system's error.
        if (auto r = visita(e.clave, e.valor); !r) return r;
      }
      return {};
    };
  }

  fs::path dir_;
  std::map<std::string, std::vector<EntradaRespaldo>> arboles_;
  // The header and the trailer both carry the export's time, so the byte comparisons need a known
  // second.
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
  // `suma` differs from `esperado` only in what it leaves out: the length prefixes. The header
  // enters it without its leading 4 bytes, and each section as name and count without the name's
  // length.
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
  // Fifteen sections of two 4-byte fields make 120 bytes, and the names add 143, which gives 263.
  // With the 20 bytes before them and the 363 of the trailer, the file has 646.
  EXPECT_EQ(esperado.size(), 20u + 263u);
  const std::string checksum = hex_minusculas(digerir_sha256(suma));
  // The checksum comes from the bytes rebuilt above, not from `meta`, so the last two checks cover
  // both the trailer in the file and the metadata handed back to the caller.
  const BackupMetadata trailer{
      1, 1'700'000'000, std::vector<std::string>(kArboles.begin(), kArboles.end()), 0, checksum};
  const Bytes cola = codificar_backup_metadata(trailer);
  EXPECT_EQ(cola.size(), 363u);
  esperado.insert(esperado.end(), cola.begin(), cola.end());
  EXPECT_EQ(archivo, esperado);
  EXPECT_EQ(*meta, trailer);
}

TEST_F(EscritorRespaldo, EntriesFramedInOrderAndCounted) {
  // The second entry has an empty value, which must still appear in the file as a length of zero
  // with nothing after it.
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
  // Checked first because the slice below would run past the end of a shorter file.
  ASSERT_GE(archivo.size(), inicio + esperado.size());
  EXPECT_EQ(Bytes(archivo.begin() + inicio, archivo.begin() + inicio + esperado.size()), esperado);
  // The entries add 11, 10 and 12 bytes, so the file has 679. The section counts are already among
  // the 646 bytes, and the trailer keeps its size when its total goes from 0 to 3.
  EXPECT_EQ(archivo.size(), 646u + (4 + 1 + 4 + 2) + (4 + 2 + 4 + 0) + (4 + 1 + 4 + 3));
}

// Entries of many sizes, some larger than the writer's buffers and most
// crossing their edges, in a tree that holds any bytes.
std::vector<EntradaRespaldo> entradas_de_muchos_tamanos() {
  std::vector<EntradaRespaldo> e;
  auto valor = [](std::size_t n, std::uint8_t semilla) {
    Bytes v(n);
    // `i * 7` alone would repeat every 256 bytes; the shifted term moves the pattern by one every
    // 512, so neighbouring stretches of a long value differ and a misplaced piece is easier to
    // catch.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(semilla + i * 7 + (i >> 9));
    return v;
  };
  // Keys run from k100000 to k102999, all of one width, so text order is numeric order and the
  // list is ascending as the writer's sources promise. Value sizes go from 1 to 700 bytes.
  for (std::uint32_t i = 0; i < 3000; ++i) {
    const std::string clave = "k" + std::to_string(100000 + i);
    e.push_back({Bytes(clave.begin(), clave.end()), valor(1 + (i * 37) % 700, std::uint8_t(i))});
  }
  // Three bytes under the writer's 1 MiB buffer, seven over it, and five whole buffers. The z puts
  // these keys after the k ones, and their seven digits keep them in order.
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
  // 3000 small entries, the 3 large ones and the one in "redondeos".
  EXPECT_EQ(meta->total_registros, 3004u);
}

// A file system as the export's writes see it: a write may take fewer bytes
// than it was given or be interrupted before it took any, and from a given
// write on it may fail with an error. The bytes go to the real file.
struct DiscoSimulado {
  // Static because the writer takes a plain function pointer, which carries no state; atomic
  // because the writes run on the writer's worker thread while the test sets these fields on its
  // own.
  static inline std::atomic<std::size_t> pedazo{0};  // most bytes a write takes; 0: all
  static inline std::atomic<int> interrumpida{0};    // this write is interrupted (EINTR)
  static inline std::atomic<int> falla_desde{0};     // this write and later ones fail
  static inline std::atomic<int> error{0};           // with this errno
  static inline std::atomic<int> escrituras{0};

  static void reiniciar() {
    pedazo = 0;
    interrumpida = 0;
    falla_desde = 0;
    error = 0;
    escrituras = 0;
  }

  static ssize_t escribir(int fd, const void* datos, std::size_t largo) {
    // Numbers start at 1, so an `interrumpida` of 0 never matches. An interrupted call uses up its
    // number: with 1, the first call fails with EINTR and the retry is number 2.
    const int numero = ++escrituras;
    if (numero == interrumpida) {
      errno = EINTR;
      return -1;
    }
    if (falla_desde != 0 && numero >= falla_desde) {
      errno = error;
      return -1;
    }
    // Taking fewer bytes is a success, as with write(2); the writer has to come back for the rest.
    if (pedazo != 0) largo = std::min<std::size_t>(largo, pedazo);
    return ::write(fd, datos, largo);
  }

  static constexpr LlamadasArchivoRespaldo kLlamadas{escribir};
};

// Each tree is walked once, and its count, written before its entries, is
// set after the walk wherever it falls: in the buffer being filled, in a
// buffer already written, or across two buffers. The file is the one
// composed field by field, with whole or short writes.
TEST_F(EscritorRespaldo, OneWalkPerTreeGivesTheDocumentedBytesWhereverTheCountFalls) {
  auto bytes = [](std::size_t n, std::uint8_t semilla) {
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(semilla + i * 13);
    return v;
  };
  // "tasas_bcv" (the first section) with one entry of key 1 byte and value
  // v bytes puts the count of "productos" at 20 + 17 + 9 + v + 13 = 59 + v.
  const std::size_t a_caballo = (std::size_t{1} << 20) - 2 - 59;
  // 70,000 is 0x011170, stored as 70 11 01 00, so three of the count's four zero placeholder bytes
  // must change. The keys are the index with its high byte first, which keeps them ascending, and
  // every fifth value is empty.
  std::vector<EntradaRespaldo> muchas_pequenas;  // 70,000: a count of three bytes
  for (std::uint32_t i = 0; i < 70'000; ++i) {
    muchas_pequenas.push_back({Bytes{std::uint8_t(i >> 24), std::uint8_t(i >> 16),
                                     std::uint8_t(i >> 8), std::uint8_t(i)},
                               i % 5 == 0 ? Bytes{} : Bytes{std::uint8_t(i)}});
  }
  struct Caso {
    const char* nombre;
    std::map<std::string, std::vector<EntradaRespaldo>> arboles;
  };
  const Caso casos[] = {
      {"counts in the buffer being filled", {{"ventas", {{{1}, {2}}, {{3}, {}}}}, {"lotes", {}}}},
      {"empty keys and values", {{"config", {{{}, {}}, {{0}, {}}}}}},
      {"a count in a buffer already written", {{"ventas", entradas_de_muchos_tamanos()}}},
      {"a count across two buffers",
       {{"tasas_bcv", {{{7}, bytes(a_caballo, 3)}}}, {"productos", muchas_pequenas}}},
  };
  for (const Caso& c : casos) {
    // 4097 does not divide a 1 MiB buffer: a full one takes 255 such writes and a last one of 3841
    // bytes.
    for (std::size_t pedazo : {std::size_t{0}, std::size_t{4097}}) {
      SCOPED_TRACE(fmt::format("{}, writes of at most {} bytes", c.nombre, pedazo));
      DiscoSimulado::reiniciar();
      DiscoSimulado::pedazo = pedazo;
      arboles_ = c.arboles;
      prueba::ArchivoPrueba esperado = prueba::ArchivoPrueba::vacio();
      std::uint64_t total = 0;
      for (const auto& [arbol, entradas] : arboles_) {
        for (const EntradaRespaldo& e : entradas) {
          esperado.seccion(arbol).entradas.emplace_back(e.clave, e.valor);
        }
        total += entradas.size();
      }
      std::map<std::string, int> recorridos;
      const RecorridoArbolRespaldo contado = [&](std::string_view arbol,
                                                 const VisitaEntradaRespaldo& visita) {
        ++recorridos[std::string(arbol)];
        return recorrido()(arbol, visita);
      };
      const fs::path ruta = dir_ / "una_pasada.backup";
      auto meta = escribir_archivo_respaldo(ruta.string(), contado, DiscoSimulado::kLlamadas);
      ASSERT_TRUE(meta.has_value());
      EXPECT_TRUE(leer_archivo(ruta) == esperado.componer());
      EXPECT_EQ(meta->total_registros, total);
      // Trees without entries are walked too, so all of them must appear here, each with a single
      // walk.
      ASSERT_EQ(recorridos.size(), kNumArboles);
      for (const auto& [arbol, veces] : recorridos) EXPECT_EQ(veces, 1) << arbol;
    }
  }
}

// The documented bytes, however the file system takes the writes: whole,
// in short pieces, or after an interruption.
TEST_F(EscritorRespaldo, ShortOrInterruptedWritesGiveTheDocumentedBytes) {
  struct Caso {
    const char* nombre;
    std::size_t pedazo;
    int interrumpida;
    bool grande;
  };
  // In the small file only the 363-byte trailer is longer than 100 bytes, since each section is
  // handed over by itself; it goes out in pieces of 100, 100, 100 and 63.
  const Caso casos[] = {
      {"whole writes, small file", 0, 0, false},
      {"whole writes, many buffers", 0, 0, true},
      {"short writes, small file", 100, 0, false},
      {"short writes, many buffers", 4097, 0, true},
      {"the first write interrupted", 0, 1, false},
      {"a later write interrupted", 0, 3, true},
  };
  const std::vector<EntradaRespaldo> muchas = entradas_de_muchos_tamanos();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    // The fields outlive a case and a test; a call count left over would shift which write is
    // interrupted.
    DiscoSimulado::reiniciar();
    DiscoSimulado::pedazo = c.pedazo;
    DiscoSimulado::interrumpida = c.interrumpida;
    arboles_.clear();
    if (c.grande) arboles_["sesiones"] = muchas;
    arboles_["redondeos"] = {{{9}, {8, 7, 6}}};
    prueba::ArchivoPrueba esperado = prueba::ArchivoPrueba::vacio();
    for (const auto& [arbol, entradas] : arboles_) {
      for (const EntradaRespaldo& e : entradas) {
        esperado.seccion(arbol).entradas.emplace_back(e.clave, e.valor);
      }
    }

    const fs::path ruta = dir_ / "simulado.backup";
    auto meta = escribir_archivo_respaldo(ruta.string(), recorrido(), DiscoSimulado::kLlamadas);
    ASSERT_TRUE(meta.has_value());
    EXPECT_TRUE(leer_archivo(ruta) == esperado.componer());
    // Only the target remains. Each case renames its file over the one before, so the number stays
    // at 1.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }
}

// A failed write ends the export with the system's text; the target keeps
// what it held and the temporary file goes.
TEST_F(EscritorRespaldo, FailedWriteIsIoAndLeavesThePreviousTarget) {
  struct Caso {
    const char* nombre;
    int falla_desde;
    int error;
  };
  const Caso casos[] = {
      {"no space at the first write", 1, ENOSPC},
      {"device error at a later write", 3, EIO},
  };
  const fs::path ruta = dir_ / "previo.backup";
  // The earlier target is an export of the empty store, made before the large tree is added, so
  // any byte of the failed exports in it would show.
  ASSERT_TRUE(escribir_archivo_respaldo(ruta.string(), fuente()).has_value());
  const Bytes antes = leer_archivo(ruta);
  arboles_["sesiones"] = entradas_de_muchos_tamanos();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    DiscoSimulado::reiniciar();
    DiscoSimulado::falla_desde = c.falla_desde;
    DiscoSimulado::error = c.error;
    auto r = escribir_archivo_respaldo(ruta.string(), recorrido(), DiscoSimulado::kLlamadas);
    ASSERT_FALSE(r.has_value());
    ASSERT_TRUE(r.error().es<DbError::Io>());
    // The text must be the system's own for the injected error number, which shows that the number
    // survived the way from the worker thread to the caller.
    EXPECT_EQ(std::get<DbError::Io>(r.error().tipo).texto,
              std::error_code(c.error, std::system_category()).message());
    EXPECT_EQ(leer_archivo(ruta), antes);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }
}

// Nothing in the file may depend on its path or on the run: with the clock fixed, two exports
// under different names must match byte for byte.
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
    // "tasas_bcv" and "productos" come before "lotes", so sections have already gone to the
    // temporary file when the source fails, and there is something to clean up.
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
  // Opening the temporary file fails because its folder does not exist. The writer tries another
  // name only when one is taken, so it returns at once, before asking the source for a tree.
  auto r = escribir_archivo_respaldo((dir_ / "no" / "x.backup").string(), fuente());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().es<DbError::Io>());
}

}  // namespace
}  // namespace velmora
