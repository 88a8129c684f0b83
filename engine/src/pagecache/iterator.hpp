#pragma once
// Reading the log back at open: the parallel scan of every segment header, the
// search for the end of the valid log, and LogIter, which walks the messages of
// an ordered list of segments for the replay.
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
// Thread safety: LogIter runs on the opening thread; while it walks one segment
// in memory, the reads of the next one (its header, then its data) run on the
// IO thread pool, into a buffer that only that job touches until the iterator
// takes it back. An iterator waits for that job before it is destroyed.
// Everything else runs on the opening thread only.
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
#include "oneshot.hpp"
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

// Reads the header of every segment of the file in parallel. A segment whose
// header is damaged or lies below `min` (a multiple of the segment size) is left
// out; a trailing piece shorter than a header is not a segment. A base Lsn at
// two offsets is Corruption; a failed read is Io.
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

class LogIter {
 public:
  LogIter(const LogSource& source, SegmentOrdering segments, std::optional<Lsn> max_lsn,
          bool skip_corrupt);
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
  // The segments not reached (yet).
  const SegmentOrdering& remaining() const { return segments_; }

 private:
  enum class Step { Item, Skip, DropSegment, End };
  // A segment's bytes; never cleared, only the bytes a read returned count.
  using Buffer = std::unique_ptr<std::uint8_t[]>;
  // The reads of one segment, as read_segment makes them: its header, and its
  // data only when the header is that segment's.
  struct Fetched {
    Lsn lsn = 0;
    LogOffset offset = 0;
    Result<std::optional<SegmentHeader>> header = std::optional<SegmentHeader>();
    bool torn = true;  // no header, or another segment's: the data was not read
    Result<std::size_t> got = std::size_t{0};
    Buffer bytes;
  };
  static Fetched fetch(File& file, std::uint64_t segment_size, Lsn lsn, LogOffset offset,
                       Buffer bytes);
  // Reads the next segment into memory; false when the valid log ends there.
  [[nodiscard]] Result<bool> read_segment();
  // Starts reading the segment after the one just read, if the walk may reach it.
  void read_ahead();
  // Waits for a read ahead that the walk will not use.
  void drop_ahead();
  [[nodiscard]] Result<Step> read_message(LogItem& item);

  LogSource source_;
  SegmentOrdering segments_;
  std::optional<Lsn> max_lsn_;
  std::optional<Lsn> cur_lsn_;
  bool skip_corrupt_;
  bool ended_ = false;
  std::optional<LogOffset> segment_offset_;
  Buffer segment_;  // the segment read, segment_len_ bytes of it
  std::size_t segment_len_ = 0;
  Buffer spare_;    // the buffer of the next read, when no read is running
  // The read of the next segment running on the IO pool, and which one it is.
  std::unique_ptr<OneShot<Fetched>> ahead_;
  Lsn ahead_lsn_ = 0;
  LogOffset ahead_offset_ = 0;
};

// Position of the last byte of the last message of the valid log (-1 when the
// log holds none), walking the segments without a gap from `highest_stable`.
[[nodiscard]] Result<Lsn> find_log_end(Lsn highest_stable, const SegmentOrdering& ordering,
                                       const LogSource& source);

// The iterator that replays every segment at or above `min`, up to `end`.
LogIter replay_iter(Lsn min, const SegmentOrdering& ordering, Lsn end, const LogSource& source);

}  // namespace kovra
