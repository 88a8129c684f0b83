/*
 * Checks how the data folder is chosen, giving carpeta_datos_aplicacion a lookup function in place
 * of the process environment, so no case depends on the machine or changes its variables.
 */
#include "shell/carpeta_datos.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(CarpetaDatos, EligeLaCarpetaSegunElEntorno) {
  struct Caso {
    std::map<std::string, std::string> entorno;
    std::optional<std::string> carpeta;
  };
  // An empty or relative XDG_DATA_HOME counts as unset and HOME decides. With "rel" and no HOME
  // the answer is none, not a path relative to the working directory; an empty HOME likewise gives
  // none.
  const std::vector<Caso> casos = {
      {{{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/ana"}}, "/xdg/com.velmora.retail"},
      {{{"HOME", "/home/ana"}}, "/home/ana/.local/share/com.velmora.retail"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/ana"}}, "/home/ana/.local/share/com.velmora.retail"},
      {{{"XDG_DATA_HOME", "rel/xdg"}, {"HOME", "/home/ana"}},
       "/home/ana/.local/share/com.velmora.retail"},
      {{{"XDG_DATA_HOME", "rel"}}, std::nullopt},
      {{{"HOME", ""}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& caso : casos) {
    auto r = carpeta_datos_aplicacion("com.velmora.retail",
                                      [&](const char* nombre) -> std::optional<std::string> {
                                        auto it = caso.entorno.find(nombre);
                                        // An unset variable gives none and an empty one gives an
                                        // empty string, so the two cases stay distinct.
                                        if (it == caso.entorno.end()) return std::nullopt;
                                        return it->second;
                                      });
    if (caso.carpeta) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->string(), *caso.carpeta);
    } else {
      EXPECT_FALSE(r.has_value());
    }
  }
}

TEST(CarpetaDatos, UnaRutaQueNoEsUtf8SeDevuelveTalCual) {
  // The bytes 0xFF and 0xFE never occur in UTF-8, so any conversion of the text on the way would
  // alter or reject this path.
  const std::string home = "/home/\xff\xfe";
  auto r = carpeta_datos_aplicacion("com.velmora.retail",
                                    [&](const char* nombre) -> std::optional<std::string> {
                                      // Made a string first, since comparing two char pointers
                                      // would compare addresses.
                                      if (std::string(nombre) == "HOME") return home;
                                      return std::nullopt;
                                    });
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->string(), home + "/.local/share/com.velmora.retail");
}

}  // namespace
}  // namespace velmora
