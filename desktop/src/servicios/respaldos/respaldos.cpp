#include "servicios/respaldos/respaldos.hpp"

#include <span>
#include <utility>

#include "db/generacion_deudas.hpp"
#include "db/respaldo_lector.hpp"
#include "servicios/conversiones_error.hpp"
#include "servicios/producto_json.hpp"

namespace velmora {

namespace {

// Products stored by earlier versions in the JSON form are part of a valid
// backup; the store layer reads only the binary form.
bool es_producto_json(std::span<const std::uint8_t> valor) {
  return deserializar_producto_json(valor).has_value();
}

}  // namespace

std::expected<BackupMetadataDto, UIError> exportar_backup(AppState& estado,
                                                          const BackupRuta& ruta) {
  auto ledger = estado.base_datos->bloquear();
  auto metadata = ledger->escribir_backup(ruta.ruta);
  if (!metadata) return err_de_db(std::move(metadata.error()));
  return std::move(*metadata);
}

std::expected<BackupMetadataDto, UIError> importar_backup(AppState& estado,
                                                          const BackupRuta& ruta) {
  auto ledger = estado.base_datos->bloquear();
  avanzar_generacion_deudas();
  auto metadata = ledger->restaurar_backup(ruta.ruta, es_producto_json);
  if (!metadata) return err_de_db(std::move(metadata.error()));
  return std::move(*metadata);
}

}  // namespace velmora
