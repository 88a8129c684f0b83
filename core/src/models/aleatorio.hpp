#pragma once
// The randomness seam. Identifiers and salts take their bytes from
// `llenar_aleatorio`, which reads the operating system's secure source
// (OpenSSL's RAND_bytes) unless a test installed a deterministic source.
//
// Thread safety: `llenar_aleatorio` may be called from any thread; installing
// a source (`AleatorioFijo`) is meant for tests and must not race with callers.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace velmora {

// A source of random bytes. Returns false when it could not fill the buffer.
class FuenteAleatoria {
 public:
  virtual ~FuenteAleatoria() = default;
  [[nodiscard]] virtual bool llenar(std::span<std::uint8_t> destino) = 0;
};

// Fills `destino` from the installed source. The error text names the cause.
[[nodiscard]] std::expected<void, std::string> llenar_aleatorio(std::span<std::uint8_t> destino);

// The same for the random identifiers of new records, which a charge draws
// one per line: the system source is read in blocks of `kReservaIds` bytes
// into a reserve of the calling thread, and each call takes the next unused
// bytes of it, so a call costs a copy instead of a full call into OpenSSL
// (about 4 us each, most of it the generator's own checks). Every byte is
// handed out once: a fork's child drops the reserve it inherited, so parent
// and child never give the same bytes. Not for secrets (salts, keys), which
// should not sit in memory ahead of their use: those take
// `llenar_aleatorio`. An installed test source is read directly, call by
// call, as `llenar_aleatorio` reads it.
inline constexpr std::size_t kReservaIds = 1024;
[[nodiscard]] std::expected<void, std::string> llenar_aleatorio_para_ids(
    std::span<std::uint8_t> destino);

// Installs `fuente` (nullptr restores the system source); returns the previous one.
FuenteAleatoria* instalar_fuente_aleatoria(FuenteAleatoria* fuente);

// A deterministic source for tests (a counter-seeded xorshift), installed while
// it lives.
class AleatorioFijo final : public FuenteAleatoria {
 public:
  explicit AleatorioFijo(std::uint64_t semilla);
  ~AleatorioFijo() override;
  AleatorioFijo(const AleatorioFijo&) = delete;
  AleatorioFijo& operator=(const AleatorioFijo&) = delete;
  [[nodiscard]] bool llenar(std::span<std::uint8_t> destino) override;

 private:
  std::uint64_t estado_;
  FuenteAleatoria* anterior_;
};

}  // namespace velmora
