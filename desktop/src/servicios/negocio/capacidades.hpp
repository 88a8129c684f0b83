#pragma once
// The capability set that follows from the business types ("rubros") chosen
// in the first-run wizard. It is derived whenever it is needed and never
// stored, so changing the table below changes every store at its next read.
//
// Business types: 0x1, 0x2, 0x4 and 0x8 are the wizard's four types; bits
// above 0x8 mean nothing and are ignored.
// Capabilities tested by the back end: 0x1 whole units, 0x2 weighed goods,
// 0x4 perishable goods in batches, 0x8 customer accounts; 0x10 to 0x80 come
// together with business type 0x8 and only the page reads them.
//
// Thread safety: a pure function.
#include <cstdint>

namespace velmora {

inline constexpr std::uint16_t kCapacidadCuentas = 0x8;

// 0 (no business type at all) enables everything (0xFF).
[[nodiscard]] std::uint16_t capacidades_de_rubros(std::uint16_t rubros);

}  // namespace velmora
