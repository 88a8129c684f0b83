/*
 * Ids start from one fresh UUID, and a failed random source travels up as the error. Names pass
 * through a trim, a byte limit and a control-character check, and the trimmed copy is what callers
 * get.
 */
#include "servicios/comun/identificadores.hpp"

#include <algorithm>
#include <utility>

#include "models/recortar.hpp"
#include "models/uuid.hpp"
#include "servicios/comun/conversiones_error.hpp"
#include "servicios/comun/textos.hpp"

namespace velmora {

std::expected<std::string, UIError> uuid_nuevo() {
  auto id = nuevo_uuid_v4();
  if (!id) return err_de_db(DbError(DbError::Io{std::move(id).error()}));
  return std::move(*id);
}

// A `cifras` above 8 is capped before the UUID's first hyphen; 0 gives the prefix alone.
std::expected<std::string, UIError> id_aleatorio(std::string_view prefijo, std::size_t cifras) {
  auto uuid = uuid_nuevo();
  if (!uuid) return std::unexpected(std::move(uuid.error()));
  // The first group of a UUID text holds eight hex digits.
  return std::string(prefijo) + uuid->substr(0, std::min<std::size_t>(cifras, 8));
}

std::expected<std::string, UIError> nombre_recortado(std::string_view nombre, std::size_t maximo,
                                                     std::string_view diagnostico) {
  const std::string_view recortado = recortar(nombre);
  // The limit counts UTF-8 bytes after trimming, so an accented letter may use two. This check
  // comes first: an overlong name gets the caller's `diagnostico` even if it also holds control
  // characters.
  if (recortado.empty() || recortado.size() > maximo) {
    return std::unexpected(UIError("nombre invalido", std::string(diagnostico)));
  }
  if (auto r = exigir_nombre(recortado, "El nombre", "nombre invalido"); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return std::string(recortado);
}

std::expected<std::string, UIError> nombre_de_operador(std::string_view nombre) {
  return nombre_recortado(nombre, 30, "1-30 caracteres");
}

}  // namespace velmora
