#include "servicios/respaldos/respaldos.hpp"

#include <filesystem>
#include <mutex>
#include <span>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "db/generacion_deudas.hpp"
#include "db/respaldo_lector.hpp"
#include "models/propagar.hpp"
#include "servicios/conversiones_error.hpp"
#include "servicios/producto_json.hpp"

namespace velmora {

namespace {

// Products stored by earlier versions in the JSON form are part of a valid
// backup; the store layer reads only the binary form.
bool es_producto_json(std::span<const std::uint8_t> valor) {
  return deserializar_producto_json(valor).has_value();
}

kovra::Db motor_de(AppState& estado) {
  auto ledger = estado.base_datos->bloquear();
  return ledger->db();
}

void quitar(const std::string& ruta) {
  std::error_code ignorado;
  std::filesystem::remove(ruta, ignorado);
}

}  // namespace

std::mutex& trabajo_respaldos() {
  static std::mutex mutex;
  return mutex;
}

std::expected<RespaldoCoherente, DbError> respaldar_sin_esperar(AppState& estado,
                                                                const std::string& ruta,
                                                                const AvisoArbolRespaldo& aviso) {
  const kovra::Db db = motor_de(estado);
  for (int intento = 0; intento < kIntentosSinDetener; ++intento) {
    auto escrito = escribir_respaldo_coherente(db, ruta, aviso);
    if (escrito || !es_respaldo_alcanzado(escrito.error())) return escrito;
  }
  // Writes keep coming: this once they wait.
  auto ledger = estado.base_datos->bloquear();
  return escribir_respaldo_coherente(ledger->db(), ruta, aviso);
}

std::expected<BackupMetadataDto, UIError> exportar_backup(AppState& estado,
                                                          const BackupRuta& ruta,
                                                          const AvisoArbolRespaldo& aviso) {
  std::lock_guard trabajo(trabajo_respaldos());
  auto escrito = respaldar_sin_esperar(estado, ruta.ruta, aviso);
  if (!escrito) return err_de_db(std::move(escrito.error()));
  return std::move(escrito->metadata);
}

std::expected<BackupMetadataDto, UIError> importar_backup(AppState& estado,
                                                          const BackupRuta& ruta) {
  std::lock_guard trabajo(trabajo_respaldos());
  auto ledger = estado.base_datos->bloquear();
  avanzar_generacion_deudas();
  auto metadata = ledger->restaurar_backup(ruta.ruta, es_producto_json);
  if (!metadata) return err_de_db(std::move(metadata.error()));
  return std::move(*metadata);
}

std::expected<BackupMetadataDto, UIError> restaurar_conservando_sin_esperar(
    AppState& estado, const std::string& ruta, const CopiaPrevia& copia,
    const CondicionRestauracion& condicion) {
  avanzar_generacion_deudas();
  auto revisado = recorrer_archivo_respaldo(ruta, nullptr, ComprobacionValores::Todos, es_producto_json);
  if (!revisado) return err_de_db(std::move(revisado.error()));

  const auto copia_fallida = [](const DbError& e) {
    return std::unexpected(UIError(
        kMensajeCopiaPrevia,
        fmt::format("Antes de restaurar se guarda una copia de la tienda actual, y no se pudo "
                    "escribir ({}); no se cambió nada",
                    texto_db_error(e))));
  };
  auto escrita = respaldar_sin_esperar(estado, copia.ruta);
  if (!escrita) return copia_fallida(escrita.error());

  std::expected<BackupMetadataDto, UIError> metadata = [&]() -> std::expected<BackupMetadataDto, UIError> {
    auto ledger = estado.base_datos->bloquear();
    VELMORA_PROBAR(condicion(*ledger));
    auto cuentas = cuentas_de_escritura(ledger->db());
    if (!cuentas) return err_de_db(std::move(cuentas.error()));
    if (*cuentas != escrita->cuentas) {
      // A write came in since the copy: it is taken again, nothing else waits.
      auto otra = escribir_respaldo_coherente(ledger->db(), copia.ruta);
      if (!otra) return copia_fallida(otra.error());
    }
    avanzar_generacion_deudas();
    auto restaurado = ledger->restaurar_backup(ruta, es_producto_json);
    if (!restaurado) return err_de_db(std::move(restaurado.error()));
    return std::move(*restaurado);
  }();
  if (!metadata) {
    quitar(copia.ruta);
    return metadata;
  }
  if (copia.al_conservar) copia.al_conservar();
  return metadata;
}

}  // namespace velmora
