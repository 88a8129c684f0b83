/*
 * Writes the store to a backup file and restores it from one, turning database errors into
 * messages for the owner. A backup is tried first without holding the store, so that sales go on,
 * and holds it only when writes keep overtaking the copy. A restore that keeps a copy checks the
 * backup, writes the copy, and then does the rest under one hold of the store. exportar_backup and
 * importar_backup take the backup mutex before the store's lock; new code that needs both must
 * keep that order or risk a deadlock.
 */
#include "servicios/respaldos/respaldos.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <span>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "db/generacion_deudas.hpp"
#include "db/respaldo_lector.hpp"
#include "models/falta_de_espacio.hpp"
#include "models/propagar.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/productos/producto_json.hpp"
#include "servicios/respaldos/espacio.hpp"

namespace velmora {

namespace {

// Products stored by earlier versions in the JSON form are part of a valid
// backup; the store layer reads only the binary form.
bool es_producto_json(std::span<const std::uint8_t> valor) {
  return deserializar_producto_json(valor).has_value();
}

// The lock ends with this function while the handle lives on, which lets a backup read the
// database as others write.
kovra::Db motor_de(AppState& estado) {
  auto ledger = estado.base_datos->bloquear();
  return ledger->db();
}

// The folder a backup file goes to, as the owner would name it.
std::string carpeta_de(const std::string& ruta) {
  const std::filesystem::path carpeta = std::filesystem::path(ruta).parent_path();
  // A bare file name has no parent; "." gives the message a folder to name and mismo_disco a path
  // that stat accepts.
  return carpeta.empty() ? std::string(".") : carpeta.native();
}

std::optional<std::filesystem::path> carpeta_del_almacen(AppState& estado) {
  auto ledger = estado.base_datos->bloquear();
  return ledger->carpeta();
}

// Whether both lie on one file system (the store's folder, or its parent
// where the previous trees go, when the folder is not there).
bool mismo_disco(const std::string& carpeta, const std::filesystem::path& almacen) {
  // stat follows links, so a linked folder counts as the disk it points to. When either side
  // cannot be asked the answer is false, and the message then blames only the backup folder.
  struct stat a {}, b {};
  if (::stat(carpeta.c_str(), &a) != 0) return false;
  if (::stat(almacen.c_str(), &b) != 0 && ::stat(almacen.parent_path().c_str(), &b) != 0) {
    return false;
  }
  return a.st_dev == b.st_dev;
}

// A size that cannot be read counts as 0, which lowers the estimate of the space needed and does
// not stop the restore.
std::uint64_t tamano_o_cero(const std::string& ruta) {
  std::error_code ec;
  const std::uintmax_t n = std::filesystem::file_size(ruta, ec);
  return ec ? 0 : static_cast<std::uint64_t>(n);
}

// Ignores failure, so that cleaning up does not replace the error being returned.
void quitar(const std::string& ruta) {
  std::error_code ignorado;
  std::filesystem::remove(ruta, ignorado);
}

}  // namespace

// Rewords only the lack of space; other errors keep their usual text. On the store's own disk the
// shop cannot save either, so the diagnosis is that of a full disk; elsewhere it can say that the
// shop goes on saving.
UIError error_escribiendo_respaldo(DbError error, const std::string& carpeta,
                                   const std::optional<std::filesystem::path>& almacen) {
  if (!es_io_sin_espacio(error)) return error_de_db(std::move(error));
  if (almacen && mismo_disco(carpeta, *almacen)) {
    return UIError(fmt::format("{}: {}", kMensajeCarpetaLlena, carpeta), kDiagnosticoDiscoLleno);
  }
  return UIError(fmt::format("{}: {}", kMensajeCarpetaLlena, carpeta),
                 fmt::format("No queda espacio en la carpeta {} para el respaldo. La tienda sigue "
                             "guardando con normalidad; libere espacio en esa carpeta o elija "
                             "otra.",
                             carpeta));
}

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
    // Only a copy overtaken by a write is worth another try; any other error returns at once.
    if (escrito || !es_respaldo_alcanzado(escrito.error())) return escrito;
  }
  // Writes keep coming: this once they wait.
  auto ledger = estado.base_datos->bloquear();
  // `ledger` stays locked until the return, so no write through it can overtake this last copy.
  return escribir_respaldo_coherente(ledger->db(), ruta, aviso);
}

std::expected<BackupMetadataDto, UIError> exportar_backup(AppState& estado,
                                                          const BackupRuta& ruta,
                                                          const AvisoArbolRespaldo& aviso) {
  std::lock_guard trabajo(trabajo_respaldos());
  auto escrito = respaldar_sin_esperar(estado, ruta.ruta, aviso);
  if (!escrito) {
    return std::unexpected(error_escribiendo_respaldo(
        std::move(escrito.error()), carpeta_de(ruta.ruta), carpeta_del_almacen(estado)));
  }
  return std::move(escrito->metadata);
}

// Replaces the store without keeping a copy of it, holding its lock from before the restore until
// the end.
std::expected<BackupMetadataDto, UIError> importar_backup(AppState& estado,
                                                          const BackupRuta& ruta) {
  std::lock_guard trabajo(trabajo_respaldos());
  auto ledger = estado.base_datos->bloquear();
  avanzar_generacion_deudas();
  auto metadata = ledger->restaurar_backup(ruta.ruta, es_producto_json);
  if (!metadata) return err_de_db(std::move(metadata.error()));
  return std::move(*metadata);
}

// Does not take the backup mutex, unlike the two functions above. That mutex is not recursive, so
// a caller already holding it may call this one but not those.
std::expected<BackupMetadataDto, UIError> restaurar_conservando_sin_esperar(
    AppState& estado, const std::string& ruta, const CopiaPrevia& copia,
    const CondicionRestauracion& condicion) {
  avanzar_generacion_deudas();
  // The whole file is checked before the copy is written, so a damaged backup is refused with
  // nothing created or changed.
  auto revisado = recorrer_archivo_respaldo(ruta, nullptr, ComprobacionValores::Todos, es_producto_json);
  if (!revisado) return err_de_db(std::move(revisado.error()));

  const auto copia_fallida = [&](const DbError& e) {
    if (es_io_sin_espacio(e)) {
      // Named as a full folder is, with what the restore did not do.
      UIError lleno =
          error_escribiendo_respaldo(e, carpeta_de(copia.ruta), carpeta_del_almacen(estado));
      const std::string mensaje = fmt::format("{}: {}", kMensajeCopiaPrevia, lleno.message);
      // The two cases are told apart by comparing this text, so error_escribiendo_respaldo must
      // return the constant unaltered. The other diagnosis gets a sentence in front saying that
      // nothing changed.
      if (lleno.diagnosis == kDiagnosticoDiscoLleno) {
        return std::unexpected(UIError(mensaje, kDiagnosticoDiscoLleno));
      }
      return std::unexpected(UIError(
          mensaje, fmt::format("Antes de restaurar se guarda una copia de la tienda actual; no se "
                               "cambió nada. {}",
                               lleno.diagnosis)));
    }
    return std::unexpected(UIError(
        kMensajeCopiaPrevia,
        fmt::format("Antes de restaurar se guarda una copia de la tienda actual, y no se pudo "
                    "escribir ({}); no se cambió nada",
                    texto_db_error(e))));
  };
  auto escrita = respaldar_sin_esperar(estado, copia.ruta);
  if (!escrita) return copia_fallida(escrita.error());

  // A lambda, so that each early return inside still reaches the cleanup below, and so that the
  // store is unlocked before the copy is removed or reported.
  std::expected<BackupMetadataDto, UIError> metadata = [&]() -> std::expected<BackupMetadataDto, UIError> {
    auto ledger = estado.base_datos->bloquear();
    // Asked under the same lock as the restore, so what it finds still holds when the trees are
    // replaced.
    VELMORA_PROBAR(condicion(*ledger));
    auto cuentas = cuentas_de_escritura(ledger->db());
    if (!cuentas) return err_de_db(std::move(cuentas.error()));
    // Equal counts mean that no write came in after the copy, which then still matches the store
    // and need not be repeated.
    if (*cuentas != escrita->cuentas) {
      // A write came in since the copy: it is taken again, nothing else waits.
      auto otra = escribir_respaldo_coherente(ledger->db(), copia.ruta);
      if (!otra) return copia_fallida(otra.error());
    }
    // The copy is the store as it stands: the previous-trees file is as
    // large (espacio.hpp).
    if (const std::optional<std::filesystem::path>& carpeta = ledger->carpeta()) {
      // Measured after the copy may have been taken again, since its size can have changed. A
      // ledger without a folder skips the check.
      VELMORA_PROBAR(
          exigir_espacio_para_restaurar(*carpeta, tamano_o_cero(copia.ruta), tamano_o_cero(ruta)));
    }
    // Advanced again because the store was free to work while the copy was being written.
    avanzar_generacion_deudas();
    auto restaurado = ledger->restaurar_backup(ruta, es_producto_json);
    if (!restaurado) return err_de_db(std::move(restaurado.error()));
    return std::move(*restaurado);
  }();
  if (!metadata) {
    // Whichever step of the block failed, the copy just written goes; only a finished restore
    // keeps one.
    quitar(copia.ruta);
    return metadata;
  }
  // Optional, and called only after success with the store's lock already released.
  if (copia.al_conservar) copia.al_conservar();
  return metadata;
}

}  // namespace velmora
