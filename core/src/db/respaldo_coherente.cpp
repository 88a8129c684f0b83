#include "db/respaldo_coherente.hpp"

#include <variant>

#include "db/errores_almacen.hpp"
#include "db/restauracion.hpp"
#include "models/propagar.hpp"

namespace velmora {

std::expected<CuentasArboles, DbError> cuentas_de_escritura(const kovra::Db& db) {
  CuentasArboles cuentas{};
  for (std::size_t i = 0; i < kNumArboles; ++i) {
    auto arbol = db.open_tree(kArboles[i]);
    if (!arbol) return std::unexpected(error_almacenamiento(arbol.error()));
    cuentas[i] = arbol->write_count();
  }
  return cuentas;
}

bool es_respaldo_alcanzado(const DbError& error) {
  const auto* io = std::get_if<DbError::Io>(&error.tipo);
  return io != nullptr && io->texto == kRespaldoAlcanzado;
}

std::expected<RespaldoCoherente, DbError> escribir_respaldo_coherente(
    const kovra::Db& db, const std::string& ruta, const AvisoArbolRespaldo& aviso) {
  VELMORA_LEER(antes, cuentas_de_escritura(db));
  const auto alcanzado = [] { return std::unexpected(DbError::Io{std::string(kRespaldoAlcanzado)}); };
  ArbolesMotor arboles(db);
  // The writer walks each tree once, in `kArboles` order; the end of the
  // last walk comes before the file is renamed.
  std::size_t recorridos = 0;
  bool movido = false;
  const RecorridoArbolRespaldo recorrido =
      [&](std::string_view nombre,
          const VisitaEntradaRespaldo& visita) -> std::expected<void, DbError> {
    if (aviso) aviso(nombre);
    ++recorridos;
    VELMORA_PROBAR(arboles.recorrer(nombre, visita));
    if (recorridos == kNumArboles) {
      VELMORA_LEER(despues, cuentas_de_escritura(db));
      if (despues != antes) {
        movido = true;
        return alcanzado();
      }
    }
    return {};
  };
  auto metadata = escribir_archivo_respaldo(ruta, recorrido);
  if (!metadata) {
    // A write that made the walk fail (a tree removed under it) is a write
    // met too, not a fault of the store.
    if (!movido) {
      auto despues = cuentas_de_escritura(db);
      movido = despues && *despues != antes;
    }
    if (movido) return alcanzado();
    return std::unexpected(std::move(metadata.error()));
  }
  return RespaldoCoherente{std::move(*metadata), antes};
}

}  // namespace velmora
