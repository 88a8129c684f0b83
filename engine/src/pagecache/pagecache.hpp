#pragma once
// PageCache: maps page ids to the current in-memory state of each page.
//
// Every tree node, the META page (tree name -> root page) and the counter page
// live behind a page id. A page's state is an immutable PageRecord published in
// the page's slot of the page table: the log fragments that make up the page
// (a base, then zero or more links) and, when cached, the merged content. No
// record is changed in place: every change logs a message and publishes a new
// record by compare-and-swap against the view the caller read; the replaced
// record is released through the epoch guard of the thread that replaced it.
//
// Invariants:
// - a page's version is the version of its last fragment; a content change adds
//   one, while relocation, page-out and page-in keep it, so a writer that loses
//   its swap to one of those retries without the caller seeing a failure;
// - every reserved log message ends either completed or cancelled, and once a
//   page's swap has succeeded its message is always completed (a cancelled
//   message under a published record would make the page unreadable);
// - an id handed out by allocate_page always has a log record once the call
//   returns success; a failed allocation gives a fresh id back;
// - pages 0, 1 and kManifestPageId are never freed, paged out or loaded
//   through load_page;
// - a freed id re-enters `free` only after every guard that could hold a view
//   of the page has ended;
// - the slot of a recovered page that is not free stays empty until the page
//   is first asked for; its first record enters the empty slot by
//   compare-and-swap, so racing first askers all get the same one.
//
// Thread safety: every operation may be called from any number of threads at
// once, each holding its own epoch guard; views stay valid while that guard is
// held. `max` and `free` have their own mutexes; nothing else is locked.
// adopt_recovered runs on the opening thread before any other use.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kovra/disk_pointer.hpp"
#include "kovra/error.hpp"
#include "lru.hpp"
#include "meta.hpp"
#include "node.hpp"
#include "pagecache/pagetable.hpp"
#include "pagecache/snapshot.hpp"

namespace kovra {

namespace ebr {
class Guard;
}
class Log;

// One log message of a page.
struct FragmentInfo {
  DiskPointer location = DiskPointer::new_inline(0);
  std::uint64_t version = 0;  // the page's version once this fragment was written
  Lsn lsn = 0;                // where the message was reserved
  std::uint64_t log_len = 0;  // bytes the message takes in the log

  friend bool operator==(const FragmentInfo&, const FragmentInfo&) = default;
};

// Content of a freed page.
struct Free {
  friend bool operator==(const Free&, const Free&) = default;
};

// Content of the counter page.
struct Counter {
  std::uint64_t value = 0;
  friend bool operator==(const Counter&, const Counter&) = default;
};

// The materialised content of a page, one of the kinds below (in this order).
// A plain value; once it sits in a published record it is only read.
struct PageContent {
  std::variant<Link, Node, Free, Counter, Meta> value;

  bool is_link() const { return std::holds_alternative<Link>(value); }
  bool is_node() const { return std::holds_alternative<Node>(value); }
  bool is_free() const { return std::holds_alternative<Free>(value); }
  bool is_counter() const { return std::holds_alternative<Counter>(value); }
  bool is_meta() const { return std::holds_alternative<Meta>(value); }

  // Each accessor is a fatal fault when the content is of another kind.
  const Node& as_node() const;
  Node& as_node_mut();
  const Link& as_link() const;
  const Meta& as_meta() const;
  std::uint64_t as_counter() const;

  friend bool operator==(const PageContent&, const PageContent&) = default;
};

// "Node(...)", "Link(...)", "Free", "Counter(5)" or "Meta(...)".
std::string debug_string(const PageContent& content);

// The state of one page at one moment. Immutable once published in a slot, so
// any number of threads may read it under their guards.
//
// A record is counted: its slot holds one reference, which goes to the epoch
// when the record is replaced (retire) and is dropped once no guard can still
// see it; a reader that wants the record beyond its guard takes one more
// (RecordRef). The last release deletes it.
struct PageRecord {
  std::vector<FragmentInfo> fragments;
  std::optional<PageContent> content;  // absent: paged out
  mutable std::atomic<std::uint32_t> refs{1};

  // The version of the last fragment, 0 when there is none.
  std::uint64_t version() const { return fragments.empty() ? 0 : fragments.back().version; }
  // Freed (content Free) or never written (no fragments and no content; a
  // page held in memory only has content and no fragment).
  bool is_free() const { return content.has_value() ? content->is_free() : fragments.empty(); }
  // The page's log size: what the cache accounting charges for it.
  std::uint64_t total_log_len() const;
};

// "PageRecord { fragments: [...], content: ... }".
std::string debug_string(const PageRecord& record);

// Drops one reference of the record, deleting it with the last one.
void release_record(const PageRecord* record);
// Hands the slot's reference of a record that was just replaced in its slot to
// the epoch: it is dropped once every guard that could have read it has ended.
void retire(ebr::Guard& guard, const PageRecord* record);

// One counted reference of a record: keeps the record (and the node it holds)
// alive after the guard under which it was read has ended. Take it only from a
// record read under a guard that is still held. A plain value; one thread at a
// time.
class RecordRef {
 public:
  RecordRef() = default;
  explicit RecordRef(const PageRecord* record) : record_(record) {
    if (record_ != nullptr) record_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  // Takes over the one reference a record made for its caller already has
  // (a record no slot holds, as read_page_uncached makes).
  static RecordRef adopt(const PageRecord* record) {
    RecordRef ref;
    ref.record_ = record;
    return ref;
  }
  RecordRef(const RecordRef& other) : RecordRef(other.record_) {}
  RecordRef(RecordRef&& other) noexcept : record_(std::exchange(other.record_, nullptr)) {}
  RecordRef& operator=(RecordRef other) noexcept {
    std::swap(record_, other.record_);
    return *this;
  }
  ~RecordRef() {
    if (record_ != nullptr) release_record(record_);
  }

  const PageRecord* get() const { return record_; }
  const PageRecord& operator*() const { return *record_; }
  const PageRecord* operator->() const { return record_; }
  explicit operator bool() const { return record_ != nullptr; }

 private:
  const PageRecord* record_ = nullptr;
};

using PageView = BasicPageView<PageRecord>;

// The outcome of a compare-and-swap on a page that did not fail with an engine
// error: success with the new view, or failure because the slot held another
// record (the current view, when known, and the content that was not written,
// handed back so that the caller may retry or drop it). A plain value owned by
// the caller.
class CasOutcome {
 public:
  static CasOutcome success(PageView view) { return CasOutcome(view, std::nullopt, true); }
  static CasOutcome failure(std::optional<PageView> current, std::optional<PageContent> rejected) {
    return CasOutcome(current, std::move(rejected), false);
  }

  bool ok() const { return ok_; }
  // The new view on success; the current view on failure (when known).
  const std::optional<PageView>& view() const { return view_; }
  // The content handed back by a failure.
  std::optional<PageContent>& rejected() { return rejected_; }

 private:
  CasOutcome(std::optional<PageView> view, std::optional<PageContent> rejected, bool ok)
      : view_(view), rejected_(std::move(rejected)), ok_(ok) {}

  std::optional<PageView> view_;
  std::optional<PageContent> rejected_;
  bool ok_;
};

// What set_tree_root found: either the META page now names the new root, or
// the tree's root was not the expected one and `actual` holds it.
struct SetRootOutcome {
  bool installed = false;
  std::optional<PageId> actual;
};

class PageCache {
 public:
  // Builds an empty page cache over an open log. The open sequence fills it
  // from the recovered page states (install_recovered, set_max) before use.
  PageCache(std::shared_ptr<Log> log, std::uint64_t cache_capacity);
  // Flushes the log unless the store holds a global error.
  ~PageCache();

  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // --- page table and ids ---

  // The slot itself: empty for a recovered page that was never asked for
  // (page_table_get makes its record).
  PageTable<PageRecord>::Slot& page_table_slot(PageId id) { return table_.slot(id); }
  // The page's current record; none when the page does not exist.
  std::optional<PageView> page_table_get(PageId id) {
    auto& slot = table_.slot(id);
    if (const PageRecord* record = slot.load(std::memory_order_acquire)) [[likely]] {
      return PageView{record, &slot};
    }
    return recovered_view(id);
  }
  // Installs the first record of a fresh id; the slot must be empty.
  PageView page_table_install(PageId id, std::unique_ptr<PageRecord> record) {
    return table_.install(id, record.release());
  }

  // Hands out an id (the highest freed one first, else a fresh one) and writes
  // `content` as its first fragment.
  [[nodiscard]] Result<std::pair<PageId, PageView>> allocate_page(PageContent content,
                                                                  ebr::Guard& guard);
  // Writes Free over the page seen through `view`; the id becomes reusable
  // once every guard that could still see the page has ended.
  [[nodiscard]] Result<CasOutcome> free_page(PageId id, PageView view, ebr::Guard& guard);
  // A fresh id whose page holds `content` in memory only, with no log record
  // and never paged out: the pages a store opened read-only must have and
  // cannot log (its reserved pages when its log holds none, and the empty
  // trees it is asked for). Nothing of them reaches the folder.
  PageId allocate_in_memory(PageContent content);

  // --- page writes ---

  // Logs `content` (not a Link) as the page's new single base fragment and
  // swaps it in against `old`. `published` (when given) tells whether the
  // new record was swapped in, which an error result alone does not say.
  [[nodiscard]] Result<CasOutcome> cas_page(PageId id, PageView old, PageContent content,
                                            bool relocating, ebr::Guard& guard,
                                            bool* published = nullptr);
  // Logs `link` as one more fragment of the page and swaps in a record whose
  // content is `node` (the old node with the link applied). A failure hands
  // the link back as the rejected content. The whole-node rule for long
  // chains is the caller's (the tree's link operation).
  [[nodiscard]] Result<CasOutcome> append_link(PageId id, PageView old, const Link& link, Node node,
                                               ebr::Guard& guard);
  // append_link for several links at once: each is logged as one more
  // fragment, in order, and one swap installs a record whose content is
  // `node` (the old node with every link applied), so that readers see all
  // of them or none. `published` (when given) tells whether the record was
  // swapped in, which an error result alone does not say. A failure hands
  // back no content.
  static constexpr std::size_t kMaxAppendedLinks = 16;
  [[nodiscard]] Result<CasOutcome> append_links(PageId id, PageView old,
                                                std::span<const Link> links, Node node,
                                                ebr::Guard& guard, bool* published = nullptr);

  [[nodiscard]] Result<PageView> meta_page(ebr::Guard& guard);
  [[nodiscard]] Result<std::pair<PageView, std::uint64_t>> counter_page(ebr::Guard& guard);
  // Compare-and-swaps the root of tree `name` in the META page from
  // `expected` (none: the tree does not exist yet) to `new_root`.
  [[nodiscard]] Result<SetRootOutcome> set_tree_root(std::span<const std::uint8_t> name,
                                                     std::optional<PageId> expected,
                                                     PageId new_root, ebr::Guard& guard);

  // --- cache accounting ---

  [[nodiscard]] std::vector<PageId> record_access(PageId id, std::uint64_t size,
                                                  ebr::Guard& guard) {
    return lru_.record_access(id, size, guard);
  }
  // record_access of a page that came in or was written, with the pages it
  // names evicted.
  [[nodiscard]] Result<void> charge_access(PageId id, const PageRecord& record, ebr::Guard& guard) {
    auto named = record_access(id, record.total_log_len(), guard);
    if (named.empty()) return {};
    return evict_pages(named, guard);
  }
  // Drops the cached content of the named pages (never of 0, 1 or the
  // manifest id, nor of free pages, nor of a page with no fragment in the
  // log, which could not be read back, nor of a page the open batch wrote).
  [[nodiscard]] Result<void> evict_pages(std::span<const PageId> ids, ebr::Guard& guard);

  // --- reading ---

  // The page with its content cached as a Node, reading and merging its
  // fragments when paged out; none when the page does not exist or is free.
  //
  // A page in memory was charged when it came in (paged in or written); its
  // hits only refresh its recency, so one in kHitSample of them (counted per
  // thread, so that readers share no counter) is recorded. Every recorded hit
  // writes its shard's access block, which the readers of the same upper
  // pages on other cores then have to take back: recording each one (or one
  // in 16) had readers on many cores pass the root's shard between them. The
  // other hits are answered here, without a call.
  [[nodiscard]] Result<std::optional<PageView>> load_page(PageId id, ebr::Guard& guard) {
    if (PageView hit = page_hit(id); hit.read != nullptr) return std::optional<PageView>{hit};
    return load_page_recorded(id, guard);
  }
  // load_page in two parts, for a caller that takes the first one inline: the
  // page when it is in memory and this hit is not one to record (a view with
  // a null record otherwise, which a reserved page also gets), and then, only
  // when that gave none, the rest (which records a page found in memory).
  PageView page_hit(PageId id) {
    if (is_reserved_page_id(id)) return PageView{};
    auto& slot = table_.slot(id);
    const PageRecord* record = slot.load(std::memory_order_acquire);
    if (record != nullptr && record->content && !record->is_free() && !sample_hit()) {
      return PageView{record, &slot};
    }
    return PageView{};
  }
  [[nodiscard]] Result<std::optional<PageView>> load_page_recorded(PageId id, ebr::Guard& guard);
  // The page's node for a reader that leaves the cache as it found it (a
  // scan of a whole tree, which would otherwise push out every page the
  // screens use to make room for pages read once): a page in memory is taken
  // as it is, with no access recorded; a page that is not is read and merged
  // into a record of the caller's own, which no slot holds, is charged to
  // nobody and goes with the caller's last reference. The empty reference
  // when the page does not exist or is free; errors as load_page's. Call it
  // under a guard, as load_page.
  [[nodiscard]] Result<RecordRef> read_page_uncached(PageId id);
  // Reads one fragment of page `id` from the log or its blob file.
  [[nodiscard]] Result<PageContent> read_fragment(PageId id, Lsn lsn, DiskPointer location);

  // --- relocation ---

  // Rewrites page `id` at the head of the log when a fragment of it lies in the
  // segment at file offset `segment`.
  [[nodiscard]] Result<void> relocate_page(PageId id, LogOffset segment, ebr::Guard& guard);

  // --- open sequence ---

  // Sets the next never-used id.
  void set_max(PageId max);
  PageId max() const;
  // Takes the recovered page states (index = page id; none Uninitialized),
  // before any other use of the cache. A free page gets its record now and
  // its id joins `free`; a present page, paged out, gets its record (its
  // fragments, version 0) from its state when it is first asked for: an open
  // makes no record, nor touches the memory of one, for a page that nothing
  // reads.
  void adopt_recovered(std::vector<PageState> pages);
  // Reads a paged-out reserved page (0 or 1) into memory.
  [[nodiscard]] Result<void> page_in_reserved(PageId id, ebr::Guard& guard);

  // Id generator fields of the open store.
  std::atomic<std::uint64_t> idgen{0};
  std::atomic<std::uint64_t> idgen_persists{0};

  Log& log() { return *log_; }
  const std::shared_ptr<Log>& shared_log() const { return log_; }

  // "PageCache { max: {} free: {} }\n"
  std::string debug_string() const;

  // Test seam: called just before every compare-and-swap of cas_page and
  // append_link, with the page id.
  void set_before_swap_hook(std::function<void(PageId)> hook) { before_swap_ = std::move(hook); }

 private:
  struct FreeIds {
    std::mutex mu;
    std::vector<PageId> heap;  // max-heap
  };

  static constexpr unsigned kHitSample = 64;
  static bool sample_hit() {
    thread_local unsigned hits = 0;
    return ++hits % kHitSample == 0;
  }
  // cas_page; `published` (when given) tells whether the new record was
  // swapped in, which an error result alone does not say.
  Result<CasOutcome> swap_base(PageId id, PageView old, PageContent content, bool relocating,
                               ebr::Guard& guard, bool* published);
  void push_free(PageId id);
  // The page's fragments read and merged into one node.
  Result<Node> merge_fragments(PageId id, const std::vector<FragmentInfo>& fragments);
  // The one way both reads of a page (load_page_recorded, read_page_uncached)
  // find its node: `absent` when the page does not exist or is free;
  // `in_memory(view)` when its record holds the node; else the node merged
  // from the record's fragments, handed to `merged(view, node)`, which gives
  // the read's outcome or none to read the page afresh (its record changed
  // meanwhile). A merge that fails twice while the page's first fragment
  // stays the same ends with its error; one whose page moved meanwhile is
  // tried again where the page now is.
  template <class T, class InMemory, class Merged>
  Result<T> read_page_with(PageId id, T absent, InMemory in_memory, Merged merged);
  // page_table_get for an empty slot: the record of a recovered page that was
  // never asked for, made and installed now (or the one another thread
  // installed first); none for any other empty slot.
  [[gnu::noinline]] std::optional<PageView> recovered_view(PageId id);

  std::shared_ptr<Log> log_;
  Lru lru_;
  PageTable<PageRecord> table_;
  mutable std::mutex max_mu_;
  PageId max_ = 0;
  std::shared_ptr<FreeIds> free_;
  std::function<void(PageId)> before_swap_;
  // The recovered page states, read-only once adopted.
  std::vector<PageState> recovered_;
};

}  // namespace kovra
