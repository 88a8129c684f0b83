#pragma once
// Payload codecs of the page updates that are not tree nodes: the META map,
// the counter, and the 8-byte payload that names a blob file (also the form of
// a batch manifest's Lsn). Node and link payloads live with the node code.
//
//   META      entries in ascending byte order of the names, each the name as a
//             byte string and the root page id as a varint; no count, nothing
//             between or after; an empty map is an empty payload
//   counter   one varint
//   blob id   one fixed u64 (the payload is exactly 8 bytes)
//
// Thread safety: pure functions.
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "kovra/error.hpp"
#include "pagecache/constants.hpp"
#include "serialization.hpp"

namespace kovra {

// The META map: tree name bytes to root page, in unsigned byte order of the
// names (std::string compares its chars as unsigned bytes).
using MetaMap = std::map<std::string, PageId, std::less<>>;

// Encoded size of a META map; `Map` iterates (name, PageId) pairs in name
// order with names convertible to std::string_view.
template <class Map>
std::size_t meta_size(const Map& meta) {
  std::size_t size = 0;
  for (const auto& [name, pid] : meta) {
    size += bytes_size(std::string_view(name).size()) + varint_size(pid);
  }
  return size;
}

template <class Map>
void write_meta(SliceWriter& w, const Map& meta) {
  for (const auto& [name, pid] : meta) {
    w.put_bytes(std::string_view(name));
    w.put_varint(pid);
  }
}

// Reads every (name, root) entry of a META payload, handing each to `each` in
// stored order; a truncated entry is Corruption. The names point into
// `payload`.
[[nodiscard]] Result<void> read_meta_entries(
    std::span<const std::uint8_t> payload,
    const std::function<void(std::string_view name, PageId root)>& each);
// The same into a MetaMap (a repeated name keeps its last root).
[[nodiscard]] Result<MetaMap> read_meta(std::span<const std::uint8_t> payload);

inline std::size_t counter_size(std::uint64_t counter) {
  return varint_size(counter);
}
inline void write_counter(SliceWriter& w, std::uint64_t counter) {
  w.put_varint(counter);
}
// A counter payload is exactly one varint; anything after it is Corruption.
[[nodiscard]] Result<std::uint64_t> read_counter(std::span<const std::uint8_t> payload);

inline constexpr std::size_t kBlobIdPayloadLen = 8;
inline void write_blob_id(SliceWriter& w, BlobPointer id) {
  w.put_u64(static_cast<std::uint64_t>(id));
}
// A blob id (or batch manifest) payload of other than 8 bytes is Corruption.
[[nodiscard]] Result<BlobPointer> read_blob_id(std::span<const std::uint8_t> payload);

}  // namespace kovra
