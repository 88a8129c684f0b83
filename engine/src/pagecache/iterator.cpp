#include "pagecache/iterator.hpp"

#include <algorithm>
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

LogIter::LogIter(const LogSource& source, SegmentOrdering segments, std::optional<Lsn> max_lsn,
                 bool skip_corrupt)
    : source_(source),
      segments_(std::move(segments)),
      max_lsn_(max_lsn),
      skip_corrupt_(skip_corrupt) {}

LogIter::~LogIter() {
  // The job reads through the store's file, which may go right after this.
  drop_ahead();
}

void LogIter::drop_ahead() {
  if (!ahead_) return;
  auto done = ahead_->wait_optional();
  ahead_.reset();
  if (done) spare_ = std::move(done->bytes);
}

std::optional<LogOffset> LogIter::segment_offset() const {
  return segment_offset_;
}

LogIter::Fetched LogIter::fetch(File& file, std::uint64_t segment_size, Lsn lsn, LogOffset offset,
                                Buffer bytes) {
  Fetched f;
  f.lsn = lsn;
  f.offset = offset;
  f.bytes = std::move(bytes);
  f.header = read_header_at(file, offset);
  if (!f.header) return f;
  const std::optional<SegmentHeader>& h = *f.header;
  const auto seg = static_cast<Lsn>(segment_size);
  // Torn: the segment was reused or rewritten since the scan saw it.
  f.torn = !h || offset % segment_size != 0 || h->lsn % seg != 0 || h->lsn != lsn;
  if (f.torn) return f;
  if (!f.bytes) f.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(segment_size);
  auto n = read_up_to(file, std::span(f.bytes.get(), segment_size), offset);
  if (!n) {
    f.got = std::unexpected(Error(n.error()));
  } else {
    f.got = *n;
  }
  return f;
}

void LogIter::read_ahead() {
  if (segments_.empty()) return;
  const auto [lsn, offset] = *segments_.begin();
  if (max_lsn_ && lsn > *max_lsn_) return;
  ahead_lsn_ = lsn;
  ahead_offset_ = offset;
  ahead_ = std::make_unique<OneShot<Fetched>>(ThreadPool::global().spawn(
      [file = source_.file, seg = source_.segment_size, lsn, offset,
       bytes = std::move(spare_)]() mutable {
        return fetch(*file, seg, lsn, offset, std::move(bytes));
      }));
}

Result<bool> LogIter::read_segment() {
  const auto seg = static_cast<Lsn>(source_.segment_size);
  const Lsn p = cur_lsn_.value_or(0);
  if (segments_.empty()) return false;
  const auto [lsn, offset] = *segments_.begin();
  if (max_lsn_ && lsn > *max_lsn_) return false;
  KOVRA_CHECK(lsn + seg >= p,
              "caller is responsible for providing segments that contain the initial cur_lsn "
              "value or higher");
  // The segment read ahead is always the lowest one left, since nothing else
  // takes entries out; a read that went missing is made again here.
  std::optional<Fetched> ahead;
  if (ahead_) {
    ahead = ahead_->wait_optional();
    ahead_.reset();
    if (ahead && (ahead->lsn != lsn || ahead->offset != offset)) ahead.reset();
  }
  Fetched f = ahead ? std::move(*ahead)
                    : fetch(*source_.file, source_.segment_size, lsn, offset, std::move(spare_));
  if (!f.header) return std::unexpected(f.header.error());
  if (f.torn) {
    spare_ = std::move(f.bytes);
    return false;
  }
  if (!f.got) return std::unexpected(f.got.error());
  spare_ = std::move(segment_);
  segment_ = std::move(f.bytes);
  segment_len_ = *f.got;
  cur_lsn_ = lsn + static_cast<Lsn>(kSegHeaderLen);
  segment_offset_ = offset;
  segments_.erase(segments_.begin());
  read_ahead();
  return true;
}

Result<LogIter::Step> LogIter::read_message(LogItem& item) {
  const std::uint64_t seg = source_.segment_size;
  const Lsn lsn = *cur_lsn_;
  const std::span<const std::uint8_t> segment(segment_.get(), segment_len_);
  const std::size_t pos = static_cast<std::size_t>(static_cast<std::uint64_t>(lsn) % seg);
  const SegmentNumber expected = static_cast<std::uint64_t>(lsn) / seg;
  // Beyond the bytes read: the file ends inside this segment.
  if (pos >= segment.size()) return Step::End;
  const auto window = segment.subspan(pos, std::min(kHeaderWindow, segment.size() - pos));
  SliceReader r(window);
  auto header = read_header(r);
  if (!header) return Step::End;
  const std::size_t header_len = header_size(*header);
  const auto corrupt = skip_corrupt_ ? Step::DropSegment : Step::End;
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
      cur_lsn_ = lsn + static_cast<Lsn>(inline_len);
      return Step::Skip;
    case MessageKind::Cap:
      return Step::DropSegment;
    case MessageKind::BatchManifest: {
      if (payload.size() != 8) return corrupt;
      SliceReader pr(payload);
      const auto manifest = static_cast<Lsn>(*pr.u64());
      if (max_lsn_ && manifest > *max_lsn_) return Step::End;
      cur_lsn_ = lsn + static_cast<Lsn>(inline_len);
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
      auto file =
          source_.env->open(source_.blobs_dir / std::to_string(blob), OpenOptions::read_only());
      if (!file && file.error().kind() != IoErrorKind::NotFound) {
        return std::unexpected(Error(file.error()));
      }
      item = LogItem{log_kind_of(header->kind), header->pid, lsn,
                     DiskPointer::new_blob(*segment_offset_ + pos, blob), inline_len};
      cur_lsn_ = lsn + static_cast<Lsn>(inline_len);
      return Step::Item;
    }
    default:
      item = LogItem{log_kind_of(header->kind), header->pid, lsn,
                     DiskPointer::new_inline(*segment_offset_ + pos), inline_len};
      cur_lsn_ = lsn + static_cast<Lsn>(inline_len);
      return Step::Item;
  }
}

Result<std::optional<LogItem>> LogIter::next() {
  const auto seg = static_cast<Lsn>(source_.segment_size);
  while (!ended_) {
    const Lsn p = cur_lsn_.value_or(0);
    const Lsn start = segment_base(p, source_.segment_size);
    const bool valid_pos = p >= start + static_cast<Lsn>(kSegHeaderLen) &&
                           p <= start + seg - static_cast<Lsn>(kMaxMsgHeaderLen);
    if (!valid_pos) segment_offset_.reset();
    if (!segment_offset_) {
      auto read = read_segment();
      if (!read) return std::unexpected(read.error());
      if (!*read) break;
    }
    if (max_lsn_ && *cur_lsn_ > *max_lsn_) break;
    LogItem item;
    auto step = read_message(item);
    if (!step) return std::unexpected(step.error());
    switch (*step) {
      case Step::Item:
        return std::optional<LogItem>(item);
      case Step::Skip:
        break;
      case Step::DropSegment:
        segment_offset_.reset();
        segment_len_ = 0;
        break;
      case Step::End:
        ended_ = true;
        break;
    }
  }
  ended_ = true;
  // The caller may now zero the segments not reached: no read of ours is left
  // running over them.
  drop_ahead();
  return std::optional<LogItem>();
}

Result<Lsn> find_log_end(Lsn highest_stable, const SegmentOrdering& ordering,
                         const LogSource& source) {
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
  while (true) {
    auto item = iter.next();
    if (!item) return std::unexpected(item.error());
    if (!*item) break;
  }
  return iter.cur_lsn() ? *iter.cur_lsn() - 1 : -1;
}

LogIter replay_iter(Lsn min, const SegmentOrdering& ordering, Lsn end, const LogSource& source) {
  SegmentOrdering segments(ordering.lower_bound(min), ordering.end());
  return LogIter(source, std::move(segments), end, true);
}

}  // namespace kovra
