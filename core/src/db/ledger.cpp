// The store handle and its opening: the engine handle shared by the copies,
// the trees opened by name, the flush, and the store opened again from its
// folder when it stops writing (read-only) or when the disk takes writes
// again (for writing). The first open from a folder is in ledger_abrir.cpp.
//
// What must hold: after a reopen, every kept state is a fresh one (the new
// store's write counts start again from zero, so nothing kept may follow the
// old ones), no handle of a tree of the old store is alive (the open needs
// the folder's lock; `lectores_aparte` waits for those read apart), and
// `aperturas` has moved, so that what was read apart from the old store is
// not handed to the new one.
#include "db/ledger.hpp"

#include <cerrno>
#include <mutex>
#include <utility>

#include "db/generacion_deudas.hpp"
#include "db/ledger_memoria.hpp"
#include "db/restauracion.hpp"
#include "models/fallo_interno.hpp"

namespace velmora {

Ledger::Ledger(kovra::Db db)
    : abierto_(std::make_shared<Abierto>(std::nullopt, std::move(db))),
      memoria_(std::make_shared<Memoria>()) {
  iniciar_guardado();
}

const kovra::Db& Ledger::db() const {
  return abierto_->db;
}

std::expected<kovra::Tree, DbError> Ledger::arbol(Arbol arbol) const {
  auto t = db().open_tree(nombre_arbol(arbol));
  if (!t) return std::unexpected(error_almacenamiento(t.error()));
  return std::move(*t);
}

std::expected<void, DbError> Ledger::flush() const {
  auto r = db().flush();
  if (!r) {
    volver_al_disco();
    return std::unexpected(error_almacenamiento(r.error()));
  }
  return {};
}

namespace {

// The reason a read-only open gives for its refusals: the disk's own error
// as the engine kept it.
kovra::IoError motivo_de(const kovra::Error& error) {
  if (const auto* io = error.get_if<kovra::Error::Io>()) return io->error;
  return kovra::IoError::custom(kovra::IoErrorKind::Other, error.to_string());
}

}  // namespace

void Ledger::volver_al_disco() const {
  if (solo_lectura()) return;
  if (std::optional<kovra::Error> error = db().write_error()) reabrir(motivo_de(*error));
}

bool Ledger::reintentar_escritura() const {
  if (solo_lectura()) reabrir(std::nullopt);
  return !solo_lectura();
}

void Ledger::reabrir(std::optional<kovra::IoError> motivo) const {
  Abierto& abierto = *abierto_;
  if (!abierto.config) return;
  const std::optional<kovra::Error> antes = db().write_error();
  // The old store goes whole before the open: its lock, and the IO jobs that
  // hold its log file, end with its last handle, so a handle read apart from
  // the store mutex is waited for.
  const std::unique_lock sin_lectores(abierto.lectores_aparte);
  memoria_->historial.soltar();
  abierto.db = kovra::Db(nullptr);
  std::optional<kovra::Db> nuevo;
  if (!motivo) {
    if (auto escribe = abierto.config->open()) {
      if (!escribe->read_only() && carpeta_) {
        // As at a start. Should it fail, its error stops the store's writing
        // and the next step opens it read-only; the next open for writing
        // tries again.
        ArbolesMotor arboles(*escribe);
        (void)deshacer_restauracion_interrumpida(arboles, ruta_previa_restauracion(*carpeta_));
      }
      nuevo = std::move(*escribe);
    }
    motivo = antes ? motivo_de(*antes) : kovra::IoError::from_os(EIO);
  }
  if (!nuevo) {
    auto leido = abierto.config->open_read_only(*motivo);
    if (!leido) {
      fallo_interno("el almacen no se pudo abrir de nuevo desde su carpeta: " +
                    leido.error().to_string());
    }
    nuevo = std::move(*leido);
  }
  abierto.db = std::move(*nuevo);
  ++abierto.aperturas;
  // Every kept state followed the old store's write counts, which the new
  // one starts again from zero: all of it is read again.
  std::shared_ptr<const EscritoresTextos> escritores = memoria_->indices.escritores();
  *memoria_ = Memoria();
  iniciar_guardado();
  memoria_->indices.usar_textos(db(), std::move(escritores));
  avanzar_generacion_deudas();
}

std::shared_lock<std::shared_mutex> Ledger::retener_lectura_aparte() const {
  return std::shared_lock(abierto_->lectores_aparte);
}

std::uint64_t Ledger::aperturas() const {
  return abierto_->aperturas;
}

}  // namespace velmora
