/*
 * Checks both outcomes of the reply: an error's JSON text passes through unchanged, and a rate
 * without a change has null for its unset members.
 */
#include "tasa_bcv/tasa_info.hpp"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(ResponderTasaInfo, AnswersTheRateOrTheErrorObjectOnly) {
  EXPECT_EQ(responder_tasa_info(std::unexpected(ValorError{"\"texto\""})),
            (Respuesta{false, "\"texto\""}));
  TasaInfo info;
  info.fuente = "BCV";
  EXPECT_EQ(responder_tasa_info(info).json,
            R"({"valor":"0","fechaUnix":0,"fluctuacionPct":null,"direccion":null,"fuente":"BCV"})");
}

}  // namespace
}  // namespace velmora
