#pragma once
// The clock seam. Business code never reads the system clock directly: it asks
// `reloj_ahora()`, which tests can fix with `RelojFijo`.
//
// Thread safety: `reloj_ahora()` may be called from any thread. Installing a
// clock (`RelojFijo`) is meant for tests and must not race with readers.
#include <chrono>
#include <cstdint>

namespace velmora {

using Instante = std::chrono::system_clock::time_point;

// A source of wall-clock time.
class Reloj {
 public:
  virtual ~Reloj() = default;
  virtual Instante ahora() const = 0;
};

// The clock in force: the system clock unless a test installed another.
[[nodiscard]] Instante reloj_ahora();

// Installs `reloj` (nullptr restores the system clock) and returns the clock
// that was installed before.
const Reloj* instalar_reloj(const Reloj* reloj);

// A fixed, settable clock for tests; installed while it lives.
class RelojFijo final : public Reloj {
 public:
  explicit RelojFijo(std::int64_t unix_segundos);
  ~RelojFijo() override;
  RelojFijo(const RelojFijo&) = delete;
  RelojFijo& operator=(const RelojFijo&) = delete;

  Instante ahora() const override { return instante_; }
  void fijar(std::int64_t unix_segundos);
  void fijar(Instante instante) { instante_ = instante; }

 private:
  Instante instante_;
  const Reloj* anterior_;
};

}  // namespace velmora
