/*
 * Checks the table packed at build time against the source files it was made from, then lookups
 * that must miss, altered entries that must not decode, and the MIME types. The source files are
 * read from disk at run time, so the tests depend on the source folder as well as on the embedded
 * table.
 */
#include "shell/archivos_embebidos.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velmora {

// Packed at build time from shell/testdata/archivos.
const TablaEmbebida& archivos_prueba_embebidos();

namespace {

// Without VELMORA_SOURCE_DIR the path starts at the working directory. A file that cannot be
// opened reads as an empty string, so a wrong folder shows up as a content mismatch.
std::string leer_fuente(const std::string& relativa) {
  const char* raiz = std::getenv("VELMORA_SOURCE_DIR");
  std::filesystem::path ruta = std::filesystem::path(raiz != nullptr ? raiz : ".") /
                               "desktop/src/shell/testdata/archivos" / relativa;
  std::ifstream f(ruta, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(ArchivosEmbebidos, CadaArchivoSeEncuentraPorSuRutaYSeDescomprimeIgual) {
  const TablaEmbebida& tabla = archivos_prueba_embebidos();
  // Three entries in all, so the loop below covers the whole table; a file added to the test data
  // must be added to both.
  ASSERT_EQ(tabla.archivos().size(), 3u);
  for (const char* ruta : {"/assets/app.css", "/assets/app.js", "/demo/index.html"}) {
    const ArchivoEmbebido* a = tabla.buscar(ruta);
    ASSERT_NE(a, nullptr) << ruta;
    auto bytes = descomprimir(*a);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    // The leading "/" is removed because joining an absolute path would discard the folder before
    // it.
    EXPECT_EQ(*bytes, leer_fuente(std::string(ruta).substr(1))) << ruta;
  }
  // Stored compressed: the script of repetitive lines shrinks.
  const ArchivoEmbebido* js = tabla.buscar("/assets/app.js");
  EXPECT_LT(js->longitud_comprimida, js->longitud / 2);
}

TEST(ArchivosEmbebidos, RutasQueNoEstanNoSeEncuentran) {
  const TablaEmbebida& tabla = archivos_prueba_embebidos();
  // Near misses of real entries: no leading slash, a shorter or longer path, a folder, another
  // case. "/zzz" sorts after every entry, so the search ends past the last one.
  for (const char* ruta : {"", "/", "demo/index.html", "/demo/index.htm", "/demo/index.html/",
                           "/assets", "/zzz", "/DEMO/index.html"}) {
    EXPECT_EQ(tabla.buscar(ruta), nullptr) << ruta;
  }
}

TEST(ArchivosEmbebidos, UnFlujoDanadoSeRechaza) {
  const ArchivoEmbebido* a = archivos_prueba_embebidos().buscar("/assets/app.js");
  ASSERT_NE(a, nullptr);
  std::vector<std::uint8_t> copia(a->comprimido, a->comprimido + a->longitud_comprimida);
  ArchivoEmbebido truncado = *a;
  // Half of the stream with the full length still recorded: the decoder runs out of input.
  truncado.longitud_comprimida = copia.size() / 2;
  truncado.comprimido = copia.data();
  EXPECT_FALSE(descomprimir(truncado).has_value());
  ArchivoEmbebido largo = *a;
  largo.longitud = a->longitud + 1;  // the stream gives fewer bytes than recorded
  EXPECT_FALSE(descomprimir(largo).has_value());
  ArchivoEmbebido corto = *a;
  // Here the output buffer is one byte too small, so the decoder itself fails; in the case before,
  // decoding succeeds and only the length comparison refuses it.
  corto.longitud = a->longitud - 1;  // more bytes than recorded
  EXPECT_FALSE(descomprimir(corto).has_value());
}

TEST(ArchivosEmbebidos, TipoMimePorExtension) {
  EXPECT_EQ(tipo_mime("/demo/index.html"), "text/html");
  EXPECT_EQ(tipo_mime("/assets/index-abc.js"), "text/javascript");
  EXPECT_EQ(tipo_mime("/assets/index.css"), "text/css");
  EXPECT_EQ(tipo_mime("/favicon.svg"), "image/svg+xml");
  EXPECT_EQ(tipo_mime("/vendor/fonts/inter.woff2"), "font/woff2");
  EXPECT_EQ(tipo_mime("/LICENSE"), "application/octet-stream");
}

}  // namespace
}  // namespace velmora
