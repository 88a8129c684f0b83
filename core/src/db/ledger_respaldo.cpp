#include <utility>

#include "db/ledger.hpp"
#include "db/restauracion.hpp"

namespace velmora {

std::expected<BackupMetadata, DbError> Ledger::escribir_backup(const std::string& ruta) const {
  auto fuente =
      [this](std::string_view nombre) -> std::expected<std::vector<EntradaRespaldo>, DbError> {
    auto t = db_.open_tree(nombre);
    if (!t) return std::unexpected(error_almacenamiento(t.error()));
    std::vector<EntradaRespaldo> entradas;
    kovra::Iter it = t->iter();
    while (auto item = it.next_ok()) {
      if (!item->has_value()) return std::unexpected(error_almacenamiento(item->error()));
      entradas.push_back(EntradaRespaldo{(*item)->first.to_vec(), (*item)->second.to_vec()});
    }
    return entradas;
  };
  return escribir_archivo_respaldo(ruta, fuente);
}

std::expected<void, DbError> Ledger::restaurar_contenido(const ContenidoRespaldo& contenido) const {
  ArbolesMotor arboles(db_);
  return reemplazar_arboles(arboles, contenido);
}

}  // namespace velmora
