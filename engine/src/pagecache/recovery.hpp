#pragma once
// Recovery at open: the newest snapshot plus a replay of the log written after
// it give the location of every page; the log's tail is repaired, a new
// snapshot is written when the replay got further, segments beyond the valid
// log are erased and blob files that no valid message names are deleted. Then
// start_segments rebuilds the segment accounting from the page locations,
// erases segments that no page uses, and places the first write of the log.
//
// Invariants:
//   - Every consistency check runs before the first write to the store folder:
//     an open that is going to fail leaves the folder as it found it.
//   - A snapshot takes its name only once the log it covers is on disk, so a
//     power loss never leaves one naming messages that the log lost.
//   - Each repair is idempotent: an open that stops half-way is repeated by the
//     next open with the same outcome.
//   - A system error (EIO, EMFILE, EACCES) fails the open; only what the files
//     say (check values, formats, torn segments, gaps) ends the valid log.
//   - A lack of space for a repair (with RecoverySource::writes) stops the
//     repairs where it struck: the recovered snapshot is returned as it would
//     be otherwise, and none of the writes after that one is made.
//
// Thread safety: runs on the opening thread, before anything else uses the
// store; the walks of the log's segments, the sync of the log beside the
// snapshot's write, the look at unused segments and the truncations run on the
// IO thread pool, and the opening thread waits for each before it goes on past
// it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "kovra/error.hpp"
#include "oneshot.hpp"
#include "pagecache/iterator.hpp"
#include "pagecache/snapshot.hpp"

namespace kovra {

class Env;
class OpenWrites;
class SegmentAccountant;
class UnusedSegmentCheck;

struct RecoverySource {
  Env* env = nullptr;
  std::filesystem::path folder;  // the store folder (snapshots live here)
  LogSource log;
  bool temporary = false;  // skip syncing the data file
  // When set, recover_snapshot starts it once the snapshot is read (without
  // one, once the log is replayed), and start_segments asks it before it reads
  // a segment to erase it.
  UnusedSegmentCheck* unused = nullptr;
  // When set, every repair write goes through it: once one fails for lack of
  // space (where it allows a read-only open), the rest are left to the next
  // open (open_writes.hpp). Unset, every failed write fails the open.
  OpenWrites* writes = nullptr;
};

// Which of the segments that a snapshot names no page in already read as zeros
// end to end, looked at on the IO pool while recovery goes on: erasing such a
// segment at the end of recovery writes nothing, and looking is most of that
// step's cost. A segment that read as zeros still does when start_segments
// asks: until then recovery writes nothing to the log file but zeros, and cuts
// it only by whole segments at its end, which start_segments does not erase.
// Only segments below the snapshot's stable position are looked at, as no
// segment at or after it existed when the snapshot was taken, and only those
// the file holds when the look starts. An open that finds no snapshot starts
// the look once the log is replayed, from the snapshot the replay made.
//
// Thread safety: start and read_as_zeros run on the opening thread; the pool
// job uses the file (positional reads only) and this object's slots until it
// ends, which the destructor waits for. Neither movable nor copyable.
class UnusedSegmentCheck {
 public:
  UnusedSegmentCheck() = default;
  UnusedSegmentCheck(const UnusedSegmentCheck&) = delete;
  UnusedSegmentCheck& operator=(const UnusedSegmentCheck&) = delete;
  ~UnusedSegmentCheck();

  // Starts looking at the segments of `file` (each `segment_size` bytes) below
  // the snapshot's stable position and the file's end that no page of it uses
  // and that are not its active segment. At most once; does nothing without a
  // stable position.
  void start(File& file, const Snapshot& snapshot, std::uint64_t segment_size);
  // Waits for the look; true only if the whole segment at `offset` was looked
  // at and read as zeros. A failed read counts as not zero.
  bool read_as_zeros(LogOffset offset);

 private:
  void wait();

  std::vector<LogOffset> offsets_;  // ascending
  std::vector<std::uint8_t> zero_;  // by index in offsets_
  std::optional<OneShot<std::monostate>> job_;
};

// Applies the replay's items to the snapshot's page list in log order. Exposed
// for tests; recover_snapshot uses it.
[[nodiscard]] Result<void> replay_item(Snapshot& snapshot, const LogItem& item, Lsn max_lsn);

[[nodiscard]] Result<Snapshot> recover_snapshot(const RecoverySource& source);

// Where the log's first write goes after open.
struct WritePosition {
  Lsn lsn = 0;              // next Lsn to reserve
  LogOffset offset = 0;     // its file offset
  bool new_segment = true;  // the first buffer starts a segment (writes its header)

  friend bool operator==(const WritePosition&, const WritePosition&) = default;
};

// Checks that the snapshot's locations can be accounted (each segment holds one
// base Lsn, the active segment lies within the file or right after it); a
// violation is Corruption. recover_snapshot runs it before any repair write.
[[nodiscard]] Result<void> check_accountable(const Snapshot& snapshot, std::uint64_t file_len,
                                             std::uint64_t segment_size);

// Rebuilds `accountant` (fresh, with no records) from the snapshot and the
// file's length, frees and zeroes the segments that no page uses (those that
// source.unused saw as zeros are not read again), and returns
// the write position of the log. The snapshot is checked first (as
// check_accountable) unless `checked`: it is what recover_snapshot returned for
// this file, which it checked against a length the file has not gone below
// since (recovery only writes within the file or past its end), and a check
// against a longer file can fail only where one against the shorter failed.
[[nodiscard]] Result<WritePosition> start_segments(const RecoverySource& source,
                                                   const Snapshot& snapshot,
                                                   SegmentAccountant& accountant,
                                                   bool checked = false);

}  // namespace kovra
