// The shift records: the open shift (kept between calls over the kept
// shifts, or walked with a tanda's shifts laid over them), every shift
// newest first, and a shift written.
//
// What must hold: the open shift answered is the one `cargar_jornada_abierta`
// names over the shifts as the tanda leaves them; a shift that does not
// decode fails the read, as a read of the whole tree would.
#include "db/ledger.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

#include "db/ledger_lecturas.hpp"
#include "db/ledger_memoria.hpp"
#include "models/propagar.hpp"

namespace velmora {

using namespace ledger_lecturas;

namespace {

// Positions of `registros` stable-sorted by `antes`, cut to `limite`, and the
// records moved out in that order.
template <class T, class Antes>
std::vector<T> ordenar_y_cortar(std::vector<T> registros, std::uint64_t limite, Antes&& antes) {
  std::vector<std::size_t> orden(registros.size());
  std::iota(orden.begin(), orden.end(), std::size_t{0});
  std::stable_sort(orden.begin(), orden.end(),
                   [&](std::size_t a, std::size_t b) { return antes(registros[a], registros[b]); });
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(limite, orden.size()));
  std::vector<T> salida;
  salida.reserve(n);
  for (std::size_t i = 0; i < n; ++i) salida.push_back(std::move(registros[orden[i]]));
  return salida;
}

}  // namespace

std::expected<std::optional<Jornada>, DbError> Ledger::cargar_jornada_abierta() const {
  return cargar_jornada_abierta(Tanda());
}

std::expected<std::optional<Jornada>, DbError> Ledger::cargar_jornada_abierta(
    const Tanda& tanda) const {
  // Without shifts of its own the tanda changes nothing here: the kept open
  // shift answers (the first shift that does not decode fails the read, as
  // the walk below fails it).
  if (tanda.cambios(Arbol::Jornadas).empty()) {
    VELMORA_PROBAR(en_memoria(*this, Arbol::Jornadas, memoria_->jornadas));
    return memoria_->abierta_guardada();
  }
  // The latest start; of equal ones the first in key order.
  std::optional<Jornada> abierta;
  VELMORA_PROBAR(recorrer_con_tanda(*this, Arbol::Jornadas, memoria_->jornadas, tanda,
                                    decodificar_jornada, [&](const Jornada& j) {
                                      if (j.estado != "abierta") return;
                                      if (!abierta || jornada_antes(j, *abierta)) abierta = j;
                                    }));
  return abierta;
}

std::uint64_t Ledger::recorridos_jornada_abierta() const {
  return memoria_->recorridos_jornadas;
}

std::expected<std::vector<Jornada>, DbError> Ledger::cargar_jornadas(std::uint64_t limite) const {
  VELMORA_LEER(jornadas, en_memoria(*this, Arbol::Jornadas, memoria_->jornadas));
  std::vector<Jornada> todas;
  todas.reserve(jornadas->entradas().size());
  for (const auto& e : jornadas->entradas()) todas.push_back(*e.registro);
  return ordenar_y_cortar(std::move(todas), limite, jornada_antes);
}

std::expected<void, DbError> Ledger::guardar_jornada(const Jornada& jornada) const {
  return escribir(*this, Arbol::Jornadas, bytes_de(jornada.id), codificar_jornada(jornada));
}

std::expected<void, DbError> Ledger::guardar_jornada(const Jornada& jornada, Tanda& tanda) const {
  tanda.escribir(Arbol::Jornadas, bytes_de(jornada.id), codificar_jornada(jornada));
  return {};
}

}  // namespace velmora
