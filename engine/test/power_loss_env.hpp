#pragma once
// PowerLossEnv: a FaultEnv that remembers what the file system has made
// durable, so that a test can pull the plug.
//
// Every file it sees has a durable image (what a sync made durable) and the
// writes, truncations and length changes made since. Every folder has the
// creations, renames and removals made since its last sync. power_loss() then
// makes every later operation fail, undoes the unsynced folder changes, and
// rewrites each file as its durable image plus a seeded random choice of the
// 4 KiB blocks of its unsynced writes, so that a write may be lost whole or
// torn at any 4 KiB boundary.
//
// Folders created by create_dir_all are kept (the engine syncs their parent
// once, and undoing them would only remove an empty store).
//
// Thread safety: hooks may run on any thread (one mutex); power_loss() waits
// for no operation: an operation that had already passed its fault check when
// power_loss() began counts as lost.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "fault_env.hpp"

namespace kovra {

class PowerLossEnv : public FaultEnv {
 public:
  explicit PowerLossEnv(std::uint64_t seed) : rng_(seed) {}

  void power_loss();

  static constexpr std::uint64_t kBlock = 4096;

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
  static std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

  std::mutex mu_;
  std::mt19937_64 rng_;
  bool lost_ = false;
  std::map<std::filesystem::path, FileState> files_;
  std::map<std::filesystem::path, std::vector<DirChange>> dirs_;
};

}  // namespace kovra
