/*
 * Checks the binary record format from both sides: exact bytes for what is written, values for
 * what is read back and whole failure texts for malformed input. Cases written through `escribir`
 * run first on a Medidor and then on an Escritor of the measured size, so they also check that
 * both agree. In the `hex` strings a pair of digits is one byte, single quotes hold raw
 * characters, and double quotes hold a text preceded by its length.
 */
#include "models/codificacion.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "hex_prueba.hpp"

namespace velmora {
namespace {

using prueba::hex;

// `f` must be generic, since Medidor and Escritor are unrelated types, and must write the same on
// both calls. Writing more the second time ends the process inside Escritor, so the count
// comparison catches only a second run that writes less.
template <class F>
Bytes escribir(F&& f) {
  Medidor m;
  f(m);
  Escritor e(m.total());
  f(e);
  EXPECT_EQ(e.escritos(), m.total());
  return std::move(e).terminar();
}

TEST(Codificacion, WritesEachKindByItsRule) {
  struct Caso {
    const char* que;
    Bytes escrito;  // through `escribir`, which also measures
    Bytes esperado;
  };
  // Integers go out low byte first, so 0x00FF becomes FF 00, and -2 is written as the unsigned
  // 2^64 - 2. An absent optional is one byte, while a present empty text takes nine, the tag and a
  // zero length, so the two stay distinct.
  const Caso casos[] = {
      {"text", escribir([](auto& s) { s.escribir_texto("config"); }),
       hex("06 00 00 00 00 00 00 00 'config'")},
      {"u16", escribir([](auto& s) { s.escribir_u16(0x00FF); }), hex("FF 00")},
      {"u32", escribir([](auto& s) { s.escribir_u32(0x01020304); }), hex("04 03 02 01")},
      {"i64 negative", escribir([](auto& s) { s.escribir_i64(-2); }),
       hex("FE FF FF FF FF FF FF FF")},
      {"bools", escribir([](auto& s) { s.escribir_bool(false), s.escribir_bool(true); }),
       hex("00 01")},
      {"absent optional", escribir([](auto& s) { s.escribir_texto_opcional(std::nullopt); }),
       hex("00")},
      {"present empty optional",
       escribir([](auto& s) { s.escribir_texto_opcional(std::string()); }),
       hex("01 00 00 00 00 00 00 00 00")},
      {"list of texts", escribir([](auto& s) {
         // The empty text still takes its eight length bytes, so the list measures 8 + 9 + 8 = 25
         // bytes.
         s.escribir_lista_textos({"a", ""});
       }),
       hex("02 00 00 00 00 00 00 00  01 00 00 00 00 00 00 00 'a'  00 00 00 00 00 00 00 00")},
      {"variant", escribir([](auto& s) { s.escribir_variante(1); }), hex("01 00 00 00")},
      {"fixed array", escribir([](auto& s) { s.escribir_fijo(hex("42 43 00")); }), hex("42 43 00")},
      {"sku", escribir([](auto& s) { s.escribir_sku(*Sku::nuevo("P1")); }),
       hex("02 00 00 00 00 00 00 00 'P1'")},
      {"decimal", escribir([](auto& s) { s.escribir_decimal(*Decimal::parsear("1.50")); }),
       hex("04 00 00 00 00 00 00 00 '1.50'")},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(c.escrito, c.esperado) << c.que;
  }
  // Eight length bytes, six letters and the u8 make 15: nothing is padded between fields.
  EXPECT_EQ(escribir([](auto& s) {
              s.escribir_texto("config");
              s.escribir_u8(7);
            }).size(),
            15u);
}

// The reads below must follow the writes one for one, because the bytes carry no names or types
// that would reveal a swapped pair.
TEST(Codificacion, ReadsBackWhatWasWritten) {
  const Bytes b = escribir([](auto& s) {
    s.escribir_u8(9);
    // 513 is 0x0201, so a reader that swapped the two bytes would return 258.
    s.escribir_u16(513);
    s.escribir_u32(70000);
    // Only a bit above the low 32 is set, so a value cut to 32 bits would come back as 0.
    s.escribir_u64(1ull << 40);
    s.escribir_i64(-5);
    s.escribir_bool(true);
    s.escribir_texto("\xC3\xB1u");
    s.escribir_texto_opcional(std::nullopt);
    // Written through the general form with its own lambda but read by leer_u32_opcional, which
    // shows that both use the same tag and value layout.
    s.escribir_opcional(std::optional<std::uint32_t>(6),
                        [](auto& o, std::uint32_t v) { o.escribir_u32(v); });
    s.escribir_lista_textos({"x", "yz"});
    s.escribir_variante(3);
    s.escribir_fijo(hex("AA BB"));
  });
  Lector l(b);
  EXPECT_EQ(*l.leer_u8(), 9);
  EXPECT_EQ(*l.leer_u16(), 513);
  EXPECT_EQ(*l.leer_u32(), 70000u);
  EXPECT_EQ(*l.leer_u64(), 1ull << 40);
  EXPECT_EQ(*l.leer_i64(), -5);
  EXPECT_EQ(*l.leer_bool(), true);
  EXPECT_EQ(*l.leer_texto(), "\xC3\xB1u");
  EXPECT_EQ(*l.leer_texto_opcional(), std::nullopt);
  EXPECT_EQ(*l.leer_u32_opcional(), 6u);
  EXPECT_EQ(*l.leer_lista_textos(), (std::vector<std::string>{"x", "yz"}));
  // Index 3 is the highest that four variants allow.
  EXPECT_EQ(*l.leer_variante(4), 3u);
  EXPECT_EQ((*l.leer_fijo<2>()), (std::array<std::uint8_t, 2>{0xAA, 0xBB}));
  // Nothing is left over, so the readers took exactly as many bytes as the writers produced.
  EXPECT_EQ(l.restantes(), 0u);
}

TEST(Codificacion, RefusesMalformedInputWithItsText) {
  struct Caso {
    const char* que;
    Bytes datos;
    std::function<Decodificado<int>(Lector&)> leer;
    std::string texto;
  };
  // The readers return different types; `ok` drops the value and keeps the error, so that one
  // table can hold them all.
  auto ok = [](auto r) -> Decodificado<int> {
    if (!r) return std::unexpected(r.error());
    return 0;
  };
  // Where a text is cut decides its failure: a length prefix that is itself incomplete gives the
  // end-of-file text, while a complete prefix of 5 with three bytes after it gives the empty I/O
  // description. UTF-8 positions count from the start of the text, so FF after 'ab' is index 2
  // although it is byte 10 of the data.
  const Caso casos[] = {
      {"integer cut", hex("01 02 03"), [&](Lector& l) { return ok(l.leer_u32()); },
       "io error: unexpected end of file"},
      {"bool missing", hex(""), [&](Lector& l) { return ok(l.leer_bool()); },
       "io error: unexpected end of file"},
      {"tag missing", hex(""), [&](Lector& l) { return ok(l.leer_texto_opcional()); },
       "io error: unexpected end of file"},
      {"count cut", hex("01 00 00"), [&](Lector& l) { return ok(l.leer_lista_textos()); },
       "io error: unexpected end of file"},
      {"text length cut", hex("05 00 00"), [&](Lector& l) { return ok(l.leer_texto()); },
       "io error: unexpected end of file"},
      {"text past the end", hex("05 00 00 00 00 00 00 00 'abc'"),
       [&](Lector& l) { return ok(l.leer_texto()); }, "io error: "},
      {"text not utf8", hex("04 00 00 00 00 00 00 00 'ab' FF 'c'"),
       [&](Lector& l) { return ok(l.leer_texto()); },
       "string is not valid utf8: invalid utf-8 sequence of 1 bytes from index 2"},
      {"text cut in a sequence", hex("02 00 00 00 00 00 00 00 'a' E2"),
       [&](Lector& l) { return ok(l.leer_texto()); },
       "string is not valid utf8: incomplete utf-8 byte sequence from index 1"},
      {"bool 2", hex("02"), [&](Lector& l) { return ok(l.leer_bool()); },
       "invalid u8 while decoding bool, expected 0 or 1, found 2"},
      {"tag 7", hex("07"), [&](Lector& l) { return ok(l.leer_texto_opcional()); },
       "tag for enum is not valid, found 7"},
      {"variant 2 of 2", hex("02 00 00 00"), [&](Lector& l) { return ok(l.leer_variante(2)); },
       "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {"variant 4 of 4", hex("04 00 00 00"), [&](Lector& l) { return ok(l.leer_variante(4)); },
       "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {"empty sku", hex("00 00 00 00 00 00 00 00"), [&](Lector& l) { return ok(l.leer_sku()); },
       "SKU invalido: longitud 1-32"},
      {"long sku",
       [] {
         // 0x21 is 33, one over the limit. The length is truthful, so the text itself reads well
         // and the refusal comes from Sku::nuevo.
         Bytes b = hex("21 00 00 00 00 00 00 00");
         b.resize(b.size() + 33, 'x');
         return b;
       }(),
       [&](Lector& l) { return ok(l.leer_sku()); }, "SKU invalido: longitud 1-32"},
      {"long nombre",
       [] {
         // 0x81 is 129, one past the longest Nombre.
         Bytes b = hex("81 00 00 00 00 00 00 00");
         b.resize(b.size() + 129, 'x');
         return b;
       }(),
       [&](Lector& l) { return ok(l.leer_nombre()); }, "Nombre invalido: longitud 1-128"},
      {"fixed array cut", hex("01 02"), [&](Lector& l) { return ok(l.leer_fijo<3>()); },
       "io error: unexpected end of file"},
  };
  for (const auto& c : casos) {
    Lector l(c.datos);
    auto r = c.leer(l);
    // Must stop the test here, since asking a successful result for its error is undefined.
    ASSERT_FALSE(r.has_value()) << c.que;
    EXPECT_EQ(r.error().texto, c.texto) << c.que;
  }
}

TEST(Codificacion, DecimalTextLengthIsMeasuredWithoutWriting) {
  // Zeros, signs, pure fractions and the largest magnitude are covered. The last one has 29 digits
  // at scale 28, so it measures a sign, one whole digit, the point and 28 more, 31 in all.
  for (const char* t : {"0", "0.00", "0.005", "12", "-3.5", "1.50", "-0.0001", "100",
                        "79228162514264337593543950335", "-7.9228162514264337593543950335"}) {
    const Decimal d = *Decimal::parsear(t);
    EXPECT_EQ(largo_texto_decimal(d), texto_decimal(d).size()) << t;
  }
}

TEST(Codificacion, DecimalFieldsReadPlainOrScientificText) {
  // Written as plain texts because escribir_decimal would not produce the exponent forms.
  const Bytes b = escribir([](auto& s) {
    s.escribir_texto("1.50");
    s.escribir_texto("1.5e3");
    s.escribir_texto("25E-3");
  });
  Lector l(b);
  EXPECT_EQ(texto_decimal(*l.leer_decimal()), "1.50");
  // Compared by value, not by text, so the scale chosen for 1.5e3 is left open.
  EXPECT_EQ(*l.leer_decimal(), *Decimal::parsear("1500"));
  EXPECT_EQ(texto_decimal(*l.leer_decimal_elemento()), "0.025");
}

// The same bad text "1,5" is quoted back when the decimal stands alone, but gives the parser's own
// description inside an optional.
TEST(Codificacion, DecimalFailureTextDependsOnWhereTheDecimalIs) {
  const Bytes solo = hex(R"("1,5")");
  Lector l1(solo);
  EXPECT_EQ(l1.leer_decimal().error().texto,
            "invalid value: string \"1,5\", expected a Decimal type representing a fixed-point "
            "number");
  const Bytes opcional = hex(R"(01 "1,5")");
  Lector l2(opcional);
  EXPECT_EQ(l2.leer_decimal_opcional().error().texto, "invalid decimal: unexpected character");
  // The first element reads well and the second is empty, so one bad element fails the whole list.
  const Bytes lista = hex(R"(0200000000000000 "1" "")");
  Lector l3(lista);
  EXPECT_EQ(l3.leer_lista_decimales().error().texto, "invalid decimal: empty text");
}

// A damaged count must fail before anything is reserved for it: with 2^40
// elements of a 32-byte string the reservation alone would be 32 TiB.
TEST(Codificacion, HugeListCountFailsAtOnceWithoutAllocating) {
  // The sixth byte of the count is 1, which makes 2^40, while only nine bytes follow it.
  const Bytes b = hex("00 00 00 00 00 01 00 00  01 00 00 00 00 00 00 00 'a'");
  Lector l(b);
  auto r = l.leer_lista_textos();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().texto, "io error: unexpected end of file");
}

TEST(Codificacion, HugeTextLengthFailsAtOnce) {
  // The length is 2^64 - 1. Added to position 8 it would wrap to 7 and seem to fit, so this case
  // guards the comparison with the remaining bytes.
  const Bytes b = hex("FF FF FF FF FF FF FF FF 'abc'");
  Lector l(b);
  auto r = l.leer_texto();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().texto, "io error: ");
}

}  // namespace
}  // namespace velmora
