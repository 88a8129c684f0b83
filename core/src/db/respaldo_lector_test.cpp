/*
 * Drives the backup reader with files composed in memory and checks that a damaged one is refused
 * with an exact text while the store keeps its contents. The hostile cases start from `base()`, a
 * sound file with one product, and change one aspect of it or build a few bytes by hand. File
 * tests go through the ledger's restore or `leer_archivo_respaldo`, memory tests through
 * `leer_respaldo`, and the two readers must agree. The fixture fills the store and takes a dump
 * before each test, so a test that changes the store itself has to take that dump again before
 * comparing.
 */
#include "db/respaldo_lector.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "models/reloj.hpp"
#include "respaldo_prueba.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using prueba::ArchivoPrueba;
using prueba::bytes;
using prueba::poner_u32;

// Refusals raised while decoding or verifying carry this prefix. A file that ends inside its
// framing gives `kTextoFin` instead, so the expected text also tells which stage refused the file.
std::string texto_serializacion(std::string_view texto) {
  return "fallo de serializacion binaria: io error: " + std::string(texto);
}
constexpr std::string_view kTextoFin = "error de E/S: unexpected end of file";

Bytes producto_codificado(std::string_view sku) {
  return codificar_producto(prueba::producto(sku, "1"));
}

// A sound file with one product, the base that each hostile case damages.
ArchivoPrueba base() {
  // Starts from a composed file with its 15 sections in place and the header count already
  // matching. Cases that add or remove a section must therefore change `cantidad_arboles` too.
  ArchivoPrueba a = ArchivoPrueba::vacio();
  a.seccion("productos").entradas.push_back({bytes("P1"), producto_codificado("P1")});
  return a;
}

// Replaces the u32 at `pos` of a composed file.
Bytes con_u32(Bytes archivo, std::size_t pos, std::uint32_t v) {
  // Low byte first, as the format stores its lengths: 0xFFFFFFF0 is written as F0 FF FF FF. The
  // file keeps its size, so `pos + 4` must not pass its end. The vector is taken by value, which
  // leaves the caller's copy as it was.
  for (int i = 0; i < 4; ++i) archivo[pos + i] = static_cast<std::uint8_t>(v >> (8 * i));
  return archivo;
}

// Offset of the first byte after the first section ("tasas_bcv", empty).
constexpr std::size_t kTrasTasas = 20 + 4 + 9 + 4;

class LectorRespaldo : public ::testing::Test {
 protected:
  // The dump must come after the filling, or each later comparison would see the filled store as a
  // change.
  void SetUp() override {
    prueba::poblar(almacen_);
    antes_ = almacen_.volcar_todo();
  }

  // The restore's path: read and verify, and only then replace.
  std::expected<BackupMetadata, DbError> restaurar(const fs::path& ruta) {
    return almacen_.ledger().restaurar_backup(ruta.string());
  }
  fs::path ruta(std::string_view nombre) { return almacen_.carpeta() / nombre; }

  prueba::AlmacenTemporal almacen_;
  prueba::Volcado antes_;
};

struct CasoHostil {
  std::string nombre;
  // A function and not the bytes, so that a file is built only when its turn comes, under the
  // trace that carries its name.
  std::function<Bytes()> archivo;
  std::string texto;  // the page's text of the refusal
};

TEST_F(LectorRespaldo, HostileFilesFailCleanlyAndLeaveTheStore) {
  Bytes trailer_enorme;
  poner_u32(trailer_enorme, 1);
  for (int i = 0; i < 8; ++i) trailer_enorme.push_back(0);                  // timestamp
  // The count is a 64-bit number, low byte first: byte 5 weighs 2^40 and 0x20 is 2^5, which gives
  // 2^45. A reader that reserved room for that many names before checking the bytes left would
  // fail here by exhausting memory.
  for (int i = 0; i < 8; ++i) trailer_enorme.push_back(i == 5 ? 0x20 : 0);  // 2^45 names
  const Bytes basura{0xde, 0xad, 0xbe};
  // The expected text is taken from the decoder itself, so this case checks that the reader passes
  // the record's error on unchanged and doesn't depend on its wording.
  const std::string texto_basura =
      "fallo de serializacion binaria: " + decodificar_producto(basura).error().texto;

  const std::vector<CasoHostil> casos = {
      {"empty file", [] { return Bytes{}; }, std::string(kTextoFin)},
      {"header length past the end", [] { return con_u32(base().componer(), 0, 0xFFFFFFFF); },
       std::string(kTextoFin)},
      {"header length below 16",
       [] {
         // Here the framing is whole: a length of 4 followed by 4 bytes. What runs out is the
         // header's own decoding, hence the serialization text and not `kTextoFin`.
         Bytes b;
         poner_u32(b, 4);
         poner_u32(b, 1);
         return b;
       },
       texto_serializacion("unexpected end of file")},
      {"section count past the end",
       [] {
         ArchivoPrueba a = base();
         a.cabecera.cantidad_arboles = 0xFFFFFFFF;
         return a.componer();
       },
       std::string(kTextoFin)},
      {"name length past the end", [] { return con_u32(base().componer(), 20, 0x7FFFFFFF); },
       std::string(kTextoFin)},
      {"entry count past the end",
       [] { return con_u32(base().componer(), 20 + 4 + 9, 0xFFFFFFFF); }, std::string(kTextoFin)},
      {"key length past the end",
       // First entry of "productos": after its name length, name and count.
       [] { return con_u32(base().componer(), kTrasTasas + 4 + 9 + 4, 0xFFFFFFF0); },
       std::string(kTextoFin)},
      {"value length past the end",
       [] { return con_u32(base().componer(), kTrasTasas + 4 + 9 + 4 + 4 + 2, 0xFFFFFFF0); },
       std::string(kTextoFin)},
      {"truncated in a value",
       [] {
         // The length is 37 + 4 + 9 + 4 + 4 + 2 + 4 + 3 = 67: the product's value begins at offset
         // 64, so only 3 of its bytes remain while its length prefix still announces all of them.
         Bytes b = base().componer();
         b.resize(kTrasTasas + 4 + 9 + 4 + 4 + 2 + 4 + 3);
         return b;
       },
       std::string(kTextoFin)},
      {"trailer of 2 MiB after the sections",
       [] {
         ArchivoPrueba a = base();
         a.cola = Bytes(2u << 20, 0);
         return a.componer();
       },
       texto_serializacion("Metadatos de backup demasiado largos")},
      {"trailer claiming 2^45 names",
       [&] {
         ArchivoPrueba a = base();
         a.trailer_crudo = trailer_enorme;
         return a.componer();
       },
       texto_serializacion(kTrailerIncompleto)},
      {"no trailer",
       [] {
         ArchivoPrueba a = base();
         // An empty trailer set by hand still replaces the composed one, so the file ends right
         // after its last section.
         a.trailer_crudo = Bytes{};
         return a.componer();
       },
       texto_serializacion(kTrailerIncompleto)},
      {"cut inside the trailer's checksum",
       [] {
         Bytes b = base().componer();
         b.resize(b.size() - 10);
         return b;
       },
       texto_serializacion(kTrailerIncompleto)},
      {"trailer whose tree name is not UTF-8",
       [] {
         ArchivoPrueba a = base();
         Bytes t;
         poner_u32(t, 1);
         for (int i = 0; i < 8; ++i) t.push_back(0);               // timestamp
         for (int i = 0; i < 8; ++i) t.push_back(i == 0 ? 1 : 0);  // one name
         for (int i = 0; i < 8; ++i) t.push_back(i == 0 ? 1 : 0);  // of one byte
         // 0xff can't appear in valid UTF-8. Decoding stops at this name, so the trailer needs
         // none of the fields that would follow.
         t.push_back(0xff);
         a.trailer_crudo = t;
         return a.componer();
       },
       texto_serializacion(std::string(kTrailerIlegible) +
                           ": string is not valid utf8: invalid utf-8 sequence of 1 bytes from "
                           "index 0")},
      {"header version 2",
       [] {
         ArchivoPrueba a = base();
         a.cabecera.version = 2;
         return a.componer();
       },
       texto_serializacion("Versión de backup no soportada: 2")},
      {"trailer version 2",
       [] {
         ArchivoPrueba a = base();
         a.ajustar_trailer = [](BackupMetadata& m) { m.version = 2; };
         return a.componer();
       },
       texto_serializacion("Versión de backup no soportada: 2")},
      {"duplicate section name",
       [] {
         // The last section was "redondeos", so this file both repeats one tree and lacks another.
         // The expected text fixes which of the two is reported.
         ArchivoPrueba a = base();
         a.secciones.back().nombre = bytes("productos");
         return a.componer();
       },
       texto_serializacion("Árbol repetido en el backup: productos")},
      {"unknown tree",
       [] {
         ArchivoPrueba a = base();
         a.secciones.push_back({bytes("extra"), {}});
         // Without the higher count the reader would stop after 15 sections and take the extra one
         // for the start of the trailer.
         a.cabecera.cantidad_arboles = 16;
         return a.componer();
       },
       texto_serializacion("Árbol desconocido en el backup: extra")},
      {"missing tree",
       [] {
         ArchivoPrueba a = base();
         a.secciones.pop_back();
         // Lowered along with the section, so that the refusal is about the absent tree and not
         // about trailer bytes read as a fifteenth section.
         a.cabecera.cantidad_arboles = 14;
         return a.componer();
       },
       texto_serializacion("Falta el árbol redondeos en el backup")},
      {"tree name not UTF-8",
       [] {
         ArchivoPrueba a = base();
         a.secciones.front().nombre = Bytes{'t', 0xff, 'x'};
         return a.componer();
       },
       "error de E/S: Nombre árbol inválido"},
      {"trailer count disagrees",
       [] {
         ArchivoPrueba a = base();
         a.ajustar_trailer = [](BackupMetadata& m) { m.total_registros = 7; };
         return a.componer();
       },
       texto_serializacion("Metadatos de backup no coinciden con sus secciones")},
      {"trailer tree list disagrees",
       [] {
         ArchivoPrueba a = base();
         // The same names in another order are refused: the trailer's list must follow the
         // sections one by one, not merely hold the same set.
         a.ajustar_trailer = [](BackupMetadata& m) { std::swap(m.arboles[0], m.arboles[1]); };
         return a.componer();
       },
       texto_serializacion("Metadatos de backup no coinciden con sus secciones")},
      {"checksum of another content",
       [] {
         ArchivoPrueba a = base();
         // Flipping the lowest bit gives a different character whatever the digit was, so the
         // checksum can't match by chance.
         a.ajustar_trailer = [](BackupMetadata& m) { m.checksum_sha256[0] ^= 1; };
         return a.componer();
       },
       texto_serializacion("Checksum de backup inválido")},
      {"record that does not decode",
       [&] {
         ArchivoPrueba a = base();
         a.seccion("productos").entradas.push_back({bytes("P2"), basura});
         return a.componer();
       },
       texto_basura},
  };
  // Each case is read twice, from disk through the restore and from memory, and must give the same
  // text both ways. The dump is compared inside the loop, so a file that altered the store is
  // reported under its own name.
  for (const CasoHostil& c : casos) {
    SCOPED_TRACE(c.nombre);
    const fs::path p = ruta("hostil.backup");
    const Bytes archivo = c.archivo();
    prueba::escribir_archivo(p, archivo);
    auto r = restaurar(p);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(texto_db_error(r.error()), c.texto);
    auto m = leer_respaldo(archivo);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(texto_db_error(m.error()), c.texto);
    EXPECT_EQ(almacen_.volcar_todo(), antes_);
  }
}

// Guards the table above: were the base refused, its cases would no longer show what their own
// damage does. It also confirms that "productos" is the second section, which the offsets built on
// `kTrasTasas` rely on.
TEST_F(LectorRespaldo, BaseOfTheHostileCasesIsSound) {
  auto r = leer_respaldo(base().componer());
  ASSERT_TRUE(r.has_value()) << texto_db_error(r.error());
  EXPECT_EQ(r->secciones.size(), 15u);
  EXPECT_EQ(r->secciones[1].entradas.size(), 1u);
  EXPECT_EQ(r->metadata.total_registros, 1u);
}

TEST_F(LectorRespaldo, NotRegularFilesRefusedWithoutWaiting) {
  const fs::path fifo = ruta("fifo.backup");
  // Nobody opens this FIFO for writing, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path carpeta = ruta("carpeta.backup");
  fs::create_directory(carpeta);
  for (const fs::path& p : {fifo, carpeta, fs::path("/dev/null")}) {
    SCOPED_TRACE(p.string());
    auto r = restaurar(p);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(texto_db_error(r.error()), "error de E/S: El backup no es un archivo regular");
  }
  auto r = restaurar(ruta("no_existe.backup"));
  ASSERT_FALSE(r.has_value());
  // For a missing file only the kind of error is checked, not its text.
  EXPECT_TRUE(r.error().es<DbError::Io>());
  EXPECT_EQ(almacen_.volcar_todo(), antes_);
}

TEST_F(LectorRespaldo, FlippedValueByteFailsWithChecksumTextAndLeavesStore) {
  RelojFijo reloj(1'700'000'000);
  const fs::path p = ruta("copia.backup");
  ASSERT_TRUE(almacen_.ledger().escribir_backup(p.string()).has_value());
  // Change the store after the export, so that a restore would be visible.
  almacen_.poner(Arbol::Sesiones, "despues", "x");
  antes_ = almacen_.volcar_todo();

  Bytes archivo = prueba::leer_archivo(p);
  // The last byte of the big product's value: inside "productos", far from
  // every length prefix, and still a decodable product once changed.
  const std::string nombre(20'000, 'x');
  const auto it = std::search(archivo.begin(), archivo.end(), nombre.begin(), nombre.end());
  // Guards the write that follows: without a match, `it + 100` would step past the end of the
  // vector. With one, it lands well inside a run of 20,000 equal letters.
  ASSERT_NE(it, archivo.end());
  *(it + 100) = 'y';
  prueba::escribir_archivo(p, archivo);

  auto r = restaurar(p);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().es<DbError::Serializacion>());
  EXPECT_EQ(texto_db_error(r.error()),
            "fallo de serializacion binaria: io error: Checksum de backup inválido");
  EXPECT_EQ(almacen_.volcar_todo(), antes_);
}

TEST_F(LectorRespaldo, EntriesAcrossManyReadBuffersComeBackWholeFromTheFile) {
  // Values larger than the reading buffers and entries across their edges,
  // in the tree that holds any bytes.
  ArchivoPrueba a = base();
  auto& sesiones = a.seccion("sesiones").entradas;
  for (std::uint32_t i = 0; i < 2000; ++i) {
    // Sizes go from 1 to 1500 bytes: entry 0 has 1 byte, and entry 29 has 1 + 1537 % 1500 = 38. As
    // 53 and 1500 share no factor, the first 1500 entries take every size once, 1,125,750 bytes in
    // all, so entries start at very uneven offsets.
    Bytes v(1 + (i * 53) % 1500);
    for (std::size_t j = 0; j < v.size(); ++j) v[j] = static_cast<std::uint8_t>(i + j);
    sesiones.push_back({bytes("s" + std::to_string(10000 + i)), v});
  }
  Bytes grande(std::size_t{5} << 20);
  // `j * 31` alone repeats every 256 bytes, so a piece misplaced by a multiple of that would
  // compare equal. The second term adds one every 4096 bytes and makes such a shift visible.
  for (std::size_t j = 0; j < grande.size(); ++j) grande[j] = static_cast<std::uint8_t>(j * 31 + (j >> 12));
  sesiones.push_back({bytes("t-grande"), grande});
  // A short entry after the 5 MiB one shows that reading resumes at the right byte once the large
  // value is done.
  sesiones.push_back({bytes("u-tras"), bytes("fin")});
  const Bytes archivo = a.componer();
  const fs::path p = ruta("grande.backup");
  prueba::escribir_archivo(p, archivo);

  auto r = leer_archivo_respaldo(p.string());
  ASSERT_TRUE(r.has_value()) << texto_db_error(r.error());
  auto m = leer_respaldo(archivo);
  ASSERT_TRUE(m.has_value()) << texto_db_error(m.error());
  EXPECT_TRUE(*r == *m);
  ASSERT_EQ(r->secciones.size(), 15u);
  for (const SeccionRespaldo& s : r->secciones) {
    // Looked up by name and compared with what was composed, because two readers that agree could
    // still share the same mistake.
    const auto& compuestas = a.seccion(s.nombre).entradas;
    ASSERT_EQ(s.entradas.size(), compuestas.size()) << s.nombre;
    for (std::size_t i = 0; i < compuestas.size(); ++i) {
      EXPECT_TRUE(s.entradas[i].clave == compuestas[i].first && s.entradas[i].valor == compuestas[i].second)
          << s.nombre << " " << i;
    }
  }

  // A byte changed deep inside the large value, or in a key past the first
  // buffers, is caught by the checksum taken beside the reading.
  const auto pos_grande = std::search(archivo.begin(), archivo.end(), grande.begin(), grande.begin() + 64);
  ASSERT_NE(pos_grande, archivo.end());
  const std::string clave = "s11900";
  const auto pos_clave = std::search(archivo.begin(), archivo.end(), clave.begin(), clave.end());
  ASSERT_NE(pos_clave, archivo.end());
  // The first position lies 4 MiB + 5 bytes into the 5 MiB value. The second is the "9" of
  // "s11900", which the flip below turns into "y". No length prefix changes, and this tree accepts
  // any bytes, so only the checksum can notice either change.
  for (std::size_t pos : {static_cast<std::size_t>(pos_grande - archivo.begin()) + (std::size_t{4} << 20) + 5,
                          static_cast<std::size_t>(pos_clave - archivo.begin()) + 3}) {
    SCOPED_TRACE(pos);
    Bytes cambiado = archivo;
    cambiado[pos] ^= 0x40;
    prueba::escribir_archivo(p, cambiado);
    auto c = leer_archivo_respaldo(p.string());
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(texto_db_error(c.error()), texto_serializacion("Checksum de backup inválido"));
  }
}

TEST_F(LectorRespaldo, HeaderLongerThan16IsAcceptedWithAllItsBytesChecksummed) {
  ArchivoPrueba a = base();
  a.relleno_header = {9, 9, 9, 9, 9};
  const Bytes archivo = a.componer();
  auto r = leer_respaldo(archivo);
  ASSERT_TRUE(r.has_value()) << texto_db_error(r.error());
  // The five extra bytes don't show in the decoded header, which equals the one composed without
  // them.
  EXPECT_EQ(r->cabecera, a.cabecera);

  // The extra bytes are part of the checksum input: changing one is refused.
  Bytes otro = archivo;
  // Offset 22 is the third extra byte: 4 for the length, 16 for the known header fields, then 2
  // more.
  otro[4 + 16 + 2] = 8;
  auto m = leer_respaldo(otro);
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(texto_db_error(m.error()), texto_serializacion("Checksum de backup inválido"));
}

TEST_F(LectorRespaldo, ProductInAnotherStoredFormNeedsItsReader) {
  ArchivoPrueba a = base();
  const Bytes json = bytes(R"({"sku":"J1"})");
  a.seccion("productos").entradas.push_back({bytes("J1"), json});
  const Bytes archivo = a.componer();
  EXPECT_FALSE(leer_respaldo(archivo).has_value());
  std::vector<Bytes> vistos;
  auto r = leer_respaldo(archivo, [&](std::span<const std::uint8_t> v) {
    // Copies the bytes, since the span is only a view of what the reader is holding at that
    // moment.
    vistos.emplace_back(v.begin(), v.end());
    return true;
  });
  ASSERT_TRUE(r.has_value()) << texto_db_error(r.error());
  EXPECT_EQ(vistos, std::vector<Bytes>{json});  // the binary product never reaches it
  // The other form is asked only for products.
  ArchivoPrueba b = base();
  b.seccion("ventas").entradas.push_back({bytes("V1"), json});
  EXPECT_FALSE(leer_respaldo(b.componer(), [](auto) { return true; }).has_value());
}

TEST_F(LectorRespaldo, SectionsInAnotherOrderAreRead) {
  ArchivoPrueba a = base();
  // Unlike the hostile case with a swapped trailer list, here the composed trailer follows the new
  // order, so sections and list still agree.
  std::swap(a.secciones[0], a.secciones[14]);
  auto r = leer_respaldo(a.componer());
  ASSERT_TRUE(r.has_value()) << texto_db_error(r.error());
  EXPECT_EQ(r->secciones[0].nombre, "redondeos");
  EXPECT_EQ(r->metadata.arboles[0], "redondeos");
}

}  // namespace
}  // namespace velmora
