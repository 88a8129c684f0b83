#pragma once
// The header and the trailer of a backup file (the file's framing is described
// in db/respaldo.md). Both are encoded like every stored record: fields in
// order, with no names or lengths around them.
//
// Thread safety: plain values; a const one may be read from many threads.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "models/codificacion.hpp"

namespace velmora {

struct BackupHeader {
  std::uint32_t version = 0;
  std::int64_t timestamp_unix = 0;
  std::uint32_t cantidad_arboles = 0;

  friend bool operator==(const BackupHeader&, const BackupHeader&) = default;
};

struct BackupMetadata {
  std::uint32_t version = 0;
  std::int64_t timestamp_unix = 0;
  std::vector<std::string> arboles;
  std::uint64_t total_registros = 0;
  std::string checksum_sha256;

  friend bool operator==(const BackupMetadata&, const BackupMetadata&) = default;
};

[[nodiscard]] Bytes codificar_backup_header(const BackupHeader& header);
[[nodiscard]] Decodificado<BackupHeader> decodificar_backup_header(
    std::span<const std::uint8_t> datos);
[[nodiscard]] Bytes codificar_backup_metadata(const BackupMetadata& metadata);
[[nodiscard]] Decodificado<BackupMetadata> decodificar_backup_metadata(
    std::span<const std::uint8_t> datos);

}  // namespace velmora
