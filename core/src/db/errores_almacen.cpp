#include "db/errores_almacen.hpp"

#include <system_error>
#include <utility>
#include <variant>

namespace velmora {

DbError error_almacenamiento(const kovra::Error& error) {
  return DbError(error);
}

DbError error_de_sistema(int err) {
  return DbError::Io{std::error_code(err, std::system_category()).message()};
}

// Built in place: moving a finished error through the variant's constructors
// trips a false "maybe uninitialized" warning of g++ 12 on the decimals.
DbError error_producto_inexistente() {
  return DbError(DbError::Negocio{});
}

DbError error_stock_insuficiente(const Decimal& disponible, const Decimal& solicitado) {
  DbError e(DbError::Negocio{});
  std::get<DbError::Negocio>(e.tipo).error.tipo.emplace<ErrorNegocio::StockInsuficiente>(
      disponible, solicitado);
  return e;
}

DbError error_cantidad_invalida(const Decimal& cantidad) {
  DbError e(DbError::Negocio{});
  std::get<DbError::Negocio>(e.tipo).error.tipo.emplace<ErrorNegocio::CantidadInvalida>(cantidad);
  return e;
}

DbError error_negocio(ErrorNegocio error) {
  DbError e(DbError::Negocio{});
  std::get<DbError::Negocio>(e.tipo).error = std::move(error);
  return e;
}

}  // namespace velmora
