#pragma once
// PowerLossEnv: a FaultEnv that remembers what the file system has made
// durable, so that a test can pull the plug.
//
// Every file it sees has a durable image (what a sync made durable) and the
// writes, truncations and length changes made since. Every folder has the
// creations, renames and removals made since its last sync. A cut then makes
// every later operation fail, keeps a seeded random number of the oldest
// unsynced changes of each folder and undoes the others, newest first (so a
// created file may keep its entry and lose its data), and rewrites each file
// as its durable image plus a seeded random choice of the 4 KiB blocks of its
// unsynced writes, so that a write may be lost whole or torn at any 4 KiB
// boundary.
//
// A file that existed before this env saw it counts as durable as it was when
// first touched: before an open, a rename or a removal reaches it, so that the
// removal of a file never opened can be undone.
//
// The plug is pulled by power_loss(), or just before the n-th change
// (cut_before_change: a write, a sync, a length change, an open that may create
// or truncate, a folder change) or the n-th sync (cut_before_sync). Operations under way at the cut run to their
// end first, count as not returned (they fail, their writes are unsynced, their
// syncs make nothing durable), and only then are the files rewritten.
//
// Folders created by create_dir_all are kept (the engine syncs their parent
// once, and undoing them would only remove an empty store).
//
// Thread safety: every member may be called from any thread (one mutex).
// power_loss() must not be called from inside a hook.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "fault_env.hpp"

namespace kovra {

class PowerLossEnv : public FaultEnv {
 public:
  explicit PowerLossEnv(std::uint64_t seed, std::shared_ptr<Env> base = Env::posix())
      : FaultEnv(std::move(base)), rng_(seed) {}

  // What the cut found and what it threw away.
  struct CutReport {
    std::uint64_t changes = 0;         // changes begun before the cut
    std::uint64_t syncs = 0;           // of those, syncs of a file or a folder
    std::uint64_t unsynced_bytes = 0;  // bytes written and not yet synced
    std::uint64_t lost_bytes = 0;      // of those, the ones the cut dropped
    std::uint64_t folder_changes = 0;  // unsynced creations, renames and removals
    std::uint64_t undone = 0;          // of those, the ones the cut undid
    std::uint64_t in_flight = 0;       // operations under way at the cut
    std::optional<FileOp> before;      // the change the cut came just before
    // That change was the sync of a file holding unsynced writes.
    bool between_write_and_sync = false;
  };

  // Pulls the plug now and reports the cut; once the plug is out, waits for
  // the cut's rewrite and reports that cut.
  CutReport power_loss();
  // Pulls the plug just before change `n` (1: the first), which then fails.
  void cut_before_change(std::uint64_t n);
  // Pulls the plug just before the `n`-th sync of a file or a folder, the
  // moment when the most is unsynced.
  void cut_before_sync(std::uint64_t n);
  // True once the plug is out (the rewrite may still be under way).
  bool lost() const;
  // Changes begun so far.
  std::uint64_t changes() const;

  static constexpr std::uint64_t kBlock = 4096;

  std::optional<int> on_begin(const Operation& op) override;
  std::optional<int> on_end(FileOp op) override;

 protected:
  void on_open(const std::filesystem::path& path, const OpenOptions& options,
               bool created) override;
  void on_write(const std::filesystem::path& path, std::uint64_t offset,
                std::span<const std::uint8_t> written) override;
  void on_sync(const std::filesystem::path& path, bool data_only) override;
  void on_set_len(const std::filesystem::path& path, std::uint64_t len) override;
  void on_rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void on_remove(const std::filesystem::path& path) override;
  void on_sync_dir(const std::filesystem::path& path) override;

 private:
  struct Change {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;       // a write
    std::optional<std::uint64_t> new_len;  // a length change
  };
  struct FileState {
    std::vector<std::uint8_t> durable;
    std::vector<Change> pending;
  };
  struct DirChange {
    enum class Kind { Create, Rename, Remove } kind;
    std::filesystem::path a, b;         // created/removed path; rename from a to b
    std::optional<FileState> replaced;  // the file that a rename or removal took away
  };

  FileState& track(const std::filesystem::path& path);
  void track_if_present(const std::filesystem::path& path);
  static std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
  static std::uint64_t unsynced_bytes(const FileState& f);
  // Takes the plug out with mu_ held by `lock`.
  void cut(std::unique_lock<std::mutex>& lock);
  void undo_folder_changes(std::vector<std::filesystem::path>& gone);
  void rewrite_files();

  mutable std::mutex mu_;
  std::condition_variable idle_;  // in_flight_ reached 0, or the rewrite ended
  std::mt19937_64 rng_;
  bool lost_ = false;
  bool rewritten_ = false;
  std::uint64_t in_flight_ = 0;
  std::uint64_t changes_ = 0;
  std::uint64_t syncs_ = 0;
  std::optional<std::uint64_t> cut_at_change_;
  std::optional<std::uint64_t> cut_at_sync_;
  CutReport report_;
  std::map<std::filesystem::path, FileState> files_;
  std::map<std::filesystem::path, std::vector<DirChange>> dirs_;
};

}  // namespace kovra
