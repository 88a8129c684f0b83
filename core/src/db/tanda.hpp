#pragma once
// `Tanda`: the writes of one shop operation (a sale, a void, a consumption,
// a stock movement, a settlement), collected in memory while the operation
// is worked out and then written by `Ledger::asentar` as one engine batch
// followed by one flush: after a crash the store holds all of them or none,
// and a failure before `asentar` leaves the store as it was.
//
// The operation's own reads see its writes: the store reads that take a
// `Tanda` (a product, a bakery batch, the bakery batches, the open shift)
// look at its writes before the trees. The last write of a key is the one
// kept, and the writes reach the engine tree by tree in key order.
//
// Thread safety: a plain value, used by the one thread that holds the store
// mutex for the operation.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>

#include "db/arboles.hpp"
#include "models/codificacion.hpp"

namespace velmora {

class Tanda {
 public:
  // Unsigned bytewise order, a key before every longer one that starts with
  // it: the engine's order of keys.
  struct OrdenBytes {
    using is_transparent = void;
    bool operator()(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) const {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }
  };
  // Key -> the value written, or none for a removal.
  using Cambios = std::map<Bytes, std::optional<Bytes>, OrdenBytes>;

  void escribir(Arbol arbol, std::span<const std::uint8_t> clave, Bytes valor);
  void quitar(Arbol arbol, std::span<const std::uint8_t> clave);

  // What the operation left under `clave`: null when it did not touch the
  // key, else the value written, or none for a removal.
  [[nodiscard]] const std::optional<Bytes>* pendiente(Arbol arbol,
                                                      std::span<const std::uint8_t> clave) const;
  [[nodiscard]] const Cambios& cambios(Arbol arbol) const {
    return cambios_[static_cast<std::size_t>(arbol)];
  }
  // Keys written or removed, over every tree.
  [[nodiscard]] std::size_t escrituras() const;
  [[nodiscard]] bool vacia() const { return escrituras() == 0; }

  // The operation changes a record the debt search lists (an account, a
  // debt): `asentar` moves `GENERACION_DEUDAS`.
  void mover_deudas() { mueve_deudas_ = true; }
  [[nodiscard]] bool mueve_deudas() const { return mueve_deudas_; }

 private:
  Cambios& de(Arbol arbol) { return cambios_[static_cast<std::size_t>(arbol)]; }
  // The last write of `clave`: a value, or none for a removal.
  void poner(Arbol arbol, std::span<const std::uint8_t> clave, std::optional<Bytes> valor);

  std::array<Cambios, kNumArboles> cambios_;
  bool mueve_deudas_ = false;
};

}  // namespace velmora
