/*
 * Checks the rate cache record as text and as a real file: the exact bytes written, the round
 * trip, and what the reader refuses with which message. The file tests share a fixture with a
 * temporary folder per test, while the text tests call `leer_cache_tasa_json` directly and need no
 * disk. The tables of cases print the input on failure, so the failing row can be found.
 */
#include "tasa_bcv/cache_tasa.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "decimal_prueba.hpp"
#include "models/fallo_interno.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using prueba::D;

// Gives each test a new folder in which the cache file does not exist yet. `escribir` puts raw
// bytes in the file, bypassing the writer, so that tests can prepare content the writer would not
// produce.
class ArchivoCacheTasa : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` replaces the six X in place, so it needs this writable string, which afterwards
    // holds the real folder name.
    std::string plantilla = fs::temp_directory_path() / "velmora_cache_tasa.XXXXXX";
    if (mkdtemp(plantilla.data()) == nullptr) fallo_interno("mkdtemp fallo");
    carpeta_ = plantilla;
    // Only the last component of the path is replaced, so the `velmora_db` folder need not exist.
    ruta_ = ruta_cache_tasa(carpeta_ / "velmora_db");
  }
  void TearDown() override {
    // With an error code `remove_all` reports a failed clean-up here instead of throwing out of
    // `TearDown`.
    std::error_code ec;
    fs::remove_all(carpeta_, ec);
  }
  void escribir(const std::string& contenido) {
    std::ofstream f(ruta_, std::ios::binary | std::ios::trunc);
    f << contenido;
  }
  // A file that cannot be opened gives an empty string, so a missing file shows up as a mismatch
  // in the comparison.
  std::string contenido() {
    std::ifstream f(ruta_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  fs::path carpeta_;
  fs::path ruta_;
};

TEST(RutaCacheTasa, BesideTheStoreFolder) {
  EXPECT_EQ(ruta_cache_tasa("/datos/com.velmora.retail/velmora_db"),
            fs::path("/datos/com.velmora.retail/tasa_bcv_cache.json"));
  EXPECT_EQ(ruta_cache_tasa("../velmora_db"), fs::path("../tasa_bcv_cache.json"));
}

TEST_F(ArchivoCacheTasa, ManualRateIsOneCompactObjectReplacingTheOldContent) {
  // The old content is longer than the record, so any of it left behind the new text would show in
  // the comparison.
  escribir(std::string(300, 'x'));
  ASSERT_TRUE(guardar_cache_tasa(ruta_, CacheTasa{D("36.5"), 1700000000, "MANUAL"}));
  EXPECT_EQ(contenido(), R"({"valor":"36.5","fecha_unix":1700000000,"fuente":"MANUAL"})");
}

TEST_F(ArchivoCacheTasa, ReadsBackWhatItWrote) {
  const CacheTasa casos[] = {
      {D("36.50800000"), 1700003600, "BCV"},  // the portal's eight places stay
      {D("0"), 0, "MANUAL"},
      {D("-1.5"), -86400, "fuente \"rara\" \xc3\xb1"},
  };
  for (const CacheTasa& c : casos) {
    ASSERT_TRUE(guardar_cache_tasa(ruta_, c));
    auto leido = leer_cache_tasa(ruta_);
    ASSERT_TRUE(leido.has_value()) << leido.error();
    EXPECT_EQ(*leido, c);
    // Comparing the texts also covers the scale: "36.50800000" coming back as "36.508" would fail
    // here.
    EXPECT_EQ(leido->valor.texto(), c.valor.texto());
  }
}

TEST_F(ArchivoCacheTasa, FileThatCannotBeWrittenIsAnError) {
  // The writer creates no folders, so opening the temporary file already fails.
  EXPECT_FALSE(guardar_cache_tasa(carpeta_ / "no_existe" / "tasa_bcv_cache.json",
                                  CacheTasa{D("1"), 1, "BCV"}));
}

TEST(LeerCacheTasaJson, UsableTexts) {
  struct Caso {
    const char* texto;
    const char* valor;  // its text, scale included
    std::int64_t fecha;
    const char* fuente;
  };
  // The rows also fix the edges of the number formats: `-0` is read as 0, "3.65e1" becomes 36.5,
  // and both ends of the signed 64-bit range are accepted. The lower-case "manual" comes back
  // unchanged, because the reader does not check the source.
  const Caso casos[] = {
      {R"({"valor":"36.5","fecha_unix":1700000000,"fuente":"BCV"})", "36.5", 1700000000, "BCV"},
      // Any order, another member skipped, the value as a JSON number read
      // from its literal (never through a double).
      {R"({"fuente":"MANUAL","otro":[1,{"a":null}],"fecha_unix":5,"valor":36.508})", "36.508", 5,
       "MANUAL"},
      {R"({"valor":0.1,"fecha_unix":-0,"fuente":""})", "0.1", 0, ""},
      {R"({"valor":"3.65e1","fecha_unix":-9223372036854775808,"fuente":"manual"})", "36.5",
       INT64_MIN, "manual"},
      {" \n{\"valor\":\"0\",\"fecha_unix\":9223372036854775807,\"fuente\":\"BCV\"}\r\n\t", "0",
       INT64_MAX, "BCV"},
  };
  for (const Caso& c : casos) {
    auto r = leer_cache_tasa_json(c.texto);
    ASSERT_TRUE(r.has_value()) << c.texto << ": " << r.error();
    EXPECT_EQ(r->valor.texto(), c.valor) << c.texto;
    EXPECT_EQ(r->fecha_unix, c.fecha) << c.texto;
    EXPECT_EQ(r->fuente, c.fuente) << c.texto;
  }
}

TEST(LeerCacheTasaJson, UnusableTextsSayWhy) {
  struct Caso {
    // A `std::string` and not a `const char*`, because one row carries a NUL byte in the middle,
    // where a C string would end.
    std::string texto;
    const char* error;  // a part of the refusal's text; empty: any refusal
  };
  // A repeated member is refused even when both values are equal, as with `fecha_unix`. `1e3` is
  // refused although its value is whole, and 9223372036854775808 is one above the signed 64-bit
  // maximum. UTF-8 is checked over the whole text before parsing, so a bad byte inside the skipped
  // member "otro" is refused too.
  const Caso casos[] = {
      {R"({"valor":"36.5","valor":"40","fecha_unix":1,"fuente":"BCV"})", "duplicate field `valor`"},
      {R"({"valor":"36.5","fecha_unix":1,"fecha_unix":1,"fuente":"BCV"})",
       "duplicate field `fecha_unix`"},
      {R"({"valor":"36.5","fecha_unix":1,"fuente":"BCV","fuente":"MANUAL"})",
       "duplicate field `fuente`"},
      {R"({"valor":"36.5","fecha_unix":1})", "missing field `fuente`"},
      {R"({"fecha_unix":1,"fuente":"BCV"})", "missing field `valor`"},
      {R"({"valor":"36.5","fuente":"BCV"})", "missing field `fecha_unix`"},
      {R"({"valor":"36.5","fecha_unix":1,"fuente":"BCV"}x)", ""},
      {R"({"valor":"36.5","fecha_unix":1,"fuente":"BCV"}{})", ""},
      {std::string(R"({"valor":"36.5","fecha_unix":1,"fuente":"BCV"})") + '\0' + "garbage",
       "unexpected NUL byte"},
      {R"(["36.5",1,"BCV"])", "expected struct CacheTasa"},
      {R"("36.5")", "expected struct CacheTasa"},
      {R"({"valor":true,"fecha_unix":1,"fuente":"BCV"})", "invalid type: boolean `true`"},
      {R"({"valor":null,"fecha_unix":1,"fuente":"BCV"})", "invalid type: null"},
      {R"({"valor":"abc","fecha_unix":1,"fuente":"BCV"})", "invalid value"},
      {R"({"valor":"1e400","fecha_unix":1,"fuente":"BCV"})", "invalid value"},
      {R"({"valor":"36.5","fecha_unix":1.5,"fuente":"BCV"})", "expected i64"},
      {R"({"valor":"36.5","fecha_unix":1e3,"fuente":"BCV"})", "expected i64"},
      {R"({"valor":"36.5","fecha_unix":"1","fuente":"BCV"})", "expected i64"},
      {R"({"valor":"36.5","fecha_unix":9223372036854775808,"fuente":"BCV"})", "expected i64"},
      {R"({"valor":"36.5","fecha_unix":1,"fuente":5})", "expected a string"},
      {"", ""},
      {R"({"valor":"36.5","fecha_)", ""},
      {"{\"valor\":\"36.5\",\"fecha_unix\":1,\"fuente\":\"B\xff\"}", "utf-8"},
      {"{\"otro\":\"\xc3\",\"valor\":\"36.5\",\"fecha_unix\":1,\"fuente\":\"BCV\"}", "utf-8"},
      // Nesting far deeper than any reader allows is refused, not followed.
      {"{\"otro\":" + std::string(100000, '[') + std::string(100000, ']') +
           ",\"valor\":\"1\",\"fecha_unix\":1,\"fuente\":\"BCV\"}",
       "recursion limit exceeded"},
  };
  for (const Caso& c : casos) {
    auto r = leer_cache_tasa_json(c.texto);
    // Cut to 80 characters because the nesting row is more than 200,000 bytes long.
    ASSERT_FALSE(r.has_value()) << c.texto.substr(0, 80);
    // Searching for an empty text succeeds at position 0, so rows without an expected message only
    // require a refusal.
    EXPECT_NE(r.error().find(c.error), std::string::npos)
        << c.texto.substr(0, 80) << " gave: " << r.error();
  }
}

TEST_F(ArchivoCacheTasa, UnusableFilesAreRefusedWithoutBlockingOrReadingWithoutEnd) {
  // Missing.
  EXPECT_FALSE(leer_cache_tasa(ruta_).has_value());
  // A folder in its place.
  fs::create_directory(ruta_);
  EXPECT_FALSE(leer_cache_tasa(ruta_).has_value());
  // The name must be free again, since `mkfifo` fails on an existing path.
  fs::remove(ruta_);
  // A pipe in its place: opening it for reading would wait for a writer.
  ASSERT_EQ(mkfifo(ruta_.c_str(), 0600), 0);
  // The reader looks at the file type before it opens anything; if it opened the pipe first, this
  // test would hang.
  EXPECT_FALSE(leer_cache_tasa(ruta_).has_value());
  // The pipe has to go before `escribir`, whose open for writing would wait for a reader.
  fs::remove(ruta_);
  // Larger than any cache file, even when the record inside is whole.
  const std::string registro = R"({"valor":"36.5","fecha_unix":1,"fuente":"BCV"})";
  // Padded with spaces to exactly 65536 bytes, the limit itself. White space after the object is
  // allowed, so the file is accepted; the next one, a byte longer, is refused.
  escribir(registro + std::string(kTamanoMaximoCacheTasa - registro.size(), ' '));
  EXPECT_TRUE(leer_cache_tasa(ruta_).has_value());
  escribir(registro + std::string(kTamanoMaximoCacheTasa - registro.size() + 1, ' '));
  auto r = leer_cache_tasa(ruta_);
  ASSERT_FALSE(r.has_value());
  // The padded text is valid JSON, so the message must show that the size was the reason.
  EXPECT_NE(r.error().find("supera"), std::string::npos) << r.error();
  // A file left half-written.
  escribir(R"({"valor":"36.5","fecha_unix":17)");
  EXPECT_FALSE(leer_cache_tasa(ruta_).has_value());
  // An empty file.
  escribir("");
  // Reading zero bytes sets the end-of-file and fail bits but not `bad`, so the refusal comes from
  // the JSON reader.
  EXPECT_FALSE(leer_cache_tasa(ruta_).has_value());
}

TEST(TasaDeCache, StartRateHasNoPreviousValue) {
  // The source keeps its lower case and the value its two decimal places: the conversion moves the
  // fields without normalising them.
  TasaActual t = tasa_de_cache(CacheTasa{D("36.50"), 1700000000, "manual"});
  EXPECT_EQ(t.fuente, "manual");
  EXPECT_EQ(t.valor.texto(), "36.50");
  EXPECT_EQ(t.fecha_unix, 1700000000);
  EXPECT_FALSE(t.anterior.has_value());
}

}  // namespace
}  // namespace velmora
