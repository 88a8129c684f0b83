/*
 * Decodes the payloads through SliceReader and returns every malformed input as an error, never a
 * partial result; read_meta is read_meta_entries with a callback that fills a map.
 */
#include "pagecache/payload.hpp"

namespace kovra {

Result<void> read_meta_entries(std::span<const std::uint8_t> payload,
                               const std::function<void(std::string_view, PageId)>& each) {
  SliceReader r(payload);
  while (!r.empty()) {
    auto name = r.bytes_view();
    if (!name) return std::unexpected(name.error());
    auto pid = r.varint();
    if (!pid) return std::unexpected(pid.error());
    // Entries ahead of a truncated one have already been handed out when the error returns, so a
    // caller must drop what it gathered, as read_meta does with its map.
    each(*name, *pid);
  }
  return {};
}

Result<MetaMap> read_meta(std::span<const std::uint8_t> payload) {
  MetaMap meta;
  auto ok = read_meta_entries(payload, [&](std::string_view name, PageId root) {
    meta.insert_or_assign(std::string(name), root);
  });
  if (!ok) return std::unexpected(ok.error());
  return meta;
}

Result<std::uint64_t> read_counter(std::span<const std::uint8_t> payload) {
  SliceReader r(payload);
  auto v = r.varint();
  if (!v) return std::unexpected(v.error());
  if (!r.empty()) return std::unexpected(Error::corruption());
  return *v;
}

Result<BlobPointer> read_blob_id(std::span<const std::uint8_t> payload) {
  // This check comes first because the read below dereferences its result without testing it.
  if (payload.size() != kBlobIdPayloadLen) return std::unexpected(Error::corruption());
  SliceReader r(payload);
  return static_cast<BlobPointer>(*r.u64());
}

}  // namespace kovra
