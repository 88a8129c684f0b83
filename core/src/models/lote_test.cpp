/*
 * Compares a batch with its exact stored bytes; the expiry is 86400 seconds, one day, after the
 * baking time.
 */
#include "models/lote.hpp"

#include <gtest/gtest.h>

#include "formato_prueba.hpp"
#include "hex_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;
using prueba::hex;

TEST(Lote, StoredFormIsByteExact) {
  const Lote lote{"l1", "PAN", 1700000000, D("50"), D("12.5"), 1700086400};
  prueba::comprobar_formato(
      lote, codificar_lote, [](auto b) { return decodificar_lote(b); },
      hex(R"("l1" "PAN" 00F1536500000000 "50" "12.5" 8042556500000000)"));
}

}  // namespace
}  // namespace velmora
