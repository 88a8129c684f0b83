#include "db/restauracion.hpp"

#include <algorithm>
#include <array>
#include <bitset>

#include "db/arboles.hpp"
#include "db/ledger.hpp"
#include "models/fallo_interno.hpp"

// Invariant: no tree is written before the contents of all fifteen have been
// read and kept; from the first write on, every failure ends with each tree
// written so far put back to those kept contents.

namespace velmora {

namespace {

std::size_t indice_arbol(std::string_view nombre) {
  const auto it = std::find(kArboles.begin(), kArboles.end(), nombre);
  if (it == kArboles.end()) fallo_interno("reemplazar_arboles: seccion de un arbol desconocido");
  return static_cast<std::size_t>(it - kArboles.begin());
}

std::expected<void, DbError> llenar(ArbolesRestauracion& arboles, std::string_view nombre,
                                    const std::vector<EntradaRespaldo>& entradas) {
  auto vaciado = arboles.vaciar(nombre);
  if (!vaciado) return vaciado;
  for (const EntradaRespaldo& e : entradas) {
    auto r = arboles.insertar(nombre, e);
    if (!r) return r;
  }
  return {};
}

}  // namespace

std::expected<std::vector<EntradaRespaldo>, DbError> ArbolesMotor::leer(std::string_view arbol) {
  auto t = db_.open_tree(arbol);
  if (!t) return std::unexpected(error_almacenamiento(t.error()));
  std::vector<EntradaRespaldo> entradas;
  kovra::Iter it = t->iter();
  while (auto item = it.next()) {
    if (!item->has_value()) return std::unexpected(error_almacenamiento(item->error()));
    entradas.push_back(EntradaRespaldo{(*item)->first.to_vec(), (*item)->second.to_vec()});
  }
  return entradas;
}

std::expected<void, DbError> ArbolesMotor::vaciar(std::string_view arbol) {
  auto t = db_.open_tree(arbol);
  if (!t) return std::unexpected(error_almacenamiento(t.error()));
  auto r = t->clear();
  if (!r) return std::unexpected(error_almacenamiento(r.error()));
  return {};
}

std::expected<void, DbError> ArbolesMotor::insertar(std::string_view arbol,
                                                    const EntradaRespaldo& entrada) {
  auto t = db_.open_tree(arbol);
  if (!t) return std::unexpected(error_almacenamiento(t.error()));
  auto r = t->insert(entrada.clave, Bytes(entrada.valor));
  if (!r) return std::unexpected(error_almacenamiento(r.error()));
  return {};
}

std::expected<void, DbError> ArbolesMotor::flush() {
  auto r = db_.flush();
  if (!r) return std::unexpected(error_almacenamiento(r.error()));
  return {};
}

std::expected<void, DbError> reemplazar_arboles(ArbolesRestauracion& arboles,
                                                const ContenidoRespaldo& contenido) {
  std::bitset<kNumArboles> nombrados;
  for (const SeccionRespaldo& s : contenido.secciones) {
    const std::size_t i = indice_arbol(s.nombre);
    if (nombrados.test(i)) fallo_interno("reemplazar_arboles: arbol repetido");
    nombrados.set(i);
  }
  if (!nombrados.all()) fallo_interno("reemplazar_arboles: falta un arbol");

  std::array<std::vector<EntradaRespaldo>, kNumArboles> previos;
  for (std::size_t i = 0; i < kNumArboles; ++i) {
    auto leidos = arboles.leer(kArboles[i]);
    if (!leidos) return std::unexpected(std::move(leidos).error());
    previos[i] = std::move(*leidos);
  }

  // Puts back every tree written so far; the first failure is what the caller
  // sees. A put-back step that fails too goes on with the other trees: the
  // engine then refuses writes as a whole, and nothing better can be done here.
  auto deshacer = [&](std::size_t tocados, DbError fallo) -> std::expected<void, DbError> {
    for (std::size_t s = 0; s < tocados; ++s) {
      const std::string& nombre = contenido.secciones[s].nombre;
      (void)llenar(arboles, nombre, previos[indice_arbol(nombre)]);
    }
    (void)arboles.flush();
    return std::unexpected(std::move(fallo));
  };

  for (std::size_t s = 0; s < contenido.secciones.size(); ++s) {
    const SeccionRespaldo& seccion = contenido.secciones[s];
    auto r = llenar(arboles, seccion.nombre, seccion.entradas);
    if (!r) return deshacer(s + 1, std::move(r).error());
  }
  auto r = arboles.flush();
  if (!r) return deshacer(contenido.secciones.size(), std::move(r).error());
  return {};
}

}  // namespace velmora
