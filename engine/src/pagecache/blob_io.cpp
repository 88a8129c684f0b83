/*
 * Stores one page update per file as four little-endian CRC-32 bytes, a kind byte and the data,
 * and reads it back. Writer and reader run the CRC over the kind byte and then the data, so a
 * changed kind is caught just as changed data is. Errors from the environment are passed on
 * wrapped in Error; only removal drops them.
 */
#include "pagecache/blob_io.hpp"

#include <string>

#include "crc32.hpp"

namespace kovra {

std::filesystem::path blob_path(const BlobStore& store, BlobPointer id) {
  return store.dir / std::to_string(id);
}

Result<void> write_blob(const BlobStore& store, MessageKind kind, BlobPointer id,
                        std::span<const std::uint8_t> data) {
  const std::uint8_t kind_byte = static_cast<std::uint8_t>(kind);
  // The kind goes in before the data; read_blob must keep the same order or every blob would read
  // as corrupt.
  const std::uint32_t crc = Crc32().update(std::span(&kind_byte, 1)).update(data).value();
  std::vector<std::uint8_t> bytes(5 + data.size());
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(crc >> (8 * i));
  bytes[4] = kind_byte;
  std::copy(data.begin(), data.end(), bytes.begin() + 5);

  // With create_new an id that already has a file fails here, before a byte of the old blob is
  // touched.
  auto file = store.env->open(blob_path(store, id), OpenOptions{.write = true, .create_new = true});
  if (!file) return std::unexpected(Error(file.error()));
  if (auto r = write_all_at(**file, bytes, 0); !r) return std::unexpected(Error(r.error()));
  // Both syncs are needed: the first covers the file's bytes, the second its name in the folder.
  if (store.sync) {
    if (auto r = (*file)->sync_all(); !r) return std::unexpected(Error(r.error()));
    if (auto r = store.env->sync_dir(store.dir); !r) return std::unexpected(Error(r.error()));
  }
  return {};
}

Result<std::pair<MessageKind, std::vector<std::uint8_t>>> read_blob(const BlobStore& store,
                                                                    BlobPointer id) {
  auto file = store.env->open(blob_path(store, id), OpenOptions::read_only());
  if (!file) return std::unexpected(Error(file.error()));
  auto all = read_all(**file);
  if (!all) return std::unexpected(Error(all.error()));
  // Four check bytes and the kind byte come first.
  if (all->size() < 5) return std::unexpected(Error(IoError::unexpected_eof()));
  const std::uint8_t* head = all->data();
  // A file of exactly five bytes is valid and gives empty data.
  std::vector<std::uint8_t> data(all->begin() + 5, all->end());

  const std::uint32_t stored = std::uint32_t{head[0]} | std::uint32_t{head[1]} << 8 |
                               std::uint32_t{head[2]} << 16 | std::uint32_t{head[3]} << 24;
  const std::uint32_t actual = Crc32().update(std::span(&head[4], 1)).update(data).value();
  if (stored != actual) return std::unexpected(Error::corruption(DiskPointer::new_blob(0, id)));
  // A kind byte of 12 or more that passes the check comes back as Corrupted in the pair, not as an
  // error.
  return std::pair{message_kind_from_byte(head[4]), std::move(data)};
}

void remove_blob(const BlobStore& store, BlobPointer id) {
  (void)store.env->remove_file(blob_path(store, id));
}

}  // namespace kovra
