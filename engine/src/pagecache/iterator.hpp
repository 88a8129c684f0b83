#pragma once
// Reading the log back at open: the scan of every segment header, the search
// for the end of the valid log, and LogIter, which walks the messages of an
// ordered list of segments for the replay.
//
// The valid log runs, without a gap in segment positions, from the segment of
// the highest stable position that any segment header records, and ends at the
// end of the last message that reads back intact. What ends it is only what the
// file says: a check value that does not match, a message or header that does
// not decode, a segment whose header names another position (torn, or reused),
// a gap in the positions, or the end of the data. A failing system call (EIO,
// EMFILE, EACCES) is never taken for the end of the log: it is returned, and the
// open fails with it.
//
// Thread safety: LogIter is used from the opening thread. A segment is read and
// its messages checked and decoded in one piece of work (a walk): the iterator
// makes the walk of the segment it takes, unless a walker on the IO thread pool
// claimed it first. The walkers (one per processor besides the iterator's)
// each claim one segment after another, lowest first, and keep walking until
// they are a bounded number of segments ahead of the iterator, so neither side
// waits on the other to be woken for every segment; while a walker is on the
// segment the iterator takes next, the iterator walks a later one. Walks that
// an earlier iterator made and handed over (adopt) count as claimed and done.
// A walk owns its findings until the iterator takes them, in segment order, so
// what it yields is what one walk of the log on one thread would yield.
// Whoever walks keeps its buffer for its next walk, except the walk of the
// segment the valid log ends in, which holds on to it. The claims, the finished
// walks and the spare buffers are shared under one lock. When its walk ends,
// and before it is destroyed, the iterator stops the walkers from claiming more
// and waits for the walks under way. Everything else runs on the opening
// thread only.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kovra/disk_pointer.hpp"
#include "kovra/error.hpp"
#include "pagecache/constants.hpp"
#include "pagecache/header.hpp"
#include "pagecache/segment_header.hpp"

namespace kovra {

class Env;
class File;

// Where the log lives: the data file, its segment size and the blob folder.
struct LogSource {
  Env* env = nullptr;
  File* file = nullptr;
  std::uint64_t segment_size = 0;
  std::filesystem::path blobs_dir;
};

// Base Lsn of a segment -> its file offset, lowest Lsn first.
using SegmentOrdering = std::map<Lsn, LogOffset>;

struct HeaderScan {
  SegmentOrdering ordering;
  // The largest of the minimum and every stable position a header records.
  Lsn highest_stable = 0;
};

// Reads the header of every segment of the file, one after the other. A
// segment whose header is damaged or lies below `min` (a multiple of the
// segment size) is left out; a trailing piece shorter than a header is not a
// segment. A base Lsn at two offsets is Corruption; a failed read is Io.
[[nodiscard]] Result<HeaderScan> scan_segment_headers(Lsn min, const LogSource& source);

// One message of the log as the replay sees it.
struct LogItem {
  LogKind kind = LogKind::Corrupted;
  PageId pid = 0;
  Lsn lsn = 0;
  DiskPointer ptr = DiskPointer::new_inline(0);
  std::uint64_t len = 0;  // header + inline payload

  friend bool operator==(const LogItem&, const LogItem&) = default;
};

// Buffers of one segment's size that walks read into; an iterator hands the
// ones it is done with to the next iterator over the same log, which reads into
// them before it allocates any (a fresh buffer of this size costs a fault on
// each of its pages).
using SegmentBuffers = std::vector<std::unique_ptr<std::uint8_t[]>>;

class LogIter {
 public:
  // With `newest_only`, a message that a later base or free of its page in the
  // same segment sets aside is not handed out (see replay_iter).
  LogIter(const LogSource& source, SegmentOrdering segments, std::optional<Lsn> max_lsn,
          bool skip_corrupt, bool newest_only = false);
  LogIter(LogIter&&) noexcept = default;
  LogIter& operator=(LogIter&&) = delete;
  LogIter(const LogIter&) = delete;
  LogIter& operator=(const LogIter&) = delete;
  ~LogIter();

  // The next page message, none at the end of the valid log, or the error of a
  // failed read. Canceled, Cap and batch messages are stepped over. A blob
  // message is yielded whether or not its blob file still exists: a page whose
  // newest base lies in a missing blob must read back as Corruption, never as
  // its older content.
  [[nodiscard]] Result<std::optional<LogItem>> next();

  std::optional<Lsn> max_lsn() const { return max_lsn_; }
  // Position of the next message; none before the first segment was read.
  std::optional<Lsn> cur_lsn() const { return cur_lsn_; }
  // File offset of the segment still held in memory, if any.
  std::optional<LogOffset> segment_offset() const;
  // The bytes of that segment as they were read, from its start up to where the
  // file ended or the segment did, when the valid log ends in it (empty
  // otherwise, or when none is held). Nothing is written to the file during
  // the walk, so they are still the file's bytes until the caller writes there.
  std::span<const std::uint8_t> segment_bytes() const;
  // The segments not reached (yet).
  const SegmentOrdering& remaining() const { return segments_; }

  // Buffers for the walks to read into before they allocate their own; each
  // must hold a segment of this iterator's segment size.
  void add_buffers(SegmentBuffers buffers);
  // The buffers the walks read into, the held segment's too (segment_bytes()
  // is empty afterwards). Only once the walk has ended (next() returned none or
  // an error): no job is then still reading into one.
  SegmentBuffers take_buffers();

  // One segment read and walked: the reads as the iterator makes them (its
  // header, then its data only when the header is the segment's), then its
  // messages from the first one on, up to where the walk of the whole log
  // would leave this segment. Public for the IO pool's jobs and for the walks
  // one iterator hands to the next.
  struct Walk;
  // The segments the walk may reach, who claimed each, the finished walks and
  // the spare buffers: shared with the walkers on the IO pool.
  struct Ahead;

  // Before the first next(): every walk whose messages were all handed out is
  // kept, for take_walks(), instead of dropped.
  void keep_walks();
  // Once the walk has ended: the kept walks and the one in hand (with the
  // held segment's bytes, so segment_bytes() is empty afterwards), in order.
  std::vector<std::unique_ptr<Walk>> take_walks();
  // Before the first next(): takes walks that an earlier iterator over the same
  // log made of some of these segments, walking to where the log ends at `end`
  // + 1, in their order. Each one that is the walk this iterator would make of
  // its segment is handed out in its place; the others give back their bytes.
  void adopt(std::vector<std::unique_ptr<Walk>> walks, Lsn end);

 private:
  // Takes the walk of the lowest segment left: made here unless a walker
  // claimed it first, then waited for.
  std::unique_ptr<Walk> take_walk(Lsn lsn, LogOffset offset);
  // Makes the segment in hand one with messages left to hand out, reading on
  // as next() does: false at the end of the valid log.
  Result<bool> fill();
  // Claims every walk not started and waits for the others; the walk of the
  // whole log has ended.
  void drop_ahead();

  LogSource source_;
  SegmentOrdering segments_;
  std::optional<Lsn> max_lsn_;
  std::optional<Lsn> cur_lsn_;
  bool skip_corrupt_;
  bool ended_ = false;
  std::optional<LogOffset> segment_offset_;
  std::unique_ptr<Walk> walk_;    // the segment in hand
  std::size_t taken_ = 0;         // its items already handed out
  std::size_t blobs_taken_ = 0;   // of those, the ones that named a blob
  std::shared_ptr<Ahead> ahead_;  // never null
  // With keep_walks(): the walks whose messages were all handed out, in order.
  bool keep_walks_ = false;
  std::vector<std::unique_ptr<Walk>> kept_;
};

// What the search for the log's end leaves to the replay after it: the buffers
// its walks read into, and the walks themselves, which the replay hands out
// instead of walking those segments again wherever they are the walks it would
// make (the last segments of the log, walked twice otherwise: on a reopen, the
// one segment the replay walks).
struct LogEndWalks {
  LogEndWalks();
  ~LogEndWalks();
  LogEndWalks(LogEndWalks&&) noexcept;
  LogEndWalks& operator=(LogEndWalks&&) noexcept;

  // The highest page id that a message of these walks names; none without one.
  std::optional<PageId> highest_page() const;

  SegmentBuffers buffers;
  std::vector<std::unique_ptr<LogIter::Walk>> walks;
};

// Position of the last byte of the last message of the valid log (-1 when the
// log holds none), walking the segments without a gap from `highest_stable`.
// When `left` is given, the walks and their buffers are left there for the
// replay.
[[nodiscard]] Result<Lsn> find_log_end(Lsn highest_stable, const SegmentOrdering& ordering,
                                       const LogSource& source, LogEndWalks* left = nullptr);

// The iterator that replays every segment at or above `min`, up to `end`,
// taking what the search for that end left first. It hands out only the
// messages no later base or free of their page in their segment sets aside:
// the page states replayed from them are the ones replayed from every message,
// from a fraction of them (a fifth, on a store of 100,000 records written in
// order).
LogIter replay_iter(Lsn min, const SegmentOrdering& ordering, Lsn end, const LogSource& source,
                    LogEndWalks left = {});

}  // namespace kovra
