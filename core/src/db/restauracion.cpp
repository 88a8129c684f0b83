#include "db/restauracion.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include "db/arboles.hpp"
#include "db/ledger.hpp"
#include "models/propagar.hpp"

// Invariants: no tree is written before the backup passed a whole read and
// the previous-trees file is complete and durable; from the first write on,
// that file stays until the trees hold the backup and the store is flushed,
// and every failure before that ends with the trees refilled from it.

namespace velmora {

namespace {

template <class T>
using Resultado = std::expected<T, DbError>;

DbError error_io(int err) {
  return DbError::Io{std::error_code(err, std::system_category()).message()};
}

// Makes the removal or creation of a name in `carpeta` durable.
Resultado<void> sincronizar_carpeta(const std::filesystem::path& carpeta) {
  const int fd = ::open(carpeta.empty() ? "." : carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(error_io(errno));
  int err = 0;
  while (::fsync(fd) != 0) {
    if (errno != EINTR) {
      err = errno;
      break;
    }
  }
  ::close(fd);
  if (err != 0) return std::unexpected(error_io(err));
  return {};
}

Resultado<void> quitar(const std::filesystem::path& archivo) {
  if (::unlink(archivo.c_str()) != 0 && errno != ENOENT) return std::unexpected(error_io(errno));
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
  auto t = db_.open_tree(arbol);
  if (!t) return std::unexpected(error_almacenamiento(t.error()));
  kovra::Iter it = t->iter();
  while (auto item = it.next_view()) {
    if (!item->has_value()) return std::unexpected(error_almacenamiento(item->error()));
    VELMORA_PROBAR(visita((*item)->key, (*item)->value));
  }
  return {};
}

Resultado<void> ArbolesMotor::vaciar(std::string_view arbol) {
  auto t = db_.open_tree(arbol);
  if (!t) return std::unexpected(error_almacenamiento(t.error()));
  auto r = t->clear();
  if (!r) return std::unexpected(error_almacenamiento(r.error()));
  return {};
}

Resultado<void> ArbolesMotor::insertar(std::string_view arbol, std::span<const std::uint8_t> clave,
                                       std::span<const std::uint8_t> valor) {
  auto t = db_.open_tree(arbol);
  if (!t) return std::unexpected(error_almacenamiento(t.error()));
  auto r = t->insert(clave, std::vector<std::uint8_t>(valor.begin(), valor.end()));
  if (!r) return std::unexpected(error_almacenamiento(r.error()));
  return {};
}

Resultado<void> ArbolesMotor::flush() {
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
  VELMORA_LEER(verificado,
               recorrer_archivo_respaldo(ruta, nullptr, ComprobacionValores::Todos, otra_forma));

  // The previous trees, whole and durable, before the first write.
  const RecorridoArbolRespaldo actuales =
      [&](std::string_view arbol, const VisitaEntradaRespaldo& visita) -> Resultado<void> {
    return arboles.recorrer(arbol, visita);
  };
  VELMORA_PROBAR(escribir_archivo_respaldo(previa.native(), actuales));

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
  if (ec) return std::unexpected(error_io(ec.value()));
  if (!hay) return false;
  VELMORA_PROBAR(volver_a_previa(arboles, previa));
  return true;
}

}  // namespace velmora
