// libFuzzer target over the backup reader: any byte string is either a
// verified content or a refusal, never a crash, a hang, a read out of bounds
// or an allocation larger than the input allows.
//
// Each input is read twice: as it is, and with its trailer's checksum made to
// match its sections, so that the checks behind the checksum (the trailer
// against the sections, every value through its record decoder) see fuzzed
// bytes too; a fuzzer could never find a matching SHA-256 by itself.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "db/arboles.hpp"
#include "db/respaldo_lector.hpp"
#include "db/sha256_flujo.hpp"
#include "models/backup.hpp"
#include "models/fallo_interno.hpp"

namespace {

using velmora::Bytes;

// Walks the framing as the reader does and gives the input with its trailer
// re-encoded around the checksum of its contents; none when the framing or
// the trailer does not read.
std::optional<Bytes> con_checksum_corregido(std::span<const std::uint8_t> d) {
  std::size_t pos = 0;
  auto u32 = [&]() -> std::optional<std::uint32_t> {
    if (d.size() - pos < 4) return std::nullopt;
    const std::uint32_t v = std::uint32_t{d[pos]} | std::uint32_t{d[pos + 1]} << 8 |
                            std::uint32_t{d[pos + 2]} << 16 | std::uint32_t{d[pos + 3]} << 24;
    pos += 4;
    return v;
  };
  velmora::Sha256Flujo suma;
  auto tomar = [&](std::uint32_t n) {
    if (d.size() - pos < n) return false;
    suma.agregar(d.subspan(pos, n));
    pos += n;
    return true;
  };
  const auto largo_header = u32();
  if (!largo_header || d.size() - pos < *largo_header) return std::nullopt;
  auto header = velmora::decodificar_backup_header(d.subspan(pos, *largo_header));
  if (!header || !tomar(*largo_header) || header->cantidad_arboles > 64) return std::nullopt;
  for (std::uint32_t s = 0; s < header->cantidad_arboles; ++s) {
    const auto largo_nombre = u32();
    if (!largo_nombre || !tomar(*largo_nombre)) return std::nullopt;
    const auto cuenta = u32();
    if (!cuenta) return std::nullopt;
    suma.agregar_u32(*cuenta);
    for (std::uint32_t e = 0; e < *cuenta; ++e) {
      for (int campo = 0; campo < 2; ++campo) {
        const auto largo = u32();
        if (!largo || !tomar(*largo)) return std::nullopt;
      }
    }
  }
  auto trailer = velmora::decodificar_backup_metadata(d.subspan(pos));
  if (!trailer) return std::nullopt;
  trailer->checksum_sha256 = suma.terminar_hex();
  Bytes archivo(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(pos));
  const Bytes cola = velmora::codificar_backup_metadata(*trailer);
  archivo.insert(archivo.end(), cola.begin(), cola.end());
  return archivo;
}

void comprobar(std::span<const std::uint8_t> datos) {
  auto r = velmora::leer_respaldo(
      datos, [](std::span<const std::uint8_t> v) { return !v.empty() && v[0] == '{'; });
  if (!r) return;
  // What an accepted content promises its restore.
  if (r->secciones.size() != velmora::kNumArboles) velmora::fallo_interno("fuzz: secciones");
  std::uint64_t total = 0;
  for (const auto& s : r->secciones) total += s.entradas.size();
  if (total != r->metadata.total_registros) velmora::fallo_interno("fuzz: total");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::span<const std::uint8_t> entrada(datos, largo);
  comprobar(entrada);
  if (auto corregido = con_checksum_corregido(entrada)) comprobar(*corregido);
  return 0;
}
