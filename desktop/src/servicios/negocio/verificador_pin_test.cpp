/*
 * Checks the PIN verifier from both sides: strings it makes itself, and strings made directly by
 * libargon2 or altered by hand to break one rule at a time. Most cases use 64 KiB and one pass to
 * stay quick; the first runs the real parameters once. The altered strings start from one that
 * verifies with the same PIN, so a refusal comes from the alteration.
 */
#include "servicios/negocio/verificador_pin.hpp"

#include <argon2.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/aleatorio.hpp"

namespace velmora {
namespace {

// A verifier made by libargon2 itself with cheap parameters, so that the
// parsing and the comparison are tested without 64 MiB passes.
std::string phc_barato(std::string_view pin, std::uint32_t m = 64, std::uint32_t t = 1,
                       std::uint32_t p = 1, std::size_t sal = 16, std::size_t hash = 32) {
  // A fixed salt makes the result depend on the arguments alone.
  std::vector<std::uint8_t> bytes_sal(sal, 0x5A);
  std::string salida(argon2_encodedlen(t, m, p, static_cast<std::uint32_t>(sal),
                                       static_cast<std::uint32_t>(hash), Argon2_id),
                     '\0');
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns a
  // string.
  EXPECT_EQ(argon2id_hash_encoded(t, m, p, pin.data(), pin.size(), bytes_sal.data(), sal, hash,
                                  salida.data(), salida.size()),
            ARGON2_OK);
  // Drops the terminating NUL, which would otherwise count as part of the last field.
  salida.resize(salida.find('\0'));
  return salida;
}

// Replaces the cost field "m=..,t=..,p=.." of a PHC string.
std::string con_costos(const std::string& phc, const std::string& costos) {
  // The + 1 steps past the '$', so the separator stays in the kept prefix.
  const auto inicio = phc.find("$m=") + 1;
  const auto fin = phc.find('$', inicio);
  return phc.substr(0, inicio) + costos + phc.substr(fin);
}

// The length check rests on whole digits: 128 bits of salt need 22 digits of 6 bits, and 256 bits
// of hash need 43.
TEST(VerificadorPin, FormaActualConLosParametrosReales) {
  AleatorioFijo fuente(7);
  const std::string v = crear_verificador_pin("1234");
  // 16 bytes of salt and 32 of hash give 22 and 43 Base64 digits.
  ASSERT_EQ(v.rfind("$argon2id$v=19$m=65536,t=3,p=4$", 0), 0u) << v;
  const std::string resto = v.substr(std::string("$argon2id$v=19$m=65536,t=3,p=4$").size());
  const auto dolar = resto.find('$');
  ASSERT_NE(dolar, std::string::npos);
  EXPECT_EQ(dolar, 22u);
  EXPECT_EQ(resto.size() - dolar - 1, 43u);
  EXPECT_EQ(resto.find('='), std::string::npos);
  EXPECT_TRUE(verificar_pin("1234", v));
}

TEST(VerificadorPin, AceptaSuPinYRechazaOtro) {
  const ParametrosArgon2 barato{.memoria_kib = 64, .pasadas = 1, .carriles = 1};
  const std::string v = crear_verificador_pin("2468", barato);
  EXPECT_TRUE(verificar_pin("2468", v));
  EXPECT_FALSE(verificar_pin("2469", v));
  EXPECT_FALSE(verificar_pin("", v));
}

// No fixed random source is set here, so each call draws its own salt; both strings must still
// verify.
TEST(VerificadorPin, SalesDistintasParaElMismoPin) {
  const ParametrosArgon2 barato{.memoria_kib = 64, .pasadas = 1, .carriles = 1};
  const std::string a = crear_verificador_pin("0000", barato);
  const std::string b = crear_verificador_pin("0000", barato);
  EXPECT_NE(a, b);
  EXPECT_TRUE(verificar_pin("0000", a));
  EXPECT_TRUE(verificar_pin("0000", b));
}

TEST(VerificadorPin, LeeUnPhcDeLibargon2) {
  EXPECT_TRUE(verificar_pin("clave", phc_barato("clave")));
  // Salt and hash at their lower limits, 8 and 16 bytes; the next line takes both to the upper
  // limit of 64.
  EXPECT_TRUE(verificar_pin("clave", phc_barato("clave", 32, 2, 2, 8, 16)));
  EXPECT_TRUE(verificar_pin("clave", phc_barato("clave", 64, 1, 1, 64, 64)));
  EXPECT_FALSE(verificar_pin("Clave", phc_barato("clave")));
}

TEST(VerificadorPin, RechazaParametrosFueraDeLimitesSinCalcular) {
  const std::string base = phc_barato("1234");
  // Every one of these would be accepted by libargon2; the over-large ones
  // would take gigabytes or minutes if they reached it.
  for (const char* costos :
       {"m=262145,t=1,p=1", "m=4194304,t=3,p=4", "m=4294967295,t=1,p=1", "m=64,t=0,p=1",
        "m=64,t=11,p=1", "m=64,t=4294967295,p=1", "m=64,t=1,p=0", "m=256,t=1,p=17", "t=1,m=64,p=1",
        "m=64,t=1", "m=64,t=1,p=1,x=2", "m=064,t=1,p=1", "m=+64,t=1,p=1", "m=64,t=1,p=1 ",
        "m=,t=1,p=1"}) {
    EXPECT_FALSE(verificar_pin("1234", con_costos(base, costos))) << costos;
  }
}

TEST(VerificadorPin, RechazaSalYHashFueraDeLimites) {
  // libargon2 makes no salt below 8 bytes: put one of 7 ("A" x 10) in place.
  std::string sal_corta = phc_barato("1234");
  // Finds the salt between the last two '$'. Ten digits carry 60 bits, which decode to 7 bytes
  // with 4 zero bits left over, so the text is valid Base64 and fails on length alone.
  const auto inicio = sal_corta.rfind('$', sal_corta.rfind('$') - 1) + 1;
  sal_corta.replace(inicio, sal_corta.rfind('$') - inicio, "AAAAAAAAAA");
  EXPECT_FALSE(verificar_pin("1234", sal_corta));
  // One byte past each limit: a 65-byte salt, then hashes of 15 and 65 bytes.
  EXPECT_FALSE(verificar_pin("1234", phc_barato("1234", 64, 1, 1, 65, 32)));
  EXPECT_FALSE(verificar_pin("1234", phc_barato("1234", 64, 1, 1, 16, 15)));
  EXPECT_FALSE(verificar_pin("1234", phc_barato("1234", 64, 1, 1, 16, 65)));
}

TEST(VerificadorPin, RechazaPhcMalFormado) {
  const std::string bueno = phc_barato("1234");
  ASSERT_TRUE(verificar_pin("1234", bueno));
  std::string argon2i = bueno;
  argon2i.replace(1, 8, "argon2i");
  std::string v16 = bueno;
  v16.replace(v16.find("v=19"), 4, "v=16");
  std::string sin_version = bueno;
  // Erases five characters, "v=19" and its '$', so the costs stand where the version is expected.
  sin_version.erase(sin_version.find("v=19"), 5);
  // The tail cases cover padding, an empty and a filled sixth field, a hash one digit short, no
  // hash at all, and a character outside the alphabet.
  const std::vector<std::string> malos = {argon2i,
                                          v16,
                                          sin_version,
                                          bueno + "=",
                                          bueno + "$",
                                          bueno.substr(0, bueno.size() - 1),
                                          bueno.substr(0, bueno.rfind('$')),
                                          bueno + "$AAAA",
                                          "$",
                                          "$argon2id",
                                          bueno.substr(0, bueno.size() - 2) + "!A"};
  for (const std::string& malo : malos) {
    EXPECT_FALSE(verificar_pin("1234", malo)) << malo;
  }
}

TEST(VerificadorPin, FormaAnteriorSha256Hex) {
  // SHA-256 of "1234".
  const std::string hex = "03ac674216f3e15c761ee1a5e255f067953623c8b388b4459e13f978d7c846f4";
  EXPECT_EQ(sha256_hex("1234"), hex);
  EXPECT_TRUE(verificar_pin("1234", hex));
  EXPECT_FALSE(verificar_pin("1235", hex));
  // The same digest in upper case is not the stored form, nor is one a digit shorter or longer.
  std::string mayusculas = hex;
  for (char& c : mayusculas) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(verificar_pin("1234", mayusculas));
  EXPECT_FALSE(verificar_pin("1234", hex.substr(0, 63)));
  EXPECT_FALSE(verificar_pin("1234", hex + "0"));
}

TEST(VerificadorPin, GuardadoVacioNoCoincideNunca) {
  EXPECT_FALSE(verificar_pin("", ""));
  EXPECT_FALSE(verificar_pin("1234", ""));
  // A PIN stored as plain text matches neither form, even when it equals the typed one.
  EXPECT_FALSE(verificar_pin("1234", "1234"));
}

TEST(VerificadorPin, QuePinSePuedeFijarYCualSePuedeComprobar) {
  struct Caso {
    std::string pin;
    bool valido;
    bool comprobable;
  };
  // The explicit length 7 keeps the NUL in the string. The six Arabic-Indic digits take 12 bytes
  // in UTF-8, within both length limits, so the character test refuses them; the full-width ones
  // take 18 bytes and are too long as well.
  const Caso casos[] = {
      {"123456", true, true},
      {"123456789012", true, true},
      {"12345", false, true},
      {"1234567890123", false, true},
      {"abcdef", false, true},
      {" 123456", false, true},
      {"1234567890123456", false, true},
      {"12345678901234567", false, false},
      {std::string(1000, '1'), false, false},
      {std::string("123456\0", 7), false, false},
      {"12345\n", false, false},
      {"\u0661\u0662\u0663\u0664\u0665\u0666", false, false},
      {"\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16", false, false},
      {"", false, false},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(pin_valido(c.pin), c.valido) << c.pin;
    EXPECT_EQ(pin_comprobable(c.pin), c.comprobable) << c.pin;
  }
  // A text that cannot be checked never matches, even its own verifier.
  const ParametrosArgon2 barato{.memoria_kib = 64, .pasadas = 1, .carriles = 1};
  // One byte past the 16 that may be checked, tried against both stored forms.
  const std::string largo(17, '1');
  EXPECT_FALSE(verificar_pin(largo, crear_verificador_pin(largo, barato)));
  EXPECT_FALSE(verificar_pin(largo, sha256_hex(largo)));
}

}  // namespace
}  // namespace velmora
