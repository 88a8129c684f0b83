#pragma once
// Snapshot: where every page's fragments lie in the log, and the log position
// up to which the log had been replayed. Read at every open; written only by
// recovery, when the replay got further than the snapshot it started from.
// The file format, its names and the write protocol are in snapshot.md beside
// this file.
//
// Invariants of a snapshot that may be written:
//   - no page is Uninitialized (a gap exists only while the log is replayed);
//   - a Present page has at most 254 fragments, so 1 + count fits one byte;
//   - stable_lsn is set whenever a file is written (the name carries it).
//
// Thread safety: Snapshot is a plain value. The file functions run only on the
// opening thread, before anything else uses the store folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "function_ref.hpp"
#include "kovra/disk_pointer.hpp"
#include "kovra/error.hpp"

namespace kovra {

class Env;

// One message of a page: its position, where it lies, and how many bytes it
// takes in the log.
struct Location {
  Lsn lsn = 0;
  DiskPointer ptr = DiskPointer::new_inline(0);
  std::uint64_t size = 0;

  friend bool operator==(const Location&, const Location&) = default;
};

struct PagePresent {
  Location base;
  std::vector<Location> frags;  // oldest first

  friend bool operator==(const PagePresent&, const PagePresent&) = default;
};

struct PageFree {
  Lsn lsn = 0;
  DiskPointer ptr = DiskPointer::new_inline(0);

  friend bool operator==(const PageFree&, const PageFree&) = default;
};

// A gap in the page list while the log is replayed; never stored.
struct PageUninitialized {
  friend bool operator==(const PageUninitialized&, const PageUninitialized&) = default;
};

using PageState = std::variant<PagePresent, PageFree, PageUninitialized>;

// Debug form: Present { base: (lsn, ptr, size), frags: [...] }, Free(lsn, ptr)
// or Uninitialized.
std::string page_state_debug(const PageState& state);

struct Snapshot {
  std::optional<Lsn> stable_lsn;
  std::optional<LogOffset> active_segment;
  std::vector<PageState> pages;  // index = page id

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The most fragments one page may carry in a snapshot (the count byte holds
// 1 + this).
inline constexpr std::size_t kMaxSnapshotFrags = 254;

// "snap." + 16 upper-case hexadecimal digits of `stable_lsn`.
std::string snapshot_file_name(Lsn stable_lsn);
// The unfinished form of the same name.
std::string snapshot_temp_name(Lsn stable_lsn);
// True only for names of exactly the form of snapshot_file_name.
bool is_snapshot_file_name(std::string_view name);
// True only for names of exactly the form of snapshot_temp_name.
bool is_snapshot_temp_name(std::string_view name);

// The whole file: data, data length and check value. Refuses with Corruption a
// page with more than kMaxSnapshotFrags fragments or an Uninitialized page.
[[nodiscard]] Result<std::vector<std::uint8_t>> encode_snapshot(const Snapshot& snapshot);
// The inverse; any shortfall, bad tag or check value is Corruption.
[[nodiscard]] Result<Snapshot> decode_snapshot(std::span<const std::uint8_t> file);

// The snapshot files of `folder`: finished ones (sorted ascending) and
// unfinished ones. Other files are not listed.
struct SnapshotFiles {
  std::vector<std::filesystem::path> finished;
  std::vector<std::filesystem::path> unfinished;
};
[[nodiscard]] Result<SnapshotFiles> snapshot_files(Env& env, const std::filesystem::path& folder);

// The newest finished snapshot of `folder`, or none when there is none.
[[nodiscard]] Result<std::optional<Snapshot>> read_snapshot(Env& env,
                                                            const std::filesystem::path& folder);

// Writes `snapshot` (its stable_lsn must be set) through the unfinished name,
// renames it, syncs the folder, then deletes every other snapshot file.
[[nodiscard]] Result<void> write_snapshot(Env& env, const std::filesystem::path& folder,
                                          const Snapshot& snapshot);
// The same, with `before_rename` called once the unfinished file is durable
// and before it takes its final name; its error fails the write. A write that
// fails before the rename removes its unfinished file (a failed removal leaves
// it for the next open).
[[nodiscard]] Result<void> write_snapshot(Env& env, const std::filesystem::path& folder,
                                          const Snapshot& snapshot,
                                          FunctionRef<Result<void>()> before_rename);

// Deletes the unfinished snapshot files of `folder`, and every finished one but
// the newest once the folder is synced (an open that wrote no snapshot of its
// own finishes the clean-up of one that stopped after its rename). Failures
// are ignored: the next open tries again.
void remove_stale_snapshots(Env& env, const std::filesystem::path& folder);

}  // namespace kovra
