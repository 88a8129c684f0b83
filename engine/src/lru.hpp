#pragma once
// Cache accounting: which pages' contents to drop from memory.
//
// Every successful write of a page, every page-in and one in 64 of a thread's
// reads of a page already in memory (the page cache samples them) record an
// access with the page's log size, rounded up to a power of two. Pages belong to one of 256 shards
// (id mod 256); each shard has a budget of cache_capacity / 256 bytes. When a
// shard's charged total exceeds its budget, its least recently accessed pages
// are named for page-out (the page cache then drops their contents).
//
// Accesses are queued lock-free in blocks of 64 per shard and applied in
// batches by whichever thread fills a block, under the shard's try-lock, so
// recency lags by up to one block per shard.
//
// Invariants:
// - a shard's total equals the sum of its entries' charged sizes;
// - an entry is in the recency list from its first applied access until it is
//   named for page-out, and only then is it charged;
// - a shard never evicts its last listed page, whatever its size.
//
// Thread safety: `record_access` may be called from any number of threads at
// once; every caller must hold an epoch guard, since blocks that another
// recorder may still touch are released through it.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "pagecache/pagetable.hpp"

namespace kovra {

namespace ebr {
class Guard;
}

namespace lru_detail {
inline constexpr std::size_t kShards = 256;
inline constexpr std::size_t kBlockSlots = 64;
inline constexpr unsigned kShardBits = 8;
inline constexpr std::uint64_t kLocalMask = (std::uint64_t{1} << 56) - 1;
}  // namespace lru_detail

// The size class of a page's log size: the smallest c with 2^c >= size (0 for
// sizes 0 and 1). A page is charged 2^class bytes.
std::uint8_t lru_size_class(std::uint64_t size);

class Lru {
 public:
  // `cache_capacity` is split evenly over the shards (at least 256 bytes).
  explicit Lru(std::uint64_t cache_capacity);
  ~Lru();

  Lru(const Lru&) = delete;
  Lru& operator=(const Lru&) = delete;

  // Records an access of `id` with log size `size`; returns the pages to page
  // out (usually none).
  [[nodiscard]] std::vector<PageId> record_access(PageId id, std::uint64_t size, ebr::Guard& guard);

  std::uint64_t shard_capacity() const { return shard_capacity_; }

 private:
  struct AccessBlock {
    std::atomic<std::uint64_t> len{0};
    std::atomic<std::uint64_t> slots[lru_detail::kBlockSlots] = {};
    AccessBlock* next = nullptr;  // link in the list of full blocks
  };

  struct Entry {
    std::list<std::uint64_t>::iterator node;
    bool listed = false;
    std::uint64_t size = 0;
  };

  struct Shard {
    std::atomic<AccessBlock*> current{nullptr};
    std::atomic<AccessBlock*> full{nullptr};
    std::atomic<std::uint8_t> lock{0};
    // Below: touched only while holding `lock`.
    std::vector<Entry> entries;
    std::list<std::uint64_t> recency;  // least recent at the front
    std::uint64_t total = 0;
  };

  void apply(Shard& shard, std::size_t shard_index, AccessBlock* blocks, ebr::Guard& guard,
             std::vector<PageId>& evicted);

  std::uint64_t shard_capacity_;
  std::unique_ptr<Shard[]> shards_;
};

}  // namespace kovra
