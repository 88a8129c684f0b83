/*
 * Wraps one OpenSSL digest context: the constructor starts it, each `agregar` overload extends the
 * same running sum, and `terminar_hex` closes it, so pieces split differently give the same digest
 * if their concatenated bytes match.
 */
#include "db/sha256_flujo.hpp"

#include <openssl/evp.h>

#include <array>

#include "db/firmas.hpp"
#include "models/fallo_interno.hpp"

namespace velmora {

// OpenSSL fails these calls only when it cannot allocate or has no SHA-256:
// neither is a condition of the data being summed.
struct Sha256Flujo::Contexto {
  EVP_MD_CTX* md = nullptr;
};

Sha256Flujo::Sha256Flujo() : ctx_(std::make_unique<Contexto>()) {
  ctx_->md = EVP_MD_CTX_new();
  if (ctx_->md == nullptr || EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1) {
    fallo_interno("Sha256Flujo: OpenSSL no inicio el digesto SHA-256");
  }
}

Sha256Flujo::~Sha256Flujo() {
  EVP_MD_CTX_free(ctx_->md);
}

void Sha256Flujo::agregar(std::span<const std::uint8_t> datos) {
  // An empty span may carry a null pointer; it adds nothing to the sum, so OpenSSL is not called.
  if (datos.empty()) return;
  if (EVP_DigestUpdate(ctx_->md, datos.data(), datos.size()) != 1) {
    fallo_interno("Sha256Flujo: OpenSSL no acepto los datos");
  }
}

void Sha256Flujo::agregar(std::string_view datos) {
  agregar(std::span(reinterpret_cast<const std::uint8_t*>(datos.data()), datos.size()));
}

void Sha256Flujo::agregar_u32(std::uint32_t v) {
  // Least significant byte first on any host: 0x01020304 is summed as 04 03 02 01.
  const std::array<std::uint8_t, 4> b{
      static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
      static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  agregar(b);
}

std::string Sha256Flujo::terminar_hex() {
  DigestoSha256 d{};
  unsigned int largo = 0;
  // Finalizing ends the context, which is not started again here, so no `agregar` may follow.
  if (EVP_DigestFinal_ex(ctx_->md, d.data(), &largo) != 1 || largo != d.size()) {
    fallo_interno("Sha256Flujo: OpenSSL no termino el digesto");
  }
  return hex_minusculas(d);
}

}  // namespace velmora
