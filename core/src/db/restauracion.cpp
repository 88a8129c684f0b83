#include "db/restauracion.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "db/arboles.hpp"
#include "db/indices_ventas.hpp"
#include "db/errores_almacen.hpp"
#include "db/historial_bloques.hpp"
#include "db/resumen_guardado.hpp"
#include "models/falta_de_espacio.hpp"
#include "models/propagar.hpp"

// Invariants: no tree is written before the backup passed a whole read and
// the previous-trees file is complete and durable; from the first write on,
// that file stays until the trees hold the backup and the store is flushed,
// and every failure before that ends with the trees refilled from it.

namespace velmora {

namespace {

template <class T>
using Resultado = std::expected<T, DbError>;

// Makes the removal or creation of a name in `carpeta` durable.
Resultado<void> sincronizar_carpeta(const std::filesystem::path& carpeta) {
  const int fd = ::open(carpeta.empty() ? "." : carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(error_de_sistema(errno));
  int err = 0;
  while (::fsync(fd) != 0) {
    if (errno != EINTR) {
      err = errno;
      break;
    }
  }
  ::close(fd);
  if (err != 0) return std::unexpected(error_de_sistema(err));
  return {};
}

// What tells a file's contents changed without reading them: the file the
// path names, its length, and the times of its last change.
struct IdentidadArchivo {
  dev_t dispositivo;
  ino_t nodo;
  off_t largo;
  std::int64_t modificado_s, modificado_ns, cambiado_s, cambiado_ns;

  friend bool operator==(const IdentidadArchivo&, const IdentidadArchivo&) = default;
};

// None when the path cannot be looked at (the reading then reports why).
std::optional<IdentidadArchivo> identidad_de(const std::string& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
  return IdentidadArchivo{st.st_dev,          st.st_ino,          st.st_size,
                          st.st_mtim.tv_sec,  st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
                          st.st_ctim.tv_nsec};
}

Resultado<void> quitar(const std::filesystem::path& archivo) {
  if (::unlink(archivo.c_str()) != 0 && errno != ENOENT) return std::unexpected(error_de_sistema(errno));
  return sincronizar_carpeta(archivo.parent_path());
}

// Empties each section's tree and refills it as the entries are read.
class Aplicacion final : public DestinoRespaldo {
 public:
  explicit Aplicacion(ArbolesRestauracion& arboles) : arboles_(arboles) {}

  Resultado<void> seccion(Arbol arbol, std::uint32_t) override {
    actual_ = nombre_arbol(arbol);
    return arboles_.vaciar(actual_);
  }
  Resultado<void> entrada(std::span<const std::uint8_t> clave,
                          std::span<const std::uint8_t> valor) override {
    return arboles_.insertar(actual_, clave, valor);
  }

 private:
  ArbolesRestauracion& arboles_;
  std::string_view actual_;
};

// The trees as `archivo` holds them, flushed; the result is its trailer.
Resultado<ResumenRespaldo> aplicar(ArbolesRestauracion& arboles, const std::string& archivo,
                                   ComprobacionValores comprobacion) {
  VELMORA_PROBAR(arboles.antes_de_reemplazar());
  Aplicacion aplicacion(arboles);
  VELMORA_LEER(resumen, recorrer_archivo_respaldo(archivo, &aplicacion, comprobacion));
  VELMORA_PROBAR(arboles.flush());
  return resumen;
}

// Puts the previous trees back and removes their file; the file stays when
// that fails (the next open tries again).
Resultado<void> volver_a_previa(ArbolesRestauracion& arboles,
                                const std::filesystem::path& previa) {
  VELMORA_PROBAR(aplicar(arboles, previa.native(), ComprobacionValores::Ninguno));
  return quitar(previa);
}

}  // namespace

Resultado<void> ArbolesMotor::recorrer(std::string_view arbol,
                                       const VisitaEntradaRespaldo& visita) {
  VELMORA_PROBAR(terminar_fusion());
  auto t = db_.open_tree(arbol);
  if (!t) return std::unexpected(error_almacenamiento(t.error()));
  // A backup or an export reads every page once: read through the cache, it
  // would push out what the screens use and leave the process as large as
  // the cache.
  kovra::Iter it = t->iter(kovra::ReadOptions{.fill_cache = false});
  while (auto item = it.next_view()) {
    if (!item->has_value()) return std::unexpected(error_almacenamiento(item->error()));
    VELMORA_PROBAR(visita((*item)->key, (*item)->value));
  }
  return {};
}

Resultado<void> ArbolesMotor::avanzar(Fusion& f) {
  auto item = f.recorrido.next_view();
  if (!item) {
    f.siguiente.reset();
    return {};
  }
  if (!item->has_value()) return std::unexpected(error_almacenamiento(item->error()));
  if (!f.siguiente) f.siguiente.emplace();
  f.siguiente->assign((*item)->key.begin(), (*item)->key.end());
  return {};
}

Resultado<void> ArbolesMotor::terminar_fusion() {
  if (!fusion_) return {};
  Fusion& f = *fusion_;
  while (f.siguiente) {
    auto r = f.arbol.remove(*f.siguiente);
    if (!r) return std::unexpected(error_almacenamiento(r.error()));
    VELMORA_PROBAR(avanzar(f));
  }
  fusion_.reset();
  return {};
}

Resultado<void> ArbolesMotor::vaciar(std::string_view arbol) {
  VELMORA_PROBAR(terminar_fusion());
  auto t = db_.open_tree(arbol);
  if (!t) return std::unexpected(error_almacenamiento(t.error()));
  // The walk is taken before any write, and every key written from here on
  // lies below where it stands, so it meets only keys the tree had before.
  kovra::Iter it = t->iter();
  fusion_.emplace(Fusion{std::string(arbol), *t, std::move(it), std::nullopt});
  return avanzar(*fusion_);
}

Resultado<void> ArbolesMotor::insertar(std::string_view arbol, std::span<const std::uint8_t> clave,
                                       std::span<const std::uint8_t> valor) {
  const kovra::Tree* destino = nullptr;
  if (fusion_ && fusion_->nombre == arbol) {
    Fusion& f = *fusion_;
    // The tree's keys below this one are not in the refill (or come again
    // out of order, and are then written again).
    while (f.siguiente && std::ranges::lexicographical_compare(*f.siguiente, clave)) {
      auto r = f.arbol.remove(*f.siguiente);
      if (!r) return std::unexpected(error_almacenamiento(r.error()));
      VELMORA_PROBAR(avanzar(f));
    }
    if (f.siguiente && std::ranges::equal(*f.siguiente, clave)) VELMORA_PROBAR(avanzar(f));
    destino = &f.arbol;
  } else {
    VELMORA_PROBAR(terminar_fusion());
    // A section's entries come one after another: its tree is opened once.
    if (!abierto_ || abierto_nombre_ != arbol) {
      auto t = db_.open_tree(arbol);
      if (!t) return std::unexpected(error_almacenamiento(t.error()));
      abierto_ = std::move(*t);
      abierto_nombre_ = arbol;
    }
    destino = &*abierto_;
  }
  // The engine keeps its own copy of the bytes; nothing else is copied here.
  auto r = destino->insert(
      std::string_view(reinterpret_cast<const char*>(clave.data()), clave.size()),
      std::string_view(reinterpret_cast<const char*>(valor.data()), valor.size()));
  if (!r) return std::unexpected(error_almacenamiento(r.error()));
  return {};
}

Resultado<void> ArbolesMotor::flush() {
  VELMORA_PROBAR(terminar_fusion());
  auto r = db_.flush();
  if (!r) return std::unexpected(error_almacenamiento(r.error()));
  return {};
}

Resultado<void> ArbolesMotor::antes_de_reemplazar() {
  VELMORA_PROBAR(terminar_fusion());
  // The completion entries of the trees derived from the sales: the summary's
  // copy and the history's blocks; the kept sales lists' too
  // (indices_ventas.hpp), flushed by their own call.
  auto indices = quitar_completo_indices(db_);
  if (!indices) return std::unexpected(error_almacenamiento(indices.error()));
  bool alguno = false;
  for (const auto& [arbol, completo] : {std::pair{kArbolResumen, kClaveCompleto},
                                        std::pair{kArbolHistorial, kHistorialCompleto}}) {
    auto t = db_.open_tree(arbol);
    if (!t) return std::unexpected(error_almacenamiento(t.error()));
    const std::uint8_t clave[] = {completo};
    auto quitado = t->remove(std::span<const std::uint8_t>(clave));
    if (!quitado) return std::unexpected(error_almacenamiento(quitado.error()));
    alguno = alguno || quitado->has_value();
  }
  // Durable before any tree is touched (nothing to sync when both were absent).
  if (!alguno) return {};
  auto r = db_.flush();
  if (!r) return std::unexpected(error_almacenamiento(r.error()));
  return {};
}

std::filesystem::path ruta_previa_restauracion(const std::filesystem::path& carpeta) {
  std::filesystem::path limpia = carpeta.lexically_normal();
  if (!limpia.has_filename()) limpia = limpia.parent_path();
  return limpia.native() + ".antes-de-restaurar";
}

Resultado<BackupMetadata> restaurar_archivo(ArbolesRestauracion& arboles, const std::string& ruta,
                                            const std::filesystem::path& previa,
                                            const OtraFormaProducto& otra_forma) {
  // The file is verified on a thread of its own while the previous trees are
  // written out: the two read different things and neither writes a tree.
  // Its identity is taken first, so that a file changed meanwhile is refused
  // however far the verification got with it.
  const std::optional<IdentidadArchivo> identidad = identidad_de(ruta);
  std::optional<Resultado<ResumenRespaldo>> verificacion;
  std::thread verificador([&] {
    verificacion = recorrer_archivo_respaldo(ruta, nullptr, ComprobacionValores::Todos, otra_forma);
  });

  // The previous trees, whole and durable, before the first write.
  const RecorridoArbolRespaldo actuales =
      [&](std::string_view arbol, const VisitaEntradaRespaldo& visita) -> Resultado<void> {
    return arboles.recorrer(arbol, visita);
  };
  auto previa_escrita = escribir_archivo_respaldo(previa.native(), actuales);
  verificador.join();

  // A refusal of the file comes first, as when it is read before anything else.
  std::optional<DbError> rechazo;
  if (identidad && identidad != identidad_de(ruta)) {
    rechazo = ErrorCodificacion{std::string(kRespaldoCambio)};
  } else if (!*verificacion) {
    rechazo = std::move(*verificacion).error();
  }
  if (rechazo) {
    if (previa_escrita) (void)quitar(previa);
    return std::unexpected(std::move(*rechazo));
  }
  if (!previa_escrita) {
    // The file lies beside the store, on its disk: a disk without room for it
    // is the store's disk full, and is told as the store's full disk is.
    DbError fallo = std::move(previa_escrita).error();
    if (es_io_sin_espacio(fallo)) {
      return std::unexpected(
          DbError::Almacenamiento{std::get<DbError::Io>(fallo.tipo).texto, true});
    }
    return std::unexpected(std::move(fallo));
  }
  ResumenRespaldo verificado = std::move(**verificacion);

  // The first failure is what the caller sees; when the put-back fails too,
  // the file stays for the next open, and the engine then refuses writes as a
  // whole anyway.
  auto deshacer = [&](DbError fallo) -> Resultado<BackupMetadata> {
    (void)volver_a_previa(arboles, previa);
    return std::unexpected(std::move(fallo));
  };
  auto aplicado = aplicar(arboles, ruta, ComprobacionValores::Ninguno);
  if (!aplicado) return deshacer(std::move(aplicado).error());
  if (aplicado->metadata.checksum_sha256 != verificado.metadata.checksum_sha256) {
    return deshacer(ErrorCodificacion{std::string(kRespaldoCambio)});
  }
  // Left in place, the file would undo this restore at the next open.
  if (auto r = quitar(previa); !r) return deshacer(std::move(r).error());
  return std::move(verificado.metadata);
}

Resultado<bool> deshacer_restauracion_interrumpida(ArbolesRestauracion& arboles,
                                                   const std::filesystem::path& previa) {
  // A previous-trees file cut short while it was written never got its name;
  // the store was not touched then, and its temporary file is only left over.
  std::error_code ec;
  const std::filesystem::path carpeta = previa.parent_path().empty() ? "." : previa.parent_path();
  const std::string prefijo = previa.filename().native() + ".tmp-";
  for (const auto& e : std::filesystem::directory_iterator(carpeta, ec)) {
    if (e.path().filename().native().starts_with(prefijo)) std::filesystem::remove(e.path(), ec);
  }
  const bool hay = std::filesystem::exists(previa, ec);
  if (ec) return std::unexpected(error_de_sistema(ec.value()));
  if (!hay) return false;
  VELMORA_PROBAR(volver_a_previa(arboles, previa));
  return true;
}

}  // namespace velmora
