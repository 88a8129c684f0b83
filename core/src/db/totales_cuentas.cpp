/*
 * Moves counts and sums of open accounts as rows come and go, and turns them into one figure or
 * into the entry's bytes. `agregar` files each positive balance under its decimal scale, and
 * `en_la_calle` joins the scales afterwards. The same code adds and takes off, with arithmetic
 * that wraps, so rows may leave in any order; but a row must be taken off with the content it was
 * added with.
 */
#include "db/totales_cuentas.hpp"

namespace velmora {
namespace {

// Below this many amounts of at most 96 bits, a sum modulo 2^128 is exact.
constexpr std::uint64_t kSumasExactas = std::uint64_t{1} << 32;
// Three 8-byte counts and one byte for the number of scales: 25 bytes.
constexpr std::size_t kCabecera = 8 * 3 + 1;
// The scale, its count and its 16-byte sum: 25 bytes as well.
constexpr std::size_t kPorEscala = 1 + 8 + 16;

// Lowest byte first whatever the machine, so 1000 becomes e8 03 and six zeros.
void poner_u64(Bytes& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t leer_u64(std::span<const std::uint8_t> b) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  return v;
}

}  // namespace

std::expected<Decimal, ErrorDecimal> saldo_de_cuenta(const VentaResumida& v) {
  // The stored total of an open account is not kept up to date: its lines are.
  auto total = v.lineas.total_usd();
  if (!total) return total;
  return total->restar(v.abonos_usd.value_or(Decimal()));
}

void TotalesCuentas::agregar(const VentaResumida& v, int signo) {
  if (!v.es_cuenta_abierta()) return;
  // Widened with its sign, -1 becomes 2^64 - 1, and adding that takes one off by wrapping.
  const auto paso = static_cast<std::uint64_t>(static_cast<std::int64_t>(signo));
  cuentas += paso;
  if (v.canal != "deuda") return;
  deudas += paso;
  const std::expected<Decimal, ErrorDecimal> saldo = saldo_de_cuenta(v);
  if (!saldo) {
    sin_saldo += paso;
    return;
  }
  if (saldo->signo() <= 0) return;
  const std::uint32_t s = saldo->escala();
  con_saldo[s] += paso;
  suma[s] += signo > 0 ? saldo->magnitud() : -saldo->magnitud();
}

std::optional<Decimal> TotalesCuentas::en_la_calle() const {
  if (sin_saldo != 0) return std::nullopt;
  Decimal total;
  for (std::uint32_t s = 0; s <= Decimal::kEscalaMaxima; ++s) {
    // A scale without debts is skipped so that it does not widen the result: once 10.00 has gone,
    // 0.5 stays 0.5 and does not become 0.50.
    if (con_saldo[s] == 0) continue;
    if (con_saldo[s] >= kSumasExactas) return std::nullopt;
    auto parte = Decimal::desde_partes(suma[s], false, s);
    if (!parte) return std::nullopt;
    auto sumado = total.sumar(*parte);
    if (!sumado) return std::nullopt;
    total = *sumado;
  }
  return total;
}

Bytes TotalesCuentas::codificar() const {
  Bytes b;
  b.reserve(kCabecera + kPorEscala * 2);
  poner_u64(b, cuentas);
  poner_u64(b, deudas);
  poner_u64(b, sin_saldo);
  std::uint8_t n = 0;
  for (const std::uint64_t c : con_saldo) n += c != 0 ? 1 : 0;
  b.push_back(n);
  for (std::uint32_t s = 0; s <= Decimal::kEscalaMaxima; ++s) {
    if (con_saldo[s] == 0) continue;
    b.push_back(static_cast<std::uint8_t>(s));
    poner_u64(b, con_saldo[s]);
    poner_u64(b, static_cast<std::uint64_t>(suma[s]));
    poner_u64(b, static_cast<std::uint64_t>(suma[s] >> 64));
  }
  return b;
}

std::optional<TotalesCuentas> TotalesCuentas::leer(std::span<const std::uint8_t> b) {
  if (b.size() < kCabecera) return std::nullopt;
  TotalesCuentas t;
  t.cuentas = leer_u64(b);
  t.deudas = leer_u64(b.subspan(8));
  t.sin_saldo = leer_u64(b.subspan(16));
  const std::size_t n = b[24];
  // The announced scales must fill the rest exactly, which also keeps the reads below inside `b`.
  if (b.size() != kCabecera + n * kPorEscala) return std::nullopt;
  int anterior = -1;
  for (std::size_t i = 0; i < n; ++i) {
    const std::span<const std::uint8_t> e = b.subspan(kCabecera + i * kPorEscala, kPorEscala);
    const int s = e[0];
    // Scales ascending, each once, each with a count: the one way to write it.
    if (s <= anterior || s > static_cast<int>(Decimal::kEscalaMaxima)) return std::nullopt;
    anterior = s;
    t.con_saldo[s] = leer_u64(e.subspan(1));
    if (t.con_saldo[s] == 0) return std::nullopt;
    // The low half comes first, at 9, and the high half at 17, as `codificar` writes them.
    t.suma[s] = (static_cast<Uint128>(leer_u64(e.subspan(17))) << 64) | leer_u64(e.subspan(9));
  }
  return t;
}

}  // namespace velmora
