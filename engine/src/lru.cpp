#include "lru.hpp"

#include <bit>
#include <thread>

#include <fmt/format.h>

#include "ebr.hpp"
#include "fatal.hpp"

namespace kovra {

using lru_detail::kBlockSlots;
using lru_detail::kLocalMask;
using lru_detail::kShardBits;
using lru_detail::kShards;

std::uint8_t lru_size_class(std::uint64_t size) {
  if (size <= 1) return 0;
  return static_cast<std::uint8_t>(std::bit_width(size - 1));
}

Lru::Lru(std::uint64_t cache_capacity)
    : shard_capacity_(cache_capacity >> kShardBits), shards_(new Shard[kShards]) {
  for (std::size_t i = 0; i < kShards; ++i) shards_[i].current.store(new AccessBlock());
}

Lru::~Lru() {
  for (std::size_t i = 0; i < kShards; ++i) {
    delete shards_[i].current.load();
    AccessBlock* b = shards_[i].full.load();
    while (b != nullptr) {
      AccessBlock* next = b->next;
      delete b;
      b = next;
    }
  }
}

std::vector<PageId> Lru::record_access(PageId id, std::uint64_t size, ebr::Guard& guard) {
  const std::size_t s = static_cast<std::size_t>(id % kShards);
  const std::uint64_t local = id >> kShardBits;
  const std::uint64_t item =
      (local & kLocalMask) | (std::uint64_t{lru_size_class(size)} << 56);
  // A slot value of 0 means "not written yet", so no access may encode as 0.
  // Every charged page is at least one message header long, which rules it out.
  if (item == 0) fatal(fmt::format("cache access of pid {} with size {} encodes as 0", id, size));

  Shard& shard = shards_[s];
  bool pushed = false;
  for (;;) {
    AccessBlock* block = shard.current.load(std::memory_order_acquire);
    const std::uint64_t index = block->len.fetch_add(1, std::memory_order_acq_rel);
    if (index < kBlockSlots) {
      block->slots[index].store(item, std::memory_order_release);
      break;
    }
    // The block is full: replace it; the thread that installs the new block
    // queues the full one and applies the queue afterwards.
    AccessBlock* fresh = new AccessBlock();
    AccessBlock* expected = block;
    if (shard.current.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
      AccessBlock* head = shard.full.load(std::memory_order_relaxed);
      do {
        block->next = head;
      } while (!shard.full.compare_exchange_weak(head, block, std::memory_order_release,
                                                 std::memory_order_relaxed));
      pushed = true;
    } else {
      delete fresh;
    }
  }

  std::vector<PageId> evicted;
  if (!pushed) return evicted;
  std::uint8_t unlocked = 0;
  if (!shard.lock.compare_exchange_strong(unlocked, 1, std::memory_order_acquire,
                                          std::memory_order_relaxed)) {
    return evicted;  // the holder or a later recorder applies the queue
  }
  AccessBlock* blocks = shard.full.exchange(nullptr, std::memory_order_acquire);
  apply(shard, s, blocks, guard, evicted);
  if (shard.lock.exchange(0, std::memory_order_release) != 1) {
    fatal("cache shard lock was released while not held");
  }
  return evicted;
}

void Lru::apply(Shard& shard, std::size_t shard_index, AccessBlock* blocks, ebr::Guard& guard,
                std::vector<PageId>& evicted) {
  // The queue is a stack; apply the oldest block first so that recency follows
  // the order in which accesses were recorded.
  std::vector<AccessBlock*> order;
  for (AccessBlock* b = blocks; b != nullptr; b = b->next) order.push_back(b);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    AccessBlock* block = *it;
    for (std::size_t i = 0; i < kBlockSlots; ++i) {
      std::uint64_t item = block->slots[i].load(std::memory_order_acquire);
      // The recorder that claimed the slot may not have stored yet.
      while (item == 0) {
        std::this_thread::yield();
        item = block->slots[i].load(std::memory_order_acquire);
      }
      const std::uint64_t local = item & kLocalMask;
      const std::uint64_t size = std::uint64_t{1} << ((item >> 56) % 64);
      if (shard.entries.size() <= local) shard.entries.resize(local + 1);
      Entry& entry = shard.entries[local];
      shard.total -= entry.size;
      entry.size = size;
      shard.total += size;
      if (!entry.listed) {
        entry.node = shard.recency.insert(shard.recency.end(), local);
        entry.listed = true;
      } else if (std::next(entry.node) != shard.recency.end()) {
        shard.recency.splice(shard.recency.end(), shard.recency, entry.node);
      }
      while (shard.total > shard_capacity_ && shard.recency.size() > 1) {
        const std::uint64_t victim = shard.recency.front();
        shard.recency.pop_front();
        Entry& e = shard.entries[victim];
        e.listed = false;
        shard.total -= e.size;
        e.size = 0;
        evicted.push_back((victim << kShardBits) + shard_index);
      }
    }
    guard.defer_delete(block);
  }
}

}  // namespace kovra
