#pragma once
// Reserved page ids and the page table: one atomic slot per page id.
//
// The table has two levels. The first level (2^19 slots) is allocated when the
// table is made; second-level nodes (2^18 slots each) are allocated zero-filled
// when an id first reaches them and are installed by compare-and-swap. A slot
// is empty or points to the page's current record; records are immutable once
// published, and a slot changes only by exchange or compare-and-swap.
//
// Invariants:
// - ids 0 .. 2^37 - 1 are addressable; a larger id is a fatal fault;
// - a second-level node, once installed, stays for the life of the table;
// - a record enters an empty slot only through install or install_if_empty,
//   which keep the end of the ids ever installed: no slot at or past it has
//   ever held a record (the destructor's walk stops there). Slots below it
//   may be empty: a recovered page gets its record when first asked for.
//
// Thread safety: every member may be called from any number of threads at once
// without a lock. The table does not reclaim records replaced in a slot; the
// page cache hands them to the epoch scheme. Records still in their slots are
// destroyed by the table's destructor, which must run when no thread uses it.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "fatal.hpp"
#include "pagecache/constants.hpp"

namespace kovra {

// Batch-manifest messages carry this id; it is never a page of the table.
inline constexpr PageId kManifestPageId = UINT64_MAX - 666;

// True for the three ids that the engine keeps for itself.
constexpr bool is_reserved_page_id(PageId id) {
  return id == kMetaPageId || id == kCounterPageId || id == kManifestPageId;
}

namespace detail {
inline constexpr unsigned kPageTableMaxBits = 37;
inline constexpr unsigned kPageTableFanoutBits = 18;
inline constexpr std::size_t kPageTableFanout = std::size_t{1} << kPageTableFanoutBits;
inline constexpr std::size_t kPageTableRootFanout = std::size_t{1}
                                                    << (kPageTableMaxBits - kPageTableFanoutBits);
}  // namespace detail

// The slot of a page and the record pointer that was read from it: the
// expected value of every compare-and-swap on the page. A view stays usable
// while the epoch guard under which it was read is held.
template <typename Record>
struct BasicPageView {
  const Record* read = nullptr;
  std::atomic<const Record*>* entry = nullptr;

  const Record& operator*() const { return *read; }
  const Record* operator->() const { return read; }
};

template <typename Record>
class PageTable {
 public:
  using Slot = std::atomic<const Record*>;
  using View = BasicPageView<Record>;

  PageTable() : root_(static_cast<std::atomic<Node*>*>(zeroed_pages(sizeof(RootArray)))) {}
  ~PageTable();

  PageTable(const PageTable&) = delete;
  PageTable& operator=(const PageTable&) = delete;

  // The slot of `id`, creating its second-level node when absent.
  Slot& slot(PageId id);

  // The slot of `id` and its current record; none when the slot is empty.
  std::optional<View> get(PageId id) {
    Slot& s = slot(id);
    const Record* r = s.load(std::memory_order_acquire);
    if (r == nullptr) return std::nullopt;
    return View{r, &s};
  }

  // Stores the first record of a fresh id. The slot must be empty.
  View install(PageId id, const Record* record) {
    Slot& s = slot(id);
    const Record* old = s.exchange(record, std::memory_order_acq_rel);
    if (old != nullptr)
      fatal(fmt::format("page table slot of pid {} was not empty on install", id));
    note_installed(id);
    return View{record, &s};
  }

  // Stores `record` in the slot of `id` when the slot is empty and answers
  // its view; otherwise leaves `record` with the caller and answers the
  // view of the record the slot holds.
  View install_if_empty(PageId id, const Record* record) {
    Slot& s = slot(id);
    const Record* expected = nullptr;
    if (!s.compare_exchange_strong(expected, record, std::memory_order_acq_rel,
                                   std::memory_order_acquire)) {
      return View{expected, &s};
    }
    note_installed(id);
    return View{record, &s};
  }

 private:
  struct Node {
    Slot slots[detail::kPageTableFanout];
  };
  using RootArray = std::atomic<Node*>[detail::kPageTableRootFanout];

  // The root (4 MiB) and each node (2 MiB) are fresh anonymous mappings: the
  // kernel hands them out zeroed and backs a page only once it is touched, so
  // an open neither clears nor faults in the megabytes a small store never
  // uses. An atomic pointer is a plain pointer in memory, and all-zero bytes
  // are its null value.
  static void* zeroed_pages(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) fatal("failed to map {} bytes for the page table", bytes);
    return p;
  }
  static void unmap(void* p, std::size_t bytes) { ::munmap(p, bytes); }

  // slot() for an id out of range (a fault) or whose node is not there yet.
  [[gnu::noinline]] Slot& slot_slow(PageId id);

  void note_installed(PageId id) {
    PageId end = installed_end_.load(std::memory_order_relaxed);
    while (end < id + 1 &&
           !installed_end_.compare_exchange_weak(end, id + 1, std::memory_order_acq_rel,
                                                 std::memory_order_relaxed)) {
    }
  }

  std::atomic<Node*>* root_;
  // One above the highest root slot that ever got a node: the destructor's walk
  // ends there.
  std::atomic<std::size_t> root_end_{0};
  // One above the highest id that install or install_if_empty ever filled.
  std::atomic<PageId> installed_end_{0};
};

template <typename Record>
typename PageTable<Record>::Slot& PageTable<Record>::slot(PageId id) {
  // Every read of a page passes here: the usual case, an id in range whose
  // node is there, is a few instructions; the rest is out of line.
  const std::size_t l1 = static_cast<std::size_t>(id >> detail::kPageTableFanoutBits);
  const std::size_t l2 = static_cast<std::size_t>(id & (detail::kPageTableFanout - 1));
  if (id <= (PageId{1} << detail::kPageTableMaxBits) && l1 < detail::kPageTableRootFanout)
      [[likely]] {
    if (Node* node = root_[l1].load(std::memory_order_acquire)) [[likely]] {
      return node->slots[l2];
    }
  }
  return slot_slow(id);
}

template <typename Record>
typename PageTable<Record>::Slot& PageTable<Record>::slot_slow(PageId id) {
  if (id > (PageId{1} << detail::kPageTableMaxBits)) {
    fatal(fmt::format("trying to access key of {}, which is higher than 2 ^ {}", id,
                      detail::kPageTableMaxBits));
  }
  const std::size_t l1 = static_cast<std::size_t>(id >> detail::kPageTableFanoutBits);
  const std::size_t l2 = static_cast<std::size_t>(id & (detail::kPageTableFanout - 1));
  if (l1 >= detail::kPageTableRootFanout) {
    fatal(fmt::format("page table index {} out of range for pid {}", l1, id));
  }
  std::atomic<Node*>& first = root_[l1];
  Node* node = first.load(std::memory_order_acquire);
  if (node == nullptr) {
    // Zeroed pages: every slot starts empty.
    Node* fresh = static_cast<Node*>(zeroed_pages(sizeof(Node)));
    if (first.compare_exchange_strong(node, fresh, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
      node = fresh;
      std::size_t end = root_end_.load(std::memory_order_relaxed);
      while (end < l1 + 1 && !root_end_.compare_exchange_weak(end, l1 + 1)) {
      }
    } else {
      unmap(fresh, sizeof(Node));  // another thread installed its node first; `node` holds it
    }
  }
  return node->slots[l2];
}

// How the table lets go of the records still in its slots when it is
// destroyed; a record type with its own count provides an overload.
template <typename Record>
void release_record(const Record* record) {
  delete record;
}

template <typename Record>
PageTable<Record>::~PageTable() {
  // A lookup of a high id creates its node even where no page lives, so the
  // walk visits every node rather than stopping at the first gap; within them
  // it reads no slot past the ids ever installed (reading the untouched rest
  // of a node would only map the kernel's zero pages in, one by one).
  const std::size_t end = root_end_.load(std::memory_order_acquire);
  const PageId installed = installed_end_.load(std::memory_order_acquire);
  for (std::size_t i = 0; i < end; ++i) {
    Node* node = root_[i].load(std::memory_order_acquire);
    if (node == nullptr) continue;
    const PageId first = PageId{i} << detail::kPageTableFanoutBits;
    const std::size_t used =
        installed <= first
            ? 0
            : static_cast<std::size_t>(std::min<PageId>(installed - first, detail::kPageTableFanout));
    for (std::size_t j = 0; j < used; ++j) {
      if (const Record* r = node->slots[j].load(std::memory_order_acquire)) release_record(r);
    }
    unmap(node, sizeof(Node));
  }
  unmap(root_, sizeof(RootArray));
}

}  // namespace kovra
