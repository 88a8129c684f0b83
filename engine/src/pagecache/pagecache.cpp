/*
 * Keeps each page as a reference-counted record that is replaced by compare-and-swap in its table
 * entry, with durable changes also written to the log. A write reserves a message, swaps in a
 * record naming its position, informs the segment accounting and completes the message; a lost
 * swap aborts it. Reads use content held in memory or rebuild it from the record's log fragments.
 * Replaced records are released through the caller's epoch guard, so views stay readable while it
 * lasts, and then go to a pool of the releasing thread.
 */
#include "pagecache/pagecache.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "ebr.hpp"
#include "fatal.hpp"
#include "free_list.hpp"
#include "pagecache/blob_io.hpp"
#include "pagecache/header.hpp"
#include "pagecache/logger.hpp"
#include "pagecache/payload.hpp"
#include "pagecache/reservation.hpp"
#include "pagecache/segment.hpp"
#include "serialization.hpp"

namespace kovra {

// ---------------------------------------------------------------------------
// Content accessors and debug forms

const Node& PageContent::as_node() const {
  // Asking for the wrong alternative is a broken invariant, so this accessor and the ones after it
  // stop the process instead of returning an error.
  if (const Node* n = std::get_if<Node>(&value)) return *n;
  fatal(fmt::format("called as_node on non-Node: {}", debug_string(*this)));
}

Node& PageContent::as_node_mut() {
  if (Node* n = std::get_if<Node>(&value)) return *n;
  fatal(fmt::format("called as_node_mut on non-Node: {}", debug_string(*this)));
}

const Link& PageContent::as_link() const {
  if (const Link* l = std::get_if<Link>(&value)) return *l;
  fatal(fmt::format("called as_link on non-Link: {}", debug_string(*this)));
}

const Meta& PageContent::as_meta() const {
  if (const Meta* m = std::get_if<Meta>(&value)) return *m;
  fatal(fmt::format("called as_meta on {}", debug_string(*this)));
}

std::uint64_t PageContent::as_counter() const {
  if (const Counter* c = std::get_if<Counter>(&value)) return c->value;
  fatal(fmt::format("called as_counter on {}", debug_string(*this)));
}

std::string debug_string(const PageContent& content) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        // The last branch takes whatever is not named before it, which is Meta today; a further
        // alternative needs its own branch ahead of it.
        if constexpr (std::is_same_v<T, Link>) {
          return fmt::format("Link({})", debug_string(v));
        } else if constexpr (std::is_same_v<T, Node>) {
          return fmt::format("Node({})", debug_string(v));
        } else if constexpr (std::is_same_v<T, Free>) {
          return "Free";
        } else if constexpr (std::is_same_v<T, Counter>) {
          return fmt::format("Counter({})", v.value);
        } else {
          return fmt::format("Meta({})", debug_string(v));
        }
      },
      content.value);
}

std::uint64_t PageRecord::total_log_len() const {
  // A page held only in memory has no fragments and gives 0.
  std::uint64_t total = 0;
  for (const auto& f : fragments) total += f.log_len;
  return total;
}

namespace {

// Records of their own that a thread let go of, emptied, for its next writes:
// every write publishes a new record and the epoch frees the replaced ones in
// batches of a few hundred, so a write finds one here instead of allocating
// it and, most often, the room of its fragments with it. About what one
// collection frees; at most some 150 KiB a thread.
constexpr std::size_t kRecordPoolDepth = 256;
// A record whose fragments took more room than this gives it back when pooled.
constexpr std::size_t kPooledFragments = 12;

void delete_record(PageRecord* record) { delete record; }

// Set once the thread's pool is gone: a release during the thread's end after
// that deletes straight away. Trivially destructible, so it outlives the pool
// (see free_list.hpp).
thread_local bool record_pool_ended = false;

struct RecordPool {
  FreeList<PageRecord, kRecordPoolDepth, delete_record> records;
  ~RecordPool() {
    // The pooled records are freed first and the flag is raised last, after which releases on this
    // thread go straight to delete.
    records.clear();
    record_pool_ended = true;
  }
};

// Each thread pops and pushes only its own pool, so no lock is needed. A record joins the pool of
// the thread that dropped its last reference, whichever thread allocated it.
thread_local RecordPool record_pool;

// An empty record (no fragments, no content, one reference).
std::unique_ptr<PageRecord> new_record() {
  // The flag has to be tested before the pool is touched, since the pool may already be destroyed
  // while the thread is ending.
  if (!record_pool_ended) {
    if (PageRecord* kept = record_pool.records.pop()) return std::unique_ptr<PageRecord>(kept);
  }
  return std::make_unique<PageRecord>();
}

// Empties a record whose last reference was just dropped and keeps it for
// new_record, or deletes it when the pool is full or gone.
void recycle_record(PageRecord* record) {
  if (record_pool_ended || record_pool.records.full()) {
    delete record;
    return;
  }
  // This has to happen before the reset below, which destroys the node together with any storage
  // still in it.
  if (record->content && record->content->is_node()) {
    keep_index_storage(record->content->as_node_mut());
  }
  record->content.reset();
  if (record->fragments.capacity() > kPooledFragments) {
    // clear() would keep the capacity, so the vector is swapped with an empty temporary that frees
    // it. A capacity of 13 is given back; one of 12 is kept.
    std::vector<FragmentInfo>().swap(record->fragments);
  } else {
    record->fragments.clear();
  }
  // A pooled record already carries the one reference its next owner expects. Relaxed order is
  // enough because no other thread holds the record now.
  record->refs.store(1, std::memory_order_relaxed);
  // The content's release may have ended the thread's pool meanwhile.
  if (record_pool_ended || !record_pool.records.push(record)) delete record;
}

}  // namespace

void release_record(const PageRecord* record) {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
  // acquire-release order puts other holders' reads before the record is emptied.
  if (record->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Published records are const to their readers; with the last reference gone, changing this one
  // disturbs nobody.
  recycle_record(const_cast<PageRecord*>(record));
}

void retire(ebr::Guard& guard, const PageRecord* record) {
  // The table's reference is dropped only when no guard that could have seen the record remains. A
  // RecordRef may keep the record alive for longer.
  guard.defer([record] { release_record(record); });
}

std::string debug_string(const PageRecord& record) {
  std::string out = "PageRecord { fragments: [";
  for (std::size_t i = 0; i < record.fragments.size(); ++i) {
    const auto& f = record.fragments[i];
    if (i > 0) out += ", ";
    out += fmt::format("FragmentInfo {{ location: {}, version: {}, lsn: {}, log_len: {} }}",
                       f.location.to_string(), f.version, f.lsn, f.log_len);
  }
  out += "], content: ";
  out += record.content ? fmt::format("Some({})", debug_string(*record.content)) : "None";
  out += " }";
  return out;
}

namespace {

std::string debug_view(const PageView& view) {
  return fmt::format("PageView {{ read: {} }}", debug_string(*view.read));
}

FragmentLocation location_of(const FragmentInfo& f) {
  return FragmentLocation{f.location, f.lsn, f.log_len};
}

// A page's fragments as the segment accounting takes them: in place for the
// few a page has (links turn into a whole node at kMaxPageFragments), so that
// a whole-node write allocates nothing for its notice; a page recovered with
// more takes a vector.
class Locations {
 public:
  explicit Locations(const std::vector<FragmentInfo>& fragments) {
    // Sixteen fragments still fit in place; the seventeenth sends all of them to the vector.
    if (fragments.size() <= kInline) {
      auto* few = reinterpret_cast<FragmentLocation*>(few_);
      for (std::size_t i = 0; i < fragments.size(); ++i) {
        // few_ is raw storage, so each element has to be constructed before the span may show it.
        std::construct_at(few + i, location_of(fragments[i]));
      }
      span_ = std::span<const FragmentLocation>(few, fragments.size());
    } else {
      many_.reserve(fragments.size());
      for (const auto& f : fragments) many_.push_back(location_of(f));
      span_ = many_;
    }
  }
  // span_ points into this object's own storage, so a copy would point into the original.
  Locations(const Locations&) = delete;
  Locations& operator=(const Locations&) = delete;
  std::span<const FragmentLocation> span() const { return span_; }

 private:
  static constexpr std::size_t kInline = 16;
  // Nothing destroys the elements built in few_, so their type must not need it.
  static_assert(std::is_trivially_destructible_v<FragmentLocation>);
  alignas(FragmentLocation) unsigned char few_[kInline * sizeof(FragmentLocation)];
  std::vector<FragmentLocation> many_;
  std::span<const FragmentLocation> span_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Construction and teardown

PageCache::PageCache(std::shared_ptr<Log> log, std::uint64_t cache_capacity)
    : log_(std::move(log)), lru_(cache_capacity), free_(std::make_shared<FreeIds>()) {}

PageCache::~PageCache() {
  // Whatever happens here, the IO jobs end before the page cache does: each
  // holds the log file, whose lock a reopen right after this close needs.
  const std::shared_ptr<IoBufs>& iobufs = log_->iobufs();
  // After a failed background write there is nothing left to flush or sync. The jobs are still
  // waited for.
  if (iobufs->global_error()) {
    iobufs->wait_for_jobs();
    return;
  }
  (void)log_->flush();
  // The wait comes before the sync, so that the sync covers what the last jobs wrote.
  iobufs->wait_for_jobs();
  if (!log_->options().temporary) {
    if (auto synced = iobufs->file()->sync_all(); !synced) {
      // A destructor cannot return the error, and going on would hide that the log may not be
      // durable.
      fatal(fmt::format("failed to sync the log file at close: {}", synced.error().to_string()));
    }
  }
}

void PageCache::set_max(PageId max) {
  std::lock_guard lock(max_mu_);
  // max_ is the next id that was never handed out, one past the highest allocated page.
  max_ = max;
}

PageId PageCache::max() const {
  std::lock_guard lock(max_mu_);
  return max_;
}

void PageCache::adopt_recovered(std::vector<PageState> pages) {
  KOVRA_CHECK(recovered_.empty(), "recovered pages adopted twice");
  for (PageId id = 0; id < pages.size(); ++id) {
    const auto* free = std::get_if<PageFree>(&pages[id]);
    // Only free pages get a record now, because their ids must be on the heap before the first
    // allocation. Present pages wait in recovered_ until recovered_view is asked for them.
    if (free == nullptr) continue;
    auto record = new_record();
    // A free page keeps one fragment naming its log message, so that relocation can find that
    // message and move it.
    record->fragments.assign(1, FragmentInfo{free->ptr, 0, free->lsn, kMaxMsgHeaderLen});
    record->content = PageContent{Free{}};
    table_.install(id, record.release());
    // Reserved ids must never reach the heap, or allocate_page would hand one out for ordinary
    // data.
    if (!is_reserved_page_id(id)) push_free(id);
  }
  // The move comes last because `free` points into `pages` during the loop.
  recovered_ = std::move(pages);
}

std::optional<PageView> PageCache::recovered_view(PageId id) {
  // Ids allocated after the open lie beyond the recovered table.
  if (id >= recovered_.size()) return std::nullopt;
  const auto* present = std::get_if<PagePresent>(&recovered_[id]);
  if (present == nullptr) return std::nullopt;
  // The record carries no content, so the first read fetches it from the log.
  auto record = new_record();
  record->fragments.reserve(1 + present->frags.size());
  // The base has to be first and the links have to follow in their order: merge_fragments takes
  // the front as the whole node and applies the rest in sequence.
  record->fragments.push_back(
      FragmentInfo{present->base.ptr, 0, present->base.lsn, present->base.size});
  for (const Location& l : present->frags) {
    record->fragments.push_back(FragmentInfo{l.ptr, 0, l.lsn, l.size});
  }
  const PageView view = table_.install_if_empty(id, record.get());
  // Another thread's record went in first: ours was never seen.
  if (view.read == record.get()) record.release();
  return view;
}

std::string PageCache::debug_string() const {
  std::vector<PageId> free_ids;
  {
    // The ids are copied under the lock and formatted after it is released.
    std::lock_guard lock(free_->mu);
    free_ids = free_->heap;
  }
  return fmt::format("PageCache {{ max: {} free: [{}] }}\n", max(), fmt::join(free_ids, ", "));
}

// ---------------------------------------------------------------------------
// Writing pages

namespace {

// Runs `fn` with the log update of `content`: its shape, encoded size and
// encoder (the log picks the message kind from the page id, the shape and
// whether the encoding goes to a blob file).
template <class F>
auto with_update(const PageContent& content, F&& fn) {
  // The encoders refer to `content` instead of copying it, so it must stay alive and unchanged for
  // as long as the Update is used.
  return std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Link>) {
          auto encode = [&](SliceWriter& w) { write_link(w, v); };
          return fn(Update{UpdateShape::Link, link_size(v), encode});
        } else if constexpr (std::is_same_v<T, Node>) {
          auto encode = [&](SliceWriter& w) { write_node(w, v); };
          return fn(Update{UpdateShape::Replace, node_size(v), encode});
        } else if constexpr (std::is_same_v<T, Free>) {
          // A free page has no payload; the message's kind says everything.
          auto encode = [](SliceWriter&) {};
          return fn(Update{UpdateShape::Free, 0, encode});
        } else if constexpr (std::is_same_v<T, Counter>) {
          auto encode = [&](SliceWriter& w) { write_counter(w, v.value); };
          return fn(Update{UpdateShape::Replace, counter_size(v.value), encode});
        } else {
          auto encode = [&](SliceWriter& w) { write_meta(w, v.inner); };
          return fn(Update{UpdateShape::Replace, meta_size(v.inner), encode});
        }
      },
      content.value);
}

Result<Reservation> reserve_content(Log& log, PageId id, const PageContent& content) {
  return with_update(content, [&](const Update& update) { return log.reserve(id, update); });
}

// Decodes a fragment's payload by its message kind. The payload's check value
// has matched, so a payload that still does not decode is damage the check
// did not catch, reported as Corruption by the caller.
Result<PageContent> decode_page_payload(MessageKind kind, std::span<const std::uint8_t> payload) {
  // Inline and blob kinds share a branch because by now only the payload's bytes matter, not where
  // they were stored.
  switch (kind) {
    case MessageKind::Counter: {
      auto v = read_counter(payload);
      if (!v) return std::unexpected(v.error());
      return PageContent{Counter{*v}};
    }
    case MessageKind::InlineMeta:
    case MessageKind::BlobMeta: {
      auto m = read_meta(payload);
      if (!m) return std::unexpected(m.error());
      return PageContent{Meta{std::move(*m)}};
    }
    case MessageKind::InlineNode:
    case MessageKind::BlobNode: {
      auto n = read_node(payload);
      if (!n) return std::unexpected(n.error());
      return PageContent{std::move(*n)};
    }
    case MessageKind::InlineLink:
    case MessageKind::BlobLink: {
      auto l = read_link(payload);
      if (!l) return std::unexpected(l.error());
      return PageContent{std::move(*l)};
    }
    case MessageKind::Free:
      return PageContent{Free{}};
    // These kinds carry no page content, so arriving here with one means the caller did not filter
    // its read, and the process stops below.
    case MessageKind::Corrupted:
    case MessageKind::Canceled:
    case MessageKind::Cap:
    case MessageKind::BatchManifest:
      break;
  }
  fatal(fmt::format("unexpected pull: {}", message_kind_name(kind)));
}

}  // namespace

Result<CasOutcome> PageCache::cas_page(PageId id, PageView old, PageContent content,
                                       bool relocating, ebr::Guard& guard, bool* published) {
  return swap_base(id, old, std::move(content), relocating, guard, published);
}

// Replaces a page's whole content with a single new fragment. An error does not by itself mean
// that nothing changed: accounting, completion or charging can fail after the swap, and
// `published` tells the caller which side of the swap the error lies on.
Result<CasOutcome> PageCache::swap_base(PageId id, PageView old, PageContent content,
                                        bool relocating, ebr::Guard& guard, bool* published) {
  // A link describes only a change. As the sole fragment it would leave the page without a base to
  // apply it to.
  if (content.is_link()) {
    fatal(fmt::format("non-replacement used in cas_page: {}", kovra::debug_string(content)));
  }
  if (published != nullptr) *published = false;
  auto record = new_record();
  // The content is moved in once and stays in the record across retries, so a failed attempt costs
  // a new message but no new copy.
  record->content = std::move(content);
  PageView current = old;
  for (;;) {
    auto reservation = reserve_content(*log_, id, *record->content);
    if (!reservation) return std::unexpected(reservation.error());
    // Moving a page does not change it, so its version stays. From version 7 a relocation
    // publishes 7 and a real write publishes 8, which lets writers holding an older view tell the
    // two apart.
    const std::uint64_t version = relocating ? current->version() : current->version() + 1;
    record->fragments.assign(1, FragmentInfo{reservation->pointer(), version, reservation->lsn(),
                                             reservation->log_len()});
    // The hook runs in the gap between reserving and swapping, where another thread's change can
    // still make this attempt lose.
    if (before_swap_) before_swap_(id);

    const PageRecord* expected = current.read;
    // Release order makes the finished record readable through the pointer; acquire on failure
    // lets this thread read the winner's fields.
    if (current.entry->compare_exchange_strong(expected, record.get(), std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
      // The table's entry now holds the record, so the unique pointer must not free it.
      const PageRecord* fresh = record.release();
      if (published != nullptr) *published = true;
      const PageRecord* replaced = current.read;
      // From here on the record is visible to every thread: its message must
      // be completed whatever else fails, or the page becomes unreadable.
      auto accounted = log_->iobufs()->accounting()->mark_replace(
          id, fresh->fragments[0].lsn, Locations(replaced->fragments).span(),
          location_of(fresh->fragments[0]));
      retire(guard, replaced);
      // The failure is stored globally because the accounting no longer matches the published
      // page. The message is still completed before the error is returned.
      if (!accounted) log_->iobufs()->set_global_error(accounted.error());
      auto completed = reservation->complete();
      if (!accounted) return std::unexpected(accounted.error());
      if (!completed) return std::unexpected(completed.error());
      if (auto charged = charge_access(id, *fresh, guard); !charged) {
        return std::unexpected(charged.error());
      }
      return CasOutcome::success(PageView{fresh, current.entry});
    }

    // `expected` now holds the record that won.
    if (auto aborted = reservation->abort(); !aborted) return std::unexpected(aborted.error());
    const PageView winner{expected, current.entry};
    // Suppose the page was at version 4. A winner at 5 holds a real change, so the caller must
    // look again. A winner at 4 holds the same content, and a normal write retries on it, while a
    // relocation leaves that decision to its caller.
    if (relocating || winner->version() != current->version()) {
      // The caller gets its content back and can try again without having kept a copy.
      std::optional<PageContent> rejected = std::move(record->content);
      return CasOutcome::failure(winner, std::move(rejected));
    }
    // Same version: the winner only moved, paged out or paged in the page.
    current = winner;
  }
}

Result<CasOutcome> PageCache::append_link(PageId id, PageView old, const Link& link, Node node,
                                          ebr::Guard& guard) {
  auto appended = append_links(id, old, std::span(&link, 1), std::move(node), guard);
  // append_links reports a lost race without content, so the link is put back here for callers
  // that want to retry with it.
  if (appended && !appended->ok()) appended->rejected() = PageContent{link};
  return appended;
}

Result<CasOutcome> PageCache::append_links(PageId id, PageView old, std::span<const Link> links,
                                           Node node, ebr::Guard& guard, bool* published) {
  // The upper bound is the size of `held` below. With no links the swap would publish a record
  // without a new version.
  if (links.empty() || links.size() > kMaxAppendedLinks) {
    fatal(fmt::format("{} links appended to page {} in one swap", links.size(), id));
  }
  if (published != nullptr) *published = false;
  auto record = new_record();
  // `node` has to be the page with the links already applied: it becomes the in-memory content as
  // it stands, while a later read from the log rebuilds the page from base and links. The two must
  // agree.
  record->content = PageContent{std::move(node)};
  PageView current = old;
  // Each link's message is held reserved until the swap's outcome is known:
  // completed once the record is in, cancelled when it is not.
  std::optional<Reservation> held[kMaxAppendedLinks];
  // Goes on through all `count` reservations even when one abort fails, so none is left open, and
  // reports the first error.
  auto abort_held = [&](std::size_t count) -> Result<void> {
    Result<void> first;
    for (std::size_t i = 0; i < count; ++i) {
      auto aborted = held[i]->abort();
      held[i].reset();
      if (!aborted && first) first = std::unexpected(aborted.error());
    }
    return first;
  };
  for (;;) {
    // Room for the new fragments from the start: a copy followed by pushes
    // would allocate more than once.
    record->fragments.reserve(current->fragments.size() + links.size());
    // Assigning also drops the fragments that an earlier attempt pushed for its aborted messages.
    record->fragments.assign(current->fragments.begin(), current->fragments.end());
    for (std::size_t i = 0; i < links.size(); ++i) {
      // Encoded from the caller's link itself: wrapping it in a PageContent
      // would copy its key and value for nothing.
      const Link& link = links[i];
      auto encode = [&](SliceWriter& w) { write_link(w, link); };
      auto reservation = log_->reserve(id, Update{UpdateShape::Link, link_size(link), encode});
      if (!reservation) {
        (void)abort_held(i);
        return std::unexpected(reservation.error());
      }
      // Each link counts as one change: three links on a page at version 5 get versions 6, 7 and
      // 8.
      record->fragments.push_back(FragmentInfo{reservation->pointer(), current->version() + i + 1,
                                               reservation->lsn(), reservation->log_len()});
      // The reservation has to outlive this iteration, because one that is destroyed unfinished
      // cancels its message.
      held[i].emplace(std::move(*reservation));
    }
    if (before_swap_) before_swap_(id);

    const PageRecord* expected = current.read;
    if (current.entry->compare_exchange_strong(expected, record.get(), std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
      const PageRecord* fresh = record.release();
      if (published != nullptr) *published = true;
      // Retiring this early is fine because the new record has its own copy of the old fragments.
      retire(guard, current.read);
      // From here on the record is visible to every thread: each message must
      // be completed whatever else fails, or the page becomes unreadable.
      const std::size_t first_new = fresh->fragments.size() - links.size();
      Result<void> accounted;
      // Accounting stops at its first error, unlike the completion loop below, which has to reach
      // every message.
      for (std::size_t i = 0; i < links.size() && accounted; ++i) {
        accounted = log_->iobufs()->accounting()->mark_link(
            id, location_of(fresh->fragments[first_new + i]));
      }
      if (!accounted) log_->iobufs()->set_global_error(accounted.error());
      Result<void> completed;
      for (std::size_t i = 0; i < links.size(); ++i) {
        auto done = held[i]->complete();
        held[i].reset();
        if (!done && completed) completed = std::unexpected(done.error());
      }
      if (!accounted) return std::unexpected(accounted.error());
      if (!completed) return std::unexpected(completed.error());
      if (auto charged = charge_access(id, *fresh, guard); !charged) {
        return std::unexpected(charged.error());
      }
      return CasOutcome::success(PageView{fresh, current.entry});
    }

    if (auto aborted = abort_held(links.size()); !aborted) {
      return std::unexpected(aborted.error());
    }
    const PageView winner{expected, current.entry};
    // A changed version means that `node` was built on outdated content, so the caller has to
    // rebuild it. With the same version only the fragments may have moved, and the next attempt
    // copies them from the winner.
    if (winner->version() != current->version()) {
      return CasOutcome::failure(winner, std::nullopt);
    }
    current = winner;
  }
}

// ---------------------------------------------------------------------------
// Allocation

Result<std::pair<PageId, PageView>> PageCache::allocate_page(PageContent content,
                                                             ebr::Guard& guard) {
  std::optional<PageId> reused;
  {
    std::lock_guard lock(free_->mu);
    if (!free_->heap.empty()) {
      // The heap keeps the largest id in front, so free ids 3, 9 and 5 give 9 first. pop_heap
      // moves it to the back, where it can be removed.
      std::pop_heap(free_->heap.begin(), free_->heap.end());
      reused = free_->heap.back();
      free_->heap.pop_back();
    }
  }

  bool published = false;
  if (reused) {
    const PageId id = *reused;
    // A freed page keeps its table entry and a record with Free content, so a missing view or any
    // other content means the heap and the table disagree.
    auto view = page_table_get(id);
    if (!view) fatal(fmt::format("expected to find existing stack for re-allocated pid {}", id));
    if (!(*view)->is_free()) {
      fatal(fmt::format("failed to re-allocate pid {} which contained unexpected state {}", id,
                        debug_view(*view)));
    }
    // The version goes on from the free record instead of restarting, so a view from before the
    // reuse cannot pass for a current one.
    auto outcome = swap_base(id, *view, std::move(content), false, guard, &published);
    if (!outcome) {
      // Nothing was published: the id is still free and goes back.
      if (!published) push_free(id);
      return std::unexpected(outcome.error());
    }
    // Popping the id made this thread its only user. A relocation of the free page keeps the
    // version and is retried inside swap_base, so a failure here means someone else wrote the
    // page.
    if (!outcome->ok()) {
      fatal(fmt::format(
          "should always be able to install a new page during allocation, but failed for pid {}: "
          "{}",
          id, outcome->view() ? debug_view(*outcome->view()) : std::string("None")));
    }
    return std::pair{id, *outcome->view()};
  }

  // `max` stays locked across the first write, so ids become live in order.
  std::lock_guard lock(max_mu_);
  const PageId id = max_;
  max_ += 1;
  // swap_base needs a record to compare against, so an empty one goes in first; having no
  // fragments, it gives the accounting nothing to replace.
  const PageView fresh = page_table_install(id, new_record());
  auto outcome = swap_base(id, fresh, std::move(content), false, guard, &published);
  if (!outcome) {
    if (!published) {
      // Give the id back: an id without a log record would stop the next open.
      fresh.entry->store(nullptr, std::memory_order_release);
      retire(guard, fresh.read);
      // The lock has been held since the id was taken, so no later id exists and stepping back
      // leaves no gap.
      max_ = id;
    }
    return std::unexpected(outcome.error());
  }
  if (!outcome->ok()) {
    fatal(fmt::format(
        "should always be able to install a new page during allocation, but failed for pid {}: {}",
        id, outcome->view() ? debug_view(*outcome->view()) : std::string("None")));
  }
  return std::pair{id, *outcome->view()};
}

PageId PageCache::allocate_in_memory(PageContent content) {
  // Nothing is written to the log. The record has no fragments, which is how page-out and access
  // charging know to leave such a page alone.
  std::lock_guard lock(max_mu_);
  const PageId id = max_;
  max_ += 1;
  auto record = new_record();
  record->content = std::move(content);
  page_table_install(id, std::move(record));
  return id;
}

void PageCache::push_free(PageId id) {
  // Makes the id reusable at once. That suits ids no reader can hold a view of as a live page, as
  // at open or after an allocation that published nothing; free_page defers this step instead.
  std::lock_guard lock(free_->mu);
  free_->heap.push_back(id);
  std::push_heap(free_->heap.begin(), free_->heap.end());
}

Result<CasOutcome> PageCache::free_page(PageId id, PageView view, ebr::Guard& guard) {
  if (is_reserved_page_id(id)) {
    return std::unexpected(Error::unsupported(
        "you are not able to free the first couple pages, which are allocated for system internal "
        "purposes"));
  }
  // Freeing is an ordinary write of Free content, so it gets its own log message and loses to any
  // newer version of the page.
  auto outcome = cas_page(id, view, PageContent{Free{}}, false, guard);
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->ok()) {
    // Readers that saw the page before it was freed may still hold views of
    // it: the id becomes reusable only once their guards have ended.
    guard.defer([free = free_, id] {
      std::lock_guard lock(free->mu);
      // A second entry for one id would give the same page to two allocations, so the whole heap
      // is searched before the push.
      if (std::find(free->heap.begin(), free->heap.end(), id) != free->heap.end()) {
        fatal(fmt::format("pid {} was double-freed", id));
      }
      free->heap.push_back(id);
      std::push_heap(free->heap.begin(), free->heap.end());
    });
    return CasOutcome::success(*outcome->view());
  }
  // The rejected content is just the Free marker, so it is not passed on.
  return CasOutcome::failure(outcome->view(), std::nullopt);
}

// ---------------------------------------------------------------------------
// Reserved pages

Result<PageView> PageCache::meta_page(ebr::Guard&) {
  auto view = page_table_get(kMetaPageId);
  // A reserved page is expected to be in memory: this does not read it from the log, which is
  // page_in_reserved's task.
  if (!view || !(*view)->content) {
    return std::unexpected(
        Error::reportable_bug("failed to retrieve META page which should always be present"));
  }
  (void)(*view)->content->as_meta();
  return *view;
}

Result<std::pair<PageView, std::uint64_t>> PageCache::counter_page(ebr::Guard&) {
  auto view = page_table_get(kCounterPageId);
  if (!view || !(*view)->content) {
    return std::unexpected(
        Error::reportable_bug("failed to retrieve counter page which should always be present"));
  }
  // Value and view come from the same record, so a caller can swap against the view knowing which
  // value it replaces.
  return std::pair{*view, (*view)->content->as_counter()};
}

Result<SetRootOutcome> PageCache::set_tree_root(std::span<const std::uint8_t> name,
                                                std::optional<PageId> expected, PageId new_root,
                                                ebr::Guard& guard) {
  // All roots share one page, so a swap can be lost to a change of another tree's root. The loop
  // reads the page again and gives up only if this name's own root differs from `expected`.
  for (;;) {
    auto view = meta_page(guard);
    if (!view) return std::unexpected(view.error());
    const Meta& meta = (*view)->content->as_meta();
    const std::optional<PageId> actual = meta.get_root(as_chars(name));
    if (actual != expected) return SetRootOutcome{false, actual};
    // Other threads may be reading the published record, so the change is made on a copy.
    Meta copy = meta;
    copy.set_root(as_chars(name), new_root);
    auto outcome = cas_page(kMetaPageId, *view, PageContent{std::move(copy)}, false, guard);
    if (!outcome) return std::unexpected(outcome.error());
    if (outcome->ok()) return SetRootOutcome{true, new_root};
    if (!outcome->view()) {
      return std::unexpected(Error::reportable_bug(
          "replacing the META page has failed because the pagecache does not think it currently "
          "exists."));
    }
  }
}

// ---------------------------------------------------------------------------
// Page-out

Result<void> PageCache::evict_pages(std::span<const PageId> ids, ebr::Guard& guard) {
  // A page written by the open batch stays in memory: its messages cannot be
  // read back before the batch is written. The accounting has let it go
  // already; its next access charges it again.
  const std::optional<Lsn> batch = log_->iobufs()->open_batch_start();
  for (const PageId id : ids) {
    if (is_reserved_page_id(id)) continue;
    auto view = page_table_get(id);
    // Skips pages that are free, already paged out, or without fragments. The last kind exists
    // only in memory, and dropping its content would lose it.
    while (view && !(*view)->is_free() && (*view)->content && !(*view)->fragments.empty()) {
      // The last fragment is the newest, so comparing its Lsn covers the older ones too.
      if (batch && (*view)->fragments.back().lsn >= *batch) break;
      auto record = new_record();
      // The same fragments mean the same version, so a writer that loses to this swap retries
      // instead of reporting a conflict.
      record->fragments = (*view)->fragments;
      const PageRecord* expected = view->read;
      if (view->entry->compare_exchange_strong(expected, record.get(), std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
        record.release();
        retire(guard, view->read);
        break;
      }
      // The record changed meanwhile. The loop's conditions are checked again on the new one,
      // which may be free or already without content.
      view = PageView{expected, view->entry};
    }
  }
  return {};
}

// ---------------------------------------------------------------------------
// Reading

template <class T, class InMemory, class Merged>
Result<T> PageCache::read_page_with(PageId id, T absent, InMemory in_memory, Merged merged) {
  if (is_reserved_page_id(id)) {
    return std::unexpected(Error::unsupported(
        "you are not able to iterate over the first couple pages, which are reserved for storing "
        "metadata and monotonic ID generator info"));
  }
  std::optional<FragmentInfo> last_first;
  std::optional<Error> last_error;
  for (;;) {
    auto view = page_table_get(id);
    if (!view) return absent;
    const PageRecord& record = **view;
    if (record.content) {
      if (record.is_free()) return absent;
      return in_memory(*view);
    }
    if (record.fragments.empty()) return absent;
    // A page can be moved while its old fragments are being read, and such a read may fail
    // harmlessly. An error is therefore returned only when the next look still shows the same
    // first fragment; otherwise the new location is tried.
    if (last_first && *last_first == record.fragments.front() && last_error) {
      return std::unexpected(*last_error);
    }
    last_first = record.fragments.front();
    auto node = merge_fragments(id, record.fragments);
    if (!node) {
      last_error = node.error();
      continue;
    }
    if (std::optional<Result<T>> done = merged(*view, std::move(*node))) return std::move(*done);
    // The merged node did not go in: start over with fresh attempt values.
    last_first.reset();
    last_error.reset();
  }
}

Result<std::optional<PageView>> PageCache::load_page_recorded(PageId id, ebr::Guard& guard) {
  using Loaded = Result<std::optional<PageView>>;
  // The page given back with its access charged (see load_page).
  auto charged = [&](PageView view) -> Loaded {
    // Charging an access may fail, and then the caller gets that error instead of the view, even
    // though the page is in memory.
    if (auto paid = charge_access(id, *view.read, guard); !paid) {
      return std::unexpected(paid.error());
    }
    return std::optional<PageView>{view};
  };
  return read_page_with(
      id, std::optional<PageView>{},
      [&](PageView view) -> Loaded {
        // A page held in memory only is never paged out: nothing to charge.
        if (view->fragments.empty()) return std::optional<PageView>{view};
        // A sampled hit (see load_page), or a page that came in meanwhile.
        return charged(view);
      },
      [&](PageView view, Node node) -> std::optional<Loaded> {
        auto merged = new_record();
        // Only the in-memory form is merged. The log still holds base and links separately, so the
        // fragments and the version stay as they were.
        merged->fragments = view->fragments;
        merged->content = PageContent{std::move(node)};
        const PageRecord* expected = view.read;
        if (!view.entry->compare_exchange_strong(expected, merged.get(), std::memory_order_acq_rel,
                                                 std::memory_order_acquire)) {
          // Another thread changed the entry, so this node may be outdated; returning nothing
          // makes read_page_with look again.
          return std::nullopt;
        }
        const PageRecord* fresh = merged.release();
        retire(guard, view.read);
        return charged(PageView{fresh, view.entry});
      });
}

Result<Node> PageCache::merge_fragments(PageId id, const std::vector<FragmentInfo>& fragments) {
  std::vector<PageContent> contents;
  contents.reserve(fragments.size());
  // Fragments are read in order, oldest first, and the first failure drops what was collected. The
  // list must not be empty, because its front serves as the base.
  for (const auto& f : fragments) {
    auto content = read_fragment(id, f.lsn, f.location);
    if (!content) return std::unexpected(content.error());
    contents.push_back(std::move(*content));
  }
  Node& node = contents.front().as_node_mut();
  // Links are applied in the order they were written, so a later change of a key takes effect over
  // an earlier one.
  for (std::size_t i = 1; i < contents.size(); ++i) node.apply_link(contents[i].as_link());
  // `node` refers into `contents`, so without the move the whole node would be copied on return.
  return std::move(node);
}

Result<RecordRef> PageCache::read_page_uncached(PageId id) {
  // Content in memory is shared by taking a reference on its record. Otherwise the merged node
  // goes into a private record that is neither installed in the table nor charged, so such reads
  // leave the cache as it was.
  return read_page_with(
      id, RecordRef(), [](PageView view) -> Result<RecordRef> { return RecordRef(view.read); },
      [&](PageView view, Node node) -> std::optional<Result<RecordRef>> {
        auto own = new_record();
        own->fragments = view->fragments;
        own->content = PageContent{std::move(node)};
        // adopt takes over the one reference a new record starts with, so the record goes away
        // with its last RecordRef.
        return RecordRef::adopt(own.release());
      });
}

Result<void> PageCache::page_in_reserved(PageId id, ebr::Guard& guard) {
  for (;;) {
    auto view = page_table_get(id);
    // There is nothing to do when the page is missing, already in memory, or has no log message to
    // read.
    if (!view || (*view)->content || (*view)->fragments.empty()) return {};
    // Reserved pages are written whole each time, so more than one fragment breaks that rule.
    if ((*view)->fragments.size() != 1) {
      fatal(fmt::format("reserved page {} has {} fragments", id, (*view)->fragments.size()));
    }
    const FragmentInfo& f = (*view)->fragments.front();
    auto content = read_fragment(id, f.lsn, f.location);
    if (!content) return std::unexpected(content.error());
    auto record = new_record();
    record->fragments = (*view)->fragments;
    record->content = std::move(*content);
    const PageRecord* expected = view->read;
    // A lost swap drops the content just read and looks again, since the winner may have brought
    // the page in or moved it.
    if (view->entry->compare_exchange_strong(expected, record.get(), std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
      record.release();
      retire(guard, view->read);
      return {};
    }
  }
}

Result<PageContent> PageCache::read_fragment(PageId id, Lsn lsn, DiskPointer location) {
  // The conversion to unsigned below would turn a negative Lsn into a huge segment number.
  if (lsn < 0) fatal(fmt::format("negative lsn {} for a fragment of pid {}", lsn, id));
  const std::uint64_t segment_size = log_->options().segment_size;
  const std::uint64_t expected_segment = static_cast<std::uint64_t>(lsn) / segment_size;

  MessageKind kind;
  // The defaults matter for blobs: their file is read directly, without the message header, so
  // page and segment keep the expected values and pass the comparison below.
  PageId header_pid = id;
  SegmentNumber header_segment = expected_segment;
  std::vector<std::uint8_t> payload;
  if (location.is_blob()) {
    const BlobPointer blob = *location.blob();
    // The blob id is the Lsn of the message that created the file. After a relocation it differs
    // from `lsn`, which belongs to the newer message naming the same blob.
    if (auto durable = log_->make_durable(blob); !durable) {
      return std::unexpected(durable.error());
    }
    auto read = read_blob(log_->options().blobs, blob);
    if (!read) {
      const auto* io = read.error().get_if<Error::Io>();
      if (io != nullptr && io->error.kind() == IoErrorKind::NotFound) {
        // The page still refers to this blob, so a missing file is damage here, whereas
        // read_message reports it as a plain outcome.
        return std::unexpected(Error::corruption(location));
      }
      return std::unexpected(read.error());
    }
    kind = read->first;
    payload = std::move(read->second);
  } else {
    // The message may still sit in a write buffer, and reading the file before it is written would
    // find older bytes.
    if (auto durable = log_->make_durable(lsn); !durable) return std::unexpected(durable.error());
    auto read = read_message(*log_->iobufs()->file(), log_->options(), location.lid(), lsn);
    if (!read) return std::unexpected(read.error());
    if (auto* in = std::get_if<ReadInline>(&*read)) {
      kind = in->header.kind;
      header_pid = in->header.pid;
      header_segment = in->header.segment_number;
      payload = std::move(in->payload);
    } else if (auto* blob = std::get_if<ReadBlob>(&*read)) {
      kind = blob->header.kind;
      header_pid = blob->header.pid;
      header_segment = blob->header.segment_number;
      payload = std::move(blob->data);
    } else {
      // A cancelled, capped, corrupted or dangling result cannot stand behind a live page's
      // fragment.
      return std::unexpected(Error::corruption(location));
    }
  }

  // A fragment naming another page or segment means that the stored location
  // does not match the log: report the location rather than trust either.
  if (header_pid != id || header_segment != expected_segment) {
    return std::unexpected(Error::corruption(location));
  }

  auto decoded = decode_page_payload(kind, payload);
  if (!decoded) return std::unexpected(Error::corruption(location));
  // Readers answer for a free page from its in-memory content, so pulling a Free message from the
  // log means the page's state is inconsistent.
  if (decoded->is_free()) {
    return std::unexpected(
        Error::reportable_bug(fmt::format("non-link/replace found in pull of pid {}", id)));
  }
  return std::move(*decoded);
}

// ---------------------------------------------------------------------------
// Relocation

namespace {

bool in_segment(const FragmentInfo& f, LogOffset segment, std::uint64_t segment_size) {
  // Comparing segment indexes accepts any offset within the segment: with 4096-byte segments, 8192
  // and 9000 both give 2.
  return f.location.lid() / segment_size == segment / segment_size;
}

}  // namespace

// Rewrites the page elsewhere until none of its fragments lies in `segment`. Every lost race
// starts over from the table, because the thread that won may already have moved the page out.
Result<void> PageCache::relocate_page(PageId id, LogOffset segment, ebr::Guard& guard) {
  const std::uint64_t segment_size = log_->options().segment_size;
  for (;;) {
    auto view = page_table_get(id);
    if (!view) fatal(fmt::format("rewriting pid {} failed (no longer exists)", id));
    const PageRecord& record = **view;
    const bool present =
        std::any_of(record.fragments.begin(), record.fragments.end(),
                    [&](const FragmentInfo& f) { return in_segment(f, segment, segment_size); });
    if (!present) return {};

    if (record.fragments.size() == 1 && record.fragments[0].location.is_blob()) {
      // Move only the reference: the new message names the same blob file.
      const FragmentInfo& old = record.fragments[0];
      const BlobPointer blob = *old.location.blob();
      auto reservation = log_->reserve_blob_pointer(id, blob);
      if (!reservation) return std::unexpected(reservation.error());
      auto moved = new_record();
      // The content may be absent when the page is paged out; moving the reference works without
      // loading it.
      moved->content = record.content;
      // The old version is kept, as in any relocation, so concurrent writers go on against the
      // moved record.
      moved->fragments.assign(1, FragmentInfo{reservation->pointer(), old.version,
                                              reservation->lsn(), reservation->log_len()});
      const PageRecord* expected = view->read;
      if (!view->entry->compare_exchange_strong(expected, moved.get(), std::memory_order_acq_rel,
                                                std::memory_order_acquire)) {
        // Aborting a blob-pointer message leaves the blob file in place, which the page still
        // needs.
        if (auto aborted = reservation->abort(); !aborted) {
          return std::unexpected(aborted.error());
        }
        continue;
      }
      const PageRecord* fresh = moved.release();
      // The accounting has to learn of the new position even though the blob is the same, since
      // the old message no longer counts as live in its segment.
      auto accounted = log_->iobufs()->accounting()->mark_replace(
          id, fresh->fragments[0].lsn, Locations(record.fragments).span(),
          location_of(fresh->fragments[0]));
      retire(guard, view->read);
      if (!accounted) log_->iobufs()->set_global_error(accounted.error());
      auto completed = reservation->complete();
      if (!accounted) return std::unexpected(accounted.error());
      if (!completed) return std::unexpected(completed.error());
      return charge_access(id, *fresh, guard);
    }

    PageView target;
    PageContent content;
    if (id == kCounterPageId) {
      auto counter = counter_page(guard);
      if (!counter) return std::unexpected(counter.error());
      target = counter->first;
      content = PageContent{Counter{counter->second}};
    } else if (id == kMetaPageId) {
      auto meta = meta_page(guard);
      if (!meta) return std::unexpected(meta.error());
      target = *meta;
      content = PageContent{(*meta)->content->as_meta()};
    } else {
      // Loading merges the page's links into one node, so the rewrite leaves a single fragment
      // even if only one of several lay in the segment.
      auto loaded = load_page(id, guard);
      if (!loaded) return std::unexpected(loaded.error());
      if (*loaded) {
        target = **loaded;
        // The node is copied because the loaded record stays visible to other threads.
        content = PageContent{(**loaded)->content->as_node()};
      } else {
        auto again = page_table_get(id);
        if (!again) fatal("expected page missing in rewrite");
        if (!(*again)->is_free()) return {};
        target = *again;
        // A free page's message occupies the segment too, so it is written again elsewhere to keep
        // the page's free state in the log.
        content = PageContent{Free{}};
      }
    }
    // The relocating flag keeps the version and makes any concurrent change a failure, so this
    // loop checks the segment again instead of writing a copy that may not be needed.
    auto outcome = cas_page(id, target, std::move(content), true, guard);
    if (!outcome) return std::unexpected(outcome.error());
    if (outcome->ok()) return {};
  }
}

}  // namespace kovra
