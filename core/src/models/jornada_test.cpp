/*
 * Compares a shift with its exact stored bytes, with values chosen so that a misplaced field or a
 * wrong byte order shows.
 */
#include "models/jornada.hpp"

#include <gtest/gtest.h>

#include "formato_prueba.hpp"
#include "hex_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;
using prueba::hex;

TEST(Jornada, StoredFormIsByteExact) {
  // An end time of -1 gives eight FF bytes, which shows the signed form, and 0x01020304 is stored
  // as 04030201, lowest byte first. One optional is absent and one list empty, to cover their
  // short forms.
  const Jornada j{
      .id = "j1",
      .estado = "cerrada",
      .inicioUnix = 1700000000,
      .finUnix = -1,
      .operadorInicial = "Ana",
      .operadorActual = "Luis",
      .operadoresActivos = {"Ana", "Luis"},
      .operadoresRelevo = {},
      .tasaInicio = D("36.5"),
      .tasaFin = std::nullopt,
      .ventasTotalUsd = D("10.00"),
      .ventasTotalBs = D("365.000"),
      .ticketsEmitidos = 3,
      .vueltoPagadoBs = D("0"),
      .vueltoRetenidoBs = D("1.5"),
      .deudasLiquidadasUsd = D("0.00"),
      .entradasStockReg = 1,
      .mermasStockReg = 2,
      .cambiosPrecioReg = 0x01020304,
      .checksumSha256 = "ff",
  };
  prueba::comprobar_formato(
      j, codificar_jornada, [](auto b) { return decodificar_jornada(b); },
      hex(R"("j1" "cerrada" 00F1536500000000 01 FFFFFFFFFFFFFFFF "Ana" "Luis"
             0200000000000000 "Ana" "Luis" 0000000000000000
             "36.5" 00 "10.00" "365.000" 03000000 "0" "1.5" "0.00"
             01000000 02000000 04030201 01 "ff")"));
}

}  // namespace
}  // namespace velmora
