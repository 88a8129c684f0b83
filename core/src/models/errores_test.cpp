/*
 * Pins the exact wording of the business errors and of the errors of the store layer. Both tests
 * walk a table that pairs an error value with its expected text and compare the whole string, so a
 * changed word or digit fails. The second table also shows that `DbError` puts a prefix of its own
 * before the text of the error it carries.
 */
#include "models/errores.hpp"

#include <gtest/gtest.h>

#include "formato_prueba.hpp"

namespace velmora {
namespace {

using prueba::D;
using E = ErrorNegocio;

TEST(ErrorNegocio, TextsOfEveryKind) {
  // Decimals print with the digits they were given: 0.50 keeps its last zero and 2.5 gains none.
  // Capability bits are padded to eight binary digits, so 0x12 (16 + 2) reads 00010010.
  const std::pair<ErrorNegocio, std::string> casos[] = {
      {{E::ProductoInexistente{}}, "producto inexistente en el catalogo"},
      {{E::StockInsuficiente{D("2.5"), D("3")}},
       "stock insuficiente: disponible 2.5, solicitado 3"},
      {{E::CantidadInvalida{D("0.50")}}, "cantidad invalida para producto de venta unitaria: 0.50"},
      {{E::LoteVencido{1700000000}}, "lote vencido: caduco en unix 1700000000"},
      {{E::SkuDuplicado{"PAN-1"}}, "sku duplicado en el catalogo: PAN-1"},
      {{E::CapacidadNoActiva{0x12}},
       "capacidad no activa en la configuracion del negocio: bits solicitados 0b00010010"},
      {{E::CapacidadNoActiva{0x1}},
       "capacidad no activa en la configuracion del negocio: bits solicitados 0b00000001"},
      {{E::CapacidadNoActiva{0x1FF}},  // more than eight digits: written in full
       "capacidad no activa en la configuracion del negocio: bits solicitados 0b111111111"},
      {{E::NegocioYaInicializado{}}, "el negocio ya esta inicializado"},
      {{E::NegocioNoInicializado{}}, "el negocio no ha sido inicializado"},
      {{E::CuentaInexistente{"c-9"}}, "cuenta abierta inexistente o ya cerrada: c-9"},
      {{E::PagoInsuficiente{D("10.00"), D("9.5")}},
       "pago insuficiente: requerido 10.00, recibido 9.5"},
      {{E::FueraDeTurno{}}, "operacion no permitida fuera del turno abierto"},
  };
  for (const auto& [error, texto] : casos) EXPECT_EQ(texto_error_negocio(error), texto);
}

TEST(DbError, TextsOfEveryKind) {
  // An engine error, a decoding error and a business error each convert to `DbError` without
  // naming a kind; the prefix shows which kind was chosen.
  const std::pair<DbError, std::string> casos[] = {
      {DbError::Almacenamiento{"IO error: disk full"},
       "fallo del almacenamiento embebido: IO error: disk full"},
      {kovra::Error::unsupported("segment size cannot change"),
       "fallo del almacenamiento embebido: Unsupported: segment size cannot change"},
      {ErrorCodificacion{"io error: unexpected end of file"},
       "fallo de serializacion binaria: io error: unexpected end of file"},
      {ErrorNegocio{E::ProductoInexistente{}},
       "violacion de negocio: producto inexistente en el catalogo"},
      {DbError::Io{"Venta no encontrada"}, "error de E/S: Venta no encontrada"},
  };
  for (const auto& [error, texto] : casos) EXPECT_EQ(texto_db_error(error), texto);
  // A converted business error can also be asked for its kind, without comparing texts.
  EXPECT_TRUE(DbError(ErrorNegocio{E::FueraDeTurno{}}).es<DbError::Negocio>());
}

}  // namespace
}  // namespace velmora
