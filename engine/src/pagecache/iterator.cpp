#include "pagecache/iterator.hpp"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

#include "env.hpp"
#include "fatal.hpp"
#include "pagecache/segment_header.hpp"
#include "serialization.hpp"
#include "threadpool.hpp"

namespace kovra {

namespace {

// A header is read from at most this many bytes at a message's position.
constexpr std::size_t kHeaderWindow = 128;

Lsn segment_base(Lsn lsn, std::uint64_t segment_size) {
  return lsn / static_cast<Lsn>(segment_size) * static_cast<Lsn>(segment_size);
}

// The header of the segment at `offset`: none when the file ends before it.
Result<std::optional<SegmentHeader>> read_header_at(File& file, LogOffset offset) {
  std::uint8_t buf[kSegHeaderLen];
  auto n = read_up_to(file, buf, offset);
  if (!n) return std::unexpected(Error(n.error()));
  if (*n < kSegHeaderLen) return std::optional<SegmentHeader>();
  auto h = read_segment_header(buf);
  if (!h) return std::unexpected(h.error());
  return std::optional<SegmentHeader>(*h);
}

}  // namespace

Result<HeaderScan> scan_segment_headers(Lsn min, const LogSource& source) {
  auto len = source.file->len();
  if (!len) return std::unexpected(Error(len.error()));
  const std::uint64_t seg = source.segment_size;
  std::uint64_t count = *len / seg;
  // A trailing piece counts only when it can hold a segment header.
  if (*len % seg >= kSegHeaderLen) ++count;

  // Read one after the other on this thread: a header is 20 bytes, and a job
  // per header on the IO pool cost more in hand-offs and wake-ups than the
  // reads themselves.
  HeaderScan scan;
  scan.highest_stable = min;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto result = read_header_at(*source.file, i * seg);
    if (!result) return std::unexpected(result.error());
    const std::optional<SegmentHeader>& h = *result;
    // Damaged headers, and segments of an earlier use below the snapshot's
    // segment, are not part of the log. The all-ones position is never handed
    // out, so a header naming it is damage as well.
    if (!h || !h->ok || h->lsn < min || h->lsn == INT64_MAX) continue;
    const LogOffset offset = i * seg;
    auto [it, inserted] = scan.ordering.emplace(h->lsn, offset);
    if (!inserted) {
      // Two segments claiming one position: only damage does that, and neither
      // can be trusted over the other.
      return std::unexpected(Error::corruption(DiskPointer::new_inline(offset)));
    }
    scan.highest_stable = std::max(scan.highest_stable, h->max_stable_lsn);
  }
  return scan;
}

// Where a walk of one segment left it.
enum class WalkStop {
  Exhausted,  // no room for another message: the log goes on in the next segment
  Dropped,    // a cap, or damage skipped over: the next segment too
  End,        // the valid log ends here
  Error,      // a failed system call; the walk of the log returns it
};

// A message of a walk as the walk keeps it until the iterator hands it out:
// its position inside the segment (which gives its Lsn and file offset), its
// length and kind, and whether it names a blob (the blob ids are kept apart,
// in order). A third of a LogItem's size: the iterator reads every one of
// them from the cache of the processor that walked the segment.
struct WalkItem {
  PageId pid = 0;
  std::uint32_t pos = 0;
  std::uint32_t len_kind = 0;  // length << 4 | names a blob << 3 | kind

  // `item`, found in the segment whose base is `segment_lsn`.
  static WalkItem of(const LogItem& item, Lsn segment_lsn) {
    return WalkItem{item.pid, static_cast<std::uint32_t>(item.lsn - segment_lsn),
                    static_cast<std::uint32_t>(item.len << 4) | (item.ptr.is_blob() ? 8u : 0u) |
                        static_cast<std::uint32_t>(item.kind)};
  }
  LogKind kind() const { return static_cast<LogKind>(len_kind & 7); }
  bool names_blob() const { return (len_kind & 8) != 0; }
  // The item again, in the segment whose base is `segment_lsn` at file offset
  // `segment_offset`; `blob` is its blob id when it names one.
  LogItem item(Lsn segment_lsn, LogOffset segment_offset, BlobPointer blob) const {
    const LogOffset at = segment_offset + pos;
    return LogItem{kind(), pid, segment_lsn + pos,
                   names_blob() ? DiskPointer::new_blob(at, blob) : DiskPointer::new_inline(at),
                   len_kind >> 4};
  }
};

// A message's length fits beside its kind as long as a segment does.
constexpr std::uint64_t kMaxWalkedSegment = std::uint64_t{1} << 27;

struct LogIter::Walk {
  Lsn lsn = 0;
  LogOffset offset = 0;
  Result<std::optional<SegmentHeader>> header = std::optional<SegmentHeader>();
  bool torn = true;  // no header, or another segment's: the data was not read
  Result<std::size_t> got = std::size_t{0};
  std::unique_ptr<std::uint8_t[]> bytes;
  std::vector<WalkItem> items;
  std::vector<BlobPointer> blobs;  // of the items that name one, in order
  WalkStop stop = WalkStop::End;
  Lsn cur_lsn = 0;  // the position the walk stopped at
  // The furthest position named by a batch manifest that the walk stepped
  // over (-1 without one). A walk bounded by a lower end stops at a manifest
  // naming a position past that end, whose batch was cut off there.
  Lsn batch_reach = -1;
  std::optional<Error> error;
};

LogEndWalks::LogEndWalks() = default;
LogEndWalks::~LogEndWalks() = default;
LogEndWalks::LogEndWalks(LogEndWalks&&) noexcept = default;
LogEndWalks& LogEndWalks::operator=(LogEndWalks&&) noexcept = default;

std::optional<PageId> LogEndWalks::highest_page() const {
  std::optional<PageId> top;
  for (const auto& w : walks) {
    for (const WalkItem& item : w->items) {
      if (!top || item.pid > *top) top = item.pid;
    }
  }
  return top;
}

namespace {

enum class Step { Item, Skip, DropSegment, End };

struct WalkContext {
  Env* env;
  File* file;
  std::uint64_t segment_size;
  std::filesystem::path blobs_dir;
  std::optional<Lsn> max_lsn;
  bool skip_corrupt;
  bool newest_only;
};

// The message at `lsn` of a segment read into `segment` from file offset
// `offset`, as read_message of the log reads it but from memory. A batch
// manifest stepped over raises `batch_reach` to the position it names.
Result<Step> read_message(const WalkContext& c, std::span<const std::uint8_t> segment,
                          LogOffset offset, Lsn& cur_lsn, LogItem& item, Lsn& batch_reach) {
  const std::uint64_t seg = c.segment_size;
  const Lsn lsn = cur_lsn;
  const std::size_t pos = static_cast<std::size_t>(static_cast<std::uint64_t>(lsn) % seg);
  const SegmentNumber expected = static_cast<std::uint64_t>(lsn) / seg;
  // Beyond the bytes read: the file ends inside this segment.
  if (pos >= segment.size()) return Step::End;
  const auto window = segment.subspan(pos, std::min(kHeaderWindow, segment.size() - pos));
  MessageHeader h;
  std::size_t header_len;
  if (!decode_header(window, h, header_len)) return Step::End;
  const MessageHeader* const header = &h;
  const auto corrupt = c.skip_corrupt ? Step::DropSegment : Step::End;
  if (header->kind == MessageKind::Corrupted || header->len > seg - pos - header_len) {
    return corrupt;
  }
  if (pos + header_len + header->len > segment.size()) return Step::End;
  const auto header_bytes = segment.subspan(pos, header_len);
  const auto payload = segment.subspan(pos + header_len, header->len);
  if (message_check_value(header_bytes, payload) != header->crc32) return corrupt;
  // A message of an earlier use of this segment.
  if (header->segment_number != expected) return corrupt;
  const std::uint64_t inline_len = header_len + header->len;

  switch (header->kind) {
    case MessageKind::Canceled:
      cur_lsn = lsn + static_cast<Lsn>(inline_len);
      return Step::Skip;
    case MessageKind::Cap:
      return Step::DropSegment;
    case MessageKind::BatchManifest: {
      if (payload.size() != 8) return corrupt;
      SliceReader pr(payload);
      const auto manifest = static_cast<Lsn>(*pr.u64());
      if (c.max_lsn && manifest > *c.max_lsn) return Step::End;
      batch_reach = std::max(batch_reach, manifest);
      cur_lsn = lsn + static_cast<Lsn>(inline_len);
      return Step::Skip;
    }
    case MessageKind::BlobMeta:
    case MessageKind::BlobNode:
    case MessageKind::BlobLink: {
      if (payload.size() != 8) return corrupt;
      SliceReader pr(payload);
      const auto blob = static_cast<Lsn>(*pr.u64());
      // Only whether the blob can be opened matters here: a missing blob is
      // reported when its page is read; a blob that exists but cannot be opened
      // is a system failure and fails the open.
      auto file = c.env->open(c.blobs_dir / std::to_string(blob), OpenOptions::read_only());
      if (!file && file.error().kind() != IoErrorKind::NotFound) {
        return std::unexpected(Error(file.error()));
      }
      item = LogItem{log_kind_of(header->kind), header->pid, lsn,
                     DiskPointer::new_blob(offset + pos, blob), inline_len};
      cur_lsn = lsn + static_cast<Lsn>(inline_len);
      return Step::Item;
    }
    default:
      item = LogItem{log_kind_of(header->kind), header->pid, lsn,
                     DiskPointer::new_inline(offset + pos), inline_len};
      cur_lsn = lsn + static_cast<Lsn>(inline_len);
      return Step::Item;
  }
}

// Drops every item of a walk that a later base or free of the same page in the
// same segment sets aside, keeping the others in their order (and the blob ids
// of those that name one). The states a replay builds from what is left are
// the ones it builds from all of them: a base or a free sets its page whatever
// came before; the page list grows for the later one's page as it would have
// for the dropped one's, the same page; and every check the replay makes of a
// dropped item it makes of the later one, whose position is higher.
void keep_newest(LogIter::Walk& w) {
  std::vector<WalkItem>& items = w.items;
  if (items.size() < 2) return;
  // Pages met walking back from the segment's end: open addressing, at most
  // half full. A page id the replay accepts is never all ones; one that is
  // goes through unmarked and is kept, for the replay to refuse.
  constexpr PageId kEmpty = ~PageId{0};
  std::size_t size = 16;
  while (size < 2 * items.size()) size *= 2;
  std::vector<PageId> table(size, kEmpty);
  const std::size_t mask = size - 1;
  // Whether `pid` was met before; when not and `mark`, it is now.
  auto met = [&](PageId pid, bool mark) {
    std::size_t i = static_cast<std::size_t>((pid * 0x9E3779B97F4A7C15ULL) >> 32) & mask;
    while (table[i] != kEmpty) {
      if (table[i] == pid) return true;
      i = (i + 1) & mask;
    }
    if (mark) table[i] = pid;
    return false;
  };
  // Walking back, an item is kept unless its page has a base or a free after
  // it; `keep` then packs the kept ones towards the front, in order.
  std::vector<bool> keep(items.size());
  std::size_t kept = 0;
  for (std::size_t i = items.size(); i-- > 0;) {
    const WalkItem& it = items[i];
    const LogKind kind = it.kind();
    const bool resets = kind == LogKind::Replace || kind == LogKind::Free;
    if ((resets || kind == LogKind::Link) && met(it.pid, resets)) continue;
    keep[i] = true;
    ++kept;
  }
  if (kept == items.size()) return;
  std::size_t to = 0;
  std::size_t blob_from = 0;
  std::size_t blob_to = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const bool blob = items[i].names_blob();
    if (keep[i]) {
      items[to++] = items[i];
      if (blob) w.blobs[blob_to++] = w.blobs[blob_from];
    }
    if (blob) ++blob_from;
  }
  items.resize(to);
  w.blobs.resize(blob_to);
}

// Reads the segment whose base is `lsn` at `offset` and walks its messages
// from the first one until the log leaves the segment or ends in it.
std::unique_ptr<LogIter::Walk> walk_segment(const WalkContext& c, Lsn lsn, LogOffset offset,
                                            std::unique_ptr<std::uint8_t[]> bytes) {
  auto w = std::make_unique<LogIter::Walk>();
  w->lsn = lsn;
  w->offset = offset;
  w->bytes = std::move(bytes);
  w->header = read_header_at(*c.file, offset);
  if (!w->header) return w;
  const std::optional<SegmentHeader>& h = *w->header;
  const std::uint64_t seg_size = c.segment_size;
  const auto seg = static_cast<Lsn>(seg_size);
  // Torn: the segment was reused or rewritten since the scan saw it.
  w->torn = !h || offset % seg_size != 0 || h->lsn % seg != 0 || h->lsn != lsn;
  if (w->torn) return w;
  if (!w->bytes) w->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(seg_size);
  auto n = read_up_to(*c.file, std::span(w->bytes.get(), seg_size), offset);
  if (!n) {
    w->got = std::unexpected(Error(n.error()));
    return w;
  }
  w->got = *n;
  const std::span<const std::uint8_t> segment(w->bytes.get(), *n);

  Lsn cur = lsn + static_cast<Lsn>(kSegHeaderLen);
  const Lsn last_start = lsn + seg - static_cast<Lsn>(kMaxMsgHeaderLen);
  w->items.reserve(seg_size / 512);
  while (true) {
    // No valid message position left in this segment.
    if (cur > last_start) {
      w->stop = WalkStop::Exhausted;
      break;
    }
    if (c.max_lsn && cur > *c.max_lsn) {
      w->stop = WalkStop::End;
      break;
    }
    LogItem item;
    auto step = read_message(c, segment, offset, cur, item, w->batch_reach);
    if (!step) {
      w->stop = WalkStop::Error;
      w->error = step.error();
      break;
    }
    if (*step == Step::Item) {
      w->items.push_back(WalkItem::of(item, lsn));
      if (item.ptr.is_blob()) w->blobs.push_back(*item.ptr.blob());
      continue;
    }
    if (*step == Step::Skip) continue;
    w->stop = *step == Step::DropSegment ? WalkStop::Dropped : WalkStop::End;
    break;
  }
  w->cur_lsn = cur;
  if (c.newest_only) keep_newest(*w);
  return w;
}

// The processors this process may run on.
std::size_t processors() {
  static const std::size_t n = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::size_t cpus = 1;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
      cpus = static_cast<std::size_t>(CPU_COUNT(&set));
    }
    return std::max<std::size_t>(cpus, 1);
  }();
  return n;
}

// How many walkers the IO pool runs at once: one per processor besides the
// one the iterator runs on, up to four; none on a single processor, where the
// iterator walks alone. The iterator hands out every item and its replay
// takes each in turn, so it is what the walk of the log waits on: a walker
// sharing its processor with it slows the whole walk down.
std::size_t walks_ahead() {
  const std::size_t cpus = processors();
  return cpus > 1 ? std::min<std::size_t>(cpus - 1, 4) : 0;
}

// How many segments may be claimed beyond the one the iterator takes next.
// A walker leaves once it has claimed up to here and is started again as the
// iterator takes segments, one wake-up of a pool thread each time, paid by the
// iterator; far enough ahead, a walker rarely runs into it. A finished walk
// holds no buffer (only one that found the log ending in its segment does),
// just its items until the iterator takes them, so these stay bounded.
constexpr std::size_t kClaimWindow = 32;

}  // namespace

struct LogIter::Ahead {
  struct Entry {
    Lsn lsn = 0;
    LogOffset offset = 0;
    bool claimed = false;
    bool done = false;
    std::unique_ptr<Walk> walk;  // once done, until the iterator takes it
  };

  explicit Ahead(const WalkContext& c) : context(c) {}

  const WalkContext context;
  std::mutex mu;
  std::condition_variable done_cv;
  // Fixed once made: an entry is referred to across unlocks.
  std::vector<Entry> entries;
  // Every entry below it is claimed; from it on, only the ones handed over
  // already walked (adopt) are.
  std::size_t next_free = 0;
  std::size_t taken = 0;    // entries the iterator took or went past
  std::size_t walkers = 0;  // pool jobs between their start and their end
  bool stopped = false;
  SegmentBuffers spare;
  // The buffer the iterator's own walks read into, kept from one to the next;
  // touched by the iterator's thread only.
  std::unique_ptr<std::uint8_t[]> iterator_buffer;

  std::unique_ptr<std::uint8_t[]> spare_buffer() {
    if (spare.empty()) return nullptr;
    std::unique_ptr<std::uint8_t[]> bytes = std::move(spare.back());
    spare.pop_back();
    return bytes;
  }
  bool may_claim() const {
    return !stopped && next_free < entries.size() && next_free < taken + kClaimWindow;
  }
  void pass_claimed() {
    while (next_free < entries.size() && entries[next_free].claimed) ++next_free;
  }
};

namespace {

// Walks a segment into `own` (a spare buffer, or a new one, when empty). The
// buffer goes back into `own` unless the valid log ends in this segment, whose
// bytes the walk keeps for the caller to look at (segment_bytes()): whoever
// walks several segments reads each one into memory its own processor wrote
// last, still in its cache, rather than into a buffer last written on another.
std::unique_ptr<LogIter::Walk> walk_into(LogIter::Ahead& a, Lsn lsn, LogOffset offset,
                                         std::unique_ptr<std::uint8_t[]>& own,
                                         std::unique_lock<std::mutex>& lock) {
  if (!own) own = a.spare_buffer();
  lock.unlock();
  std::unique_ptr<LogIter::Walk> w = walk_segment(a.context, lsn, offset, std::move(own));
  const bool ends_here = !w->torn && w->got && w->stop == WalkStop::End;
  if (!ends_here) own = std::move(w->bytes);
  lock.lock();
  return w;
}

// Claims the lowest unclaimed segment and walks it into `own`, with `lock`
// released meanwhile. Only when may_claim().
void walk_claimed(const std::shared_ptr<LogIter::Ahead>& a, std::unique_lock<std::mutex>& lock,
                  std::unique_ptr<std::uint8_t[]>& own) {
  LogIter::Ahead::Entry& e = a->entries[a->next_free++];
  e.claimed = true;
  a->pass_claimed();
  std::unique_ptr<LogIter::Walk> w = walk_into(*a, e.lsn, e.offset, own, lock);
  e.walk = std::move(w);
  e.done = true;
  a->done_cv.notify_all();
}

// A walker: walks the lowest unclaimed segment, one after the other, until
// none is left within the window or the iterator stops it. It never waits for
// the iterator (the pool may run it on the thread that spawned it); the
// iterator starts another when room opens again.
void run_walker(const std::shared_ptr<LogIter::Ahead>& a) {
  std::unique_lock lock(a->mu);
  std::unique_ptr<std::uint8_t[]> own;
  while (a->may_claim()) walk_claimed(a, lock, own);
  if (own) a->spare.push_back(std::move(own));
  // The last touch of the store's file was the walk above.
  --a->walkers;
  a->done_cv.notify_all();
}

// Starts walkers, up to walks_ahead(), while there is something to claim.
// Called with `lock` held; released while spawning, as a job the pool runs in
// place takes it itself.
void start_walkers(const std::shared_ptr<LogIter::Ahead>& a, std::unique_lock<std::mutex>& lock) {
  const std::size_t most = walks_ahead();
  std::size_t start = 0;
  while (a->walkers < most && a->may_claim()) {
    ++a->walkers;
    ++start;
  }
  if (start == 0) return;
  lock.unlock();
  for (; start > 0; --start) {
    // Nothing of the store is touched by a walker that finds nothing to claim.
    (void)ThreadPool::global().spawn([a] { run_walker(a); });
  }
  lock.lock();
}

}  // namespace

LogIter::LogIter(const LogSource& source, SegmentOrdering segments, std::optional<Lsn> max_lsn,
                 bool skip_corrupt, bool newest_only)
    : source_(source),
      segments_(std::move(segments)),
      max_lsn_(max_lsn),
      skip_corrupt_(skip_corrupt) {
  // Stores take segments of up to 16 MiB.
  KOVRA_CHECK(source_.segment_size <= kMaxWalkedSegment, "segments of {} bytes are not walked",
              source_.segment_size);
  ahead_ =
      std::make_shared<Ahead>(WalkContext{source_.env, source_.file, source_.segment_size,
                                          source_.blobs_dir, max_lsn_, skip_corrupt_, newest_only});
  for (const auto& [lsn, offset] : segments_) {
    // A segment the walk stops before is not read.
    if (max_lsn_ && lsn > *max_lsn_) break;
    Ahead::Entry& e = ahead_->entries.emplace_back();
    e.lsn = lsn;
    e.offset = offset;
  }
}

LogIter::~LogIter() {
  // The walkers read through the store's file, which may go right after this.
  drop_ahead();
}

std::optional<LogOffset> LogIter::segment_offset() const {
  return segment_offset_;
}

std::span<const std::uint8_t> LogIter::segment_bytes() const {
  if (!segment_offset_ || !walk_ || !walk_->bytes || !walk_->got) return {};
  return std::span<const std::uint8_t>(walk_->bytes.get(), *walk_->got);
}

void LogIter::drop_ahead() {
  if (!ahead_) return;  // moved from
  Ahead& a = *ahead_;
  std::unique_lock lock(a.mu);
  a.stopped = true;
  a.done_cv.wait(lock, [&] { return a.walkers == 0; });
  if (a.iterator_buffer) a.spare.push_back(std::move(a.iterator_buffer));
  // Walks made and never taken give their buffers back.
  for (std::size_t i = a.taken; i < a.entries.size(); ++i) {
    Ahead::Entry& e = a.entries[i];
    if (e.walk && e.walk->bytes) a.spare.push_back(std::move(e.walk->bytes));
    e.walk.reset();
  }
}

void LogIter::add_buffers(SegmentBuffers buffers) {
  std::lock_guard lock(ahead_->mu);
  for (auto& b : buffers) {
    if (b) ahead_->spare.push_back(std::move(b));
  }
}

SegmentBuffers LogIter::take_buffers() {
  drop_ahead();
  std::lock_guard lock(ahead_->mu);
  SegmentBuffers out = std::move(ahead_->spare);
  ahead_->spare.clear();
  if (walk_ && walk_->bytes) {
    out.push_back(std::move(walk_->bytes));
    walk_->got = std::size_t{0};
  }
  return out;
}

void LogIter::keep_walks() {
  keep_walks_ = true;
}

std::vector<std::unique_ptr<LogIter::Walk>> LogIter::take_walks() {
  drop_ahead();
  std::vector<std::unique_ptr<Walk>> out = std::move(kept_);
  kept_.clear();
  if (walk_) out.push_back(std::move(walk_));
  segment_offset_.reset();
  return out;
}

namespace {

// Whether `w`, made by the search for the log's end, is the walk that the
// replay up to `end` makes of its segment: every message it stepped onto starts
// at or before `end`, it stopped where that walk stops, and it stepped over no
// batch manifest naming a position past `end`, where that walk would have
// ended. It met no damage either: for the search, damage ends the log. (The
// search keeps only walks it took, so each read its segment's header and data.)
bool walks_alike(const LogIter::Walk& w, Lsn end) {
  if (w.batch_reach > end) return false;
  switch (w.stop) {
    case WalkStop::Exhausted:
      return w.cur_lsn - 1 <= end;  // its last message ended there
    case WalkStop::Dropped:
      return w.cur_lsn <= end;  // the cap is read there
    case WalkStop::End:
      return w.cur_lsn == end + 1;
    case WalkStop::Error:
      return false;
  }
  return false;
}

}  // namespace

void LogIter::adopt(std::vector<std::unique_ptr<Walk>> walks, Lsn end) {
  Ahead& a = *ahead_;
  std::lock_guard lock(a.mu);
  KOVRA_CHECK(a.taken == 0 && a.next_free == 0, "walks are adopted before the first next()");
  std::size_t i = 0;
  for (std::unique_ptr<Walk>& w : walks) {
    while (i < a.entries.size() && a.entries[i].lsn < w->lsn) ++i;
    const bool here = i < a.entries.size() && a.entries[i].lsn == w->lsn &&
                      a.entries[i].offset == w->offset && walks_alike(*w, end);
    if (!here) {
      if (w->bytes) a.spare.push_back(std::move(w->bytes));
      continue;
    }
    if (a.context.newest_only) keep_newest(*w);
    Ahead::Entry& e = a.entries[i];
    e.claimed = true;
    e.done = true;
    e.walk = std::move(w);
  }
  a.pass_claimed();
}

std::unique_ptr<LogIter::Walk> LogIter::take_walk(Lsn lsn, LogOffset offset) {
  Ahead& a = *ahead_;
  std::unique_lock lock(a.mu);
  // The iterator takes the segments in order, so its segment is the first not
  // taken, unless a failed read was returned and it is asked for again.
  if (a.taken < a.entries.size() && a.entries[a.taken].lsn == lsn &&
      a.entries[a.taken].offset == offset) {
    Ahead::Entry& e = a.entries[a.taken++];
    const bool here = !e.claimed;
    if (here) {
      e.claimed = true;
      a.next_free = a.taken;
      a.pass_claimed();
    }
    // The walks of the next segments start before this one is made here or
    // waited for.
    start_walkers(ahead_, lock);
    if (!here) {
      // While a walker is on this segment, the iterator walks the next
      // unclaimed one rather than wait idle.
      while (!e.done) {
        if (!a.may_claim()) {
          a.done_cv.wait(lock, [&] { return e.done; });
          break;
        }
        walk_claimed(ahead_, lock, a.iterator_buffer);
      }
      return std::move(e.walk);
    }
  }
  // Made here: unclaimed, or not among the segments handed out.
  return walk_into(a, lsn, offset, a.iterator_buffer, lock);
}

Result<bool> LogIter::fill() {
  const auto seg = static_cast<Lsn>(source_.segment_size);
  while (!ended_) {
    if (walk_) {
      if (taken_ < walk_->items.size()) return true;
      cur_lsn_ = walk_->cur_lsn;
      switch (walk_->stop) {
        case WalkStop::Exhausted:
        case WalkStop::Dropped:
          // Such a walk holds no buffer: only one that found the log ending
          // in its segment keeps its bytes (walk_into).
          segment_offset_.reset();
          if (keep_walks_) {
            kept_.push_back(std::move(walk_));
          } else {
            walk_.reset();
          }
          continue;
        case WalkStop::End:
          ended_ = true;
          continue;
        case WalkStop::Error:
          return std::unexpected(*walk_->error);
      }
    }
    // The next segment.
    if (segments_.empty()) break;
    const auto [lsn, offset] = *segments_.begin();
    if (max_lsn_ && lsn > *max_lsn_) break;
    const Lsn p = cur_lsn_.value_or(0);
    KOVRA_CHECK(lsn + seg >= p,
                "caller is responsible for providing segments that contain the initial cur_lsn "
                "value or higher");
    std::unique_ptr<Walk> w = take_walk(lsn, offset);
    if (!w->header) return std::unexpected(w->header.error());
    if (w->torn) break;
    if (!w->got) return std::unexpected(w->got.error());
    cur_lsn_ = lsn + static_cast<Lsn>(kSegHeaderLen);
    segment_offset_ = offset;
    segments_.erase(segments_.begin());
    walk_ = std::move(w);
    taken_ = 0;
    blobs_taken_ = 0;
  }
  ended_ = true;
  // The caller may now zero the segments not reached: no job of ours is left
  // reading them.
  drop_ahead();
  return false;
}

Result<std::optional<LogItem>> LogIter::next() {
  auto more = fill();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<LogItem>();
  const WalkItem& w = walk_->items[taken_++];
  const LogItem item =
      w.item(walk_->lsn, walk_->offset, w.names_blob() ? walk_->blobs[blobs_taken_++] : 0);
  cur_lsn_ = item.lsn + static_cast<Lsn>(item.len);
  return std::optional<LogItem>(item);
}

Result<Lsn> find_log_end(Lsn highest_stable, const SegmentOrdering& ordering,
                         const LogSource& source, LogEndWalks* left) {
  const Lsn low = std::max<Lsn>(0, segment_base(highest_stable, source.segment_size));
  SegmentOrdering taken;
  std::optional<Lsn> missing;
  Lsn expected = low;
  for (auto it = ordering.lower_bound(low); it != ordering.end(); ++it) {
    if (it->first != expected) {
      missing = expected;
      break;
    }
    taken.insert(*it);
    expected += static_cast<Lsn>(source.segment_size);
  }
  LogIter iter(source, std::move(taken), missing, false);
  if (left != nullptr) iter.keep_walks();
  while (true) {
    auto item = iter.next();
    if (!item) return std::unexpected(item.error());
    if (!*item) break;
  }
  const Lsn end = iter.cur_lsn() ? *iter.cur_lsn() - 1 : -1;
  if (left != nullptr) {
    left->walks = iter.take_walks();
    left->buffers = iter.take_buffers();
  }
  return end;
}

LogIter replay_iter(Lsn min, const SegmentOrdering& ordering, Lsn end, const LogSource& source,
                    LogEndWalks left) {
  SegmentOrdering segments(ordering.lower_bound(min), ordering.end());
  LogIter iter(source, std::move(segments), end, /*skip_corrupt=*/true, /*newest_only=*/true);
  iter.add_buffers(std::move(left.buffers));
  iter.adopt(std::move(left.walks), end);
  return iter;
}

}  // namespace kovra
