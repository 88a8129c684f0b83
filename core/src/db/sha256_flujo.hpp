#pragma once
// A SHA-256 computed over bytes fed in pieces, for a checksum taken while a
// file is written or read (never over the whole file held at once).
//
// Thread safety: one object per thread; not copyable.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

class Sha256Flujo {
 public:
  Sha256Flujo();
  ~Sha256Flujo();
  Sha256Flujo(const Sha256Flujo&) = delete;
  Sha256Flujo& operator=(const Sha256Flujo&) = delete;

  void agregar(std::span<const std::uint8_t> datos);
  void agregar(std::string_view datos);
  void agregar_u32(std::uint32_t v);
  // The digest as 64 lowercase hexadecimal characters; the object is spent.
  [[nodiscard]] std::string terminar_hex();

 private:
  struct Contexto;
  std::unique_ptr<Contexto> ctx_;
};

}  // namespace velmora
