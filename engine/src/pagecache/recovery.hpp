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
//   - Each repair is idempotent: an open that stops half-way is repeated by the
//     next open with the same outcome.
//   - A system error (EIO, EMFILE, EACCES) fails the open; only what the files
//     say (check values, formats, torn segments, gaps) ends the valid log.
//
// Thread safety: runs on the opening thread, before anything else uses the
// store; the walks of the log's segments, the sync of the repaired tail beside
// the snapshot's write, and the truncations run on the IO thread pool, and the
// opening thread waits for each before it goes on past it.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "kovra/error.hpp"
#include "pagecache/iterator.hpp"
#include "pagecache/snapshot.hpp"

namespace kovra {

class Env;
class SegmentAccountant;

struct RecoverySource {
  Env* env = nullptr;
  std::filesystem::path folder;  // the store folder (snapshots live here)
  LogSource log;
  bool temporary = false;  // skip syncing the data file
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
// file's length, frees and zeroes the segments that no page uses, and returns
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
