#pragma once
// How the bytes of a history block are read in place (historial_bloques.md):
// a cursor that refuses whatever runs past the bytes, and the walk over a
// block's rows. Shared by the blocks' format and writes
// (historial_bloques.cpp) and by their walk and check
// (historial_recorrido.cpp); nothing else includes it.
//
// Thread safety: stateless functions; a `Cursor` belongs to one caller.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "db/historial_bloques.hpp"

namespace velmora::historial_bytes {

inline std::uint64_t leer_le(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{p[i]} << (8 * i);
  return v;
}

inline bool empieza(std::span<const std::uint8_t> clave, std::uint8_t prefijo) {
  return !clave.empty() && clave[0] == prefijo;
}

// Reads in place; every step refuses what runs past the bytes.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> b) : b_(b) {}
  bool fin() const { return pos_ == b_.size(); }
  bool saltar(std::size_t n) {
    if (b_.size() - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  std::optional<std::uint64_t> entero(std::size_t n) {
    if (b_.size() - pos_ < n) return std::nullopt;
    const std::uint64_t v = leer_le(b_.data() + pos_, n);
    pos_ += n;
    return v;
  }
  std::optional<std::span<const std::uint8_t>> trozo(std::size_t n) {
    if (b_.size() - pos_ < n) return std::nullopt;
    auto t = b_.subspan(pos_, n);
    pos_ += n;
    return t;
  }
  // A u32 length and its bytes.
  std::optional<std::span<const std::uint8_t>> texto() {
    auto n = entero(4);
    if (!n) return std::nullopt;
    return trozo(static_cast<std::size_t>(*n));
  }
  std::size_t pos() const { return pos_; }
  std::span<const std::uint8_t> resto() const { return b_.subspan(pos_); }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
};

// Calls `f(clave, fila)` for each row of a block; false when the bytes are
// not a block (a length past the end, bytes after the last row, a key that
// is empty or too long).
template <class F>
bool por_filas(std::span<const std::uint8_t> valor, F&& f) {
  Cursor c(valor);
  auto n = c.entero(4);
  if (!n) return false;
  for (std::uint64_t i = 0; i < *n; ++i) {
    auto lc = c.entero(2);
    if (!lc || *lc == 0) return false;
    auto clave = c.trozo(static_cast<std::size_t>(*lc));
    if (!clave) return false;
    auto fila = c.texto();
    if (!fila) return false;
    if (!f(*clave, *fila)) return true;
  }
  return c.fin();
}

}  // namespace velmora::historial_bytes
