/*
 * Checks the path of an error from the store or the business rules to the page: first the
 * conversion into a `UIError` with its message and diagnosis, then the adaptors that carry it
 * through command results, and last the writing of the final answer. The expected texts are
 * spelled out in full, so a change of wording in the error types below also fails here.
 */
#include "servicios/comun/conversiones_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "db/ledger.hpp"
#include "decimal_prueba.hpp"
#include "servicios/comun/respuesta.hpp"

namespace velmora {
namespace {

using prueba::D;

TEST(ErrorDeDb, EveryKindGetsTheStorageDiagnosis) {
  struct Caso {
    DbError error;
    const char* mensaje;
  };
  // Each kind puts its own prefix before the detail, while the diagnosis is the same for all four.
  const Caso casos[] = {
      {DbError::Almacenamiento{"IO error: disco lleno"},
       "fallo del almacenamiento embebido: IO error: disco lleno"},
      {ErrorCodificacion{"io error: unexpected end of file"},
       "fallo de serializacion binaria: io error: unexpected end of file"},
      {DbError::Io{"Venta no encontrada"}, "error de E/S: Venta no encontrada"},
      // A rule raised inside the store layer keeps the store's diagnosis.
      {ErrorNegocio{ErrorNegocio::CuentaInexistente{"abc-1"}},
       "violacion de negocio: cuenta abierta inexistente o ya cerrada: abc-1"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(error_de_db(c.error),
              UIError(c.mensaje, "Fallo del almacenamiento local embebido (Kovra)"));
  }
}

// The engine's lack of space reaches the owner as what it means and what to
// do; an engine error that only reads alike does not.
TEST(ErrorDeDb, ADiskWithoutSpaceIsSaidPlainly) {
  const std::string lleno = "fallo del almacenamiento embebido: IO error: No space left on device "
                            "(os error 28)";
  struct Caso {
    DbError error;
    std::string mensaje;
    std::string_view diagnostico;
  };
  // The same ENOSPC error is built both directly and through `error_almacenamiento`, and both must
  // keep the lack of space. The last row has the identical message but was made from text alone,
  // so it gets the general diagnosis: the decision rests on the flag, not on the words. The error
  // numbers in the texts are those of Linux.
  const Caso casos[] = {
      {DbError(kovra::Error(kovra::IoError::from_os(ENOSPC))), lleno, kDiagnosticoDiscoLleno},
      {DbError(kovra::Error(kovra::IoError::from_os(EDQUOT))),
       "fallo del almacenamiento embebido: IO error: Disk quota exceeded (os error 122)",
       kDiagnosticoDiscoLleno},
      {error_almacenamiento(kovra::Error(kovra::IoError::from_os(ENOSPC))), lleno,
       kDiagnosticoDiscoLleno},
      {DbError(kovra::Error(kovra::IoError::from_os(EIO))),
       "fallo del almacenamiento embebido: IO error: Input/output error (os error 5)",
       kDiagnosticoAlmacenamiento},
      {DbError::Almacenamiento{"IO error: No space left on device (os error 28)"}, lleno,
       kDiagnosticoAlmacenamiento},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(error_de_db(c.error), UIError(c.mensaje, c.diagnostico)) << c.mensaje;
  }
}

TEST(ErrorDeNegocio, RuleTextWithTheRuleDiagnosis) {
  // Compared in serialized form, which also fixes the member names and their order.
  EXPECT_EQ(
      serializar_uierror(error_de_negocio(ErrorNegocio{ErrorNegocio::ProductoInexistente{}})),
      R"({"message":"producto inexistente en el catalogo","diagnosis":"Regla de negocio violada"})");
  EXPECT_EQ(
      error_de_negocio(ErrorNegocio{ErrorNegocio::StockInsuficiente{D("2.5"), D("3")}}),
      UIError("stock insuficiente: disponible 2.5, solicitado 3", "Regla de negocio violada"));
}

TEST(ErrorDeDb, EngineErrorText) {
  const kovra::Error e = kovra::Error::unsupported("formato desconocido");
  // The second check is needed because two empty texts would also be equal.
  EXPECT_EQ(texto_error_almacenamiento(e), e.to_string());
  EXPECT_FALSE(texto_error_almacenamiento(e).empty());
}

TEST(Adaptadores, PassSuccessAndConvertErrors) {
  std::expected<Decimal, DbError> ok = D("4.0");
  EXPECT_TRUE(mapear_error_decimal(ok)->identico(D("4.0")));
  // A `void` result takes its own branch in `mapear_error`, as there is no value to move out.
  std::expected<void, DbError> fallo = std::unexpected(DbError(DbError::Io{"x"}));
  EXPECT_EQ(mapear_error_unidad(fallo).error(),
            UIError("error de E/S: x", "Fallo del almacenamiento local embebido (Kovra)"));
  // Having no configuration is a success with an empty optional and must not turn into an error.
  std::expected<std::optional<ConfigNegocio>, DbError> sin_config = std::optional<ConfigNegocio>();
  EXPECT_EQ(mapear_error_config(sin_config).value(), std::nullopt);

  // `err_de_db` returns an `unexpected`, which converts into a result of whatever value type is
  // needed, here bool.
  std::expected<bool, UIError> rechazo = err_de_db(DbError::Io{"y"});
  // This step turns the `UIError` into its JSON text, the form the answer carries.
  auto convertido = convertir_resultado_bool(rechazo);
  ASSERT_FALSE(convertido.has_value());
  EXPECT_EQ(
      convertido.error().json,
      R"j({"message":"error de E/S: y","diagnosis":"Fallo del almacenamiento local embebido (Kovra)"})j");
  EXPECT_EQ(convertir_resultado_bool(true).value(), true);
}

TEST(Adaptadores, SmallValueConversions) {
  EXPECT_EQ(ok_decimal(std::unexpected(UIError("a", "b"))), std::nullopt);
  EXPECT_TRUE(ok_decimal(D("1.5"))->identico(D("1.5")));
  // Failure gives zero whatever the error type is; the next check uses `ErrorDecimal` instead of
  // `UIError`.
  EXPECT_TRUE(
      decimal_o_cero(std::expected<Decimal, UIError>(std::unexpected(UIError()))).es_cero());
  EXPECT_TRUE(decimal_o_cero(std::expected<Decimal, ErrorDecimal>(D("2"))).identico(D("2")));
  // A store error is indistinguishable from having no open shift after this conversion.
  EXPECT_EQ(ok_jornada(std::unexpected(DbError(DbError::Io{"z"}))), std::nullopt);

  // Without a sale, the prepared error comes back unchanged; with one, as below, it is dropped.
  auto sin_venta = venta_o_error(std::nullopt, ErrorNegocio{ErrorNegocio::CuentaInexistente{"v1"}});
  ASSERT_FALSE(sin_venta.has_value());
  EXPECT_EQ(texto_db_error(sin_venta.error()),
            "violacion de negocio: cuenta abierta inexistente o ya cerrada: v1");
  Venta v;
  v.id = "v2";
  EXPECT_EQ(venta_o_error(v, DbError::Io{"no"})->id, "v2");
}

TEST(Responder, WritesSuccessOrPassesTheErrorValue) {
  // The decimal travels as a JSON string and keeps its trailing zeros.
  EXPECT_EQ(responder_decimal(D("16.00")), (Respuesta{true, R"("16.00")"}));
  // The error is already JSON and is passed on as it is, not quoted again.
  EXPECT_EQ(responder_decimal(std::unexpected(ValorError{R"({"message":"m","diagnosis":""})"})),
            (Respuesta{false, R"({"message":"m","diagnosis":""})"}));
  EXPECT_EQ(responder_bool(true), (Respuesta{true, "true"}));
  // `{}` is a successful result without a value, written as null.
  EXPECT_EQ(responder_unidad({}), (Respuesta{true, "null"}));
}

}  // namespace
}  // namespace velmora
