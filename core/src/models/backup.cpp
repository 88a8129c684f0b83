/*
 * Converts the opening and closing records of a backup to bytes and back. Writers and readers list
 * the fields in the same order, which is all that tells one field from the next. The values are
 * returned as read: comparing the version, the tree count or the checksum with anything is left to
 * the caller.
 */
#include "models/backup.hpp"
#include "models/propagar.hpp"

#include <utility>

namespace velmora {

namespace {

// Three fixed-width fields, 4 + 8 + 4 = 16 bytes, with none of the padding the struct may have in
// memory.
template <class S>
void volcar_header(S& s, const BackupHeader& h) {
  s.escribir_u32(h.version);
  s.escribir_i64(h.timestamp_unix);
  s.escribir_u32(h.cantidad_arboles);
}

// Begins with the same version and time fields as the header, but its total size varies with the
// list of names and the checksum text.
template <class S>
void volcar_metadata(S& s, const BackupMetadata& m) {
  s.escribir_u32(m.version);
  s.escribir_i64(m.timestamp_unix);
  s.escribir_lista_textos(m.arboles);
  s.escribir_u64(m.total_registros);
  s.escribir_texto(m.checksum_sha256);
}

}  // namespace

Bytes codificar_backup_header(const BackupHeader& header) {
  return codificar_exacto(header, [](auto& s, const BackupHeader& h) { volcar_header(s, h); });
}

Decodificado<BackupHeader> decodificar_backup_header(std::span<const std::uint8_t> datos) {
  Lector l(datos);
  VELMORA_LEER(version, l.leer_u32());
  VELMORA_LEER(tiempo, l.leer_i64());
  VELMORA_LEER(cantidad, l.leer_u32());
  return BackupHeader{version, tiempo, cantidad};
}

Bytes codificar_backup_metadata(const BackupMetadata& metadata) {
  return codificar_exacto(metadata,
                          [](auto& s, const BackupMetadata& m) { volcar_metadata(s, m); });
}

Decodificado<BackupMetadata> decodificar_backup_metadata(std::span<const std::uint8_t> datos) {
  Lector l(datos);
  VELMORA_LEER(version, l.leer_u32());
  VELMORA_LEER(tiempo, l.leer_i64());
  VELMORA_LEER(arboles, l.leer_lista_textos());
  VELMORA_LEER(total, l.leer_u64());
  VELMORA_LEER(checksum, l.leer_texto());
  // The list and the checksum are moved out of the locals; the numbers are simply copied.
  return BackupMetadata{version, tiempo, std::move(arboles), total, std::move(checksum)};
}

}  // namespace velmora
