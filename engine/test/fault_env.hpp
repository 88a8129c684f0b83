#pragma once
// FaultEnv: an Env for tests that passes every operation to a base Env (the
// real file system by default) and makes chosen operations fail.
//
// A Fault names an operation, optionally a file name or path part it applies
// to, how many matching calls pass before it strikes and how many
// calls it strikes. A striking call either fails with an errno value (ENOSPC,
// EIO, ...) without touching the base, or, for writes, is a short write that
// hands only the first `short_write` bytes to the base (0: the write accepts
// nothing).
//
// Extension points: after each operation that the base carried out, FaultEnv
// calls one of the protected on_* hooks with what was really done (the bytes
// actually written, the file synced, the entry renamed), naming a file by the
// name it goes by at that moment: like a descriptor, an open file follows its
// renames, and once removed it has no name and its operations call no hook.
// Faults are matched against the name the file was opened with. A subclass
// can record unsynced writes and folder changes there and later drop, tear or
// undo them to simulate a power loss. Each operation that passed its fault check is also
// bracketed by on_begin (before the base sees it) and on_end (after its hook),
// so that a subclass can look at a file before it changes, hold back while
// operations are under way, or fail one that had not returned when the disk
// went away.
//
// Thread safety: all members may be called from any thread; faults and
// counters are guarded by one mutex, the names of open files by another;
// neither is held while the base works or while a hook runs.
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "env.hpp"

namespace kovra {

enum class FileOp : std::uint8_t {
  Open,
  Read,
  Write,
  SyncData,
  SyncAll,
  Len,
  SetLen,
  Lock,
  CreateDir,
  Rename,
  RemoveFile,
  RemoveDir,
  ListDir,
  SyncDir,
};
inline constexpr std::size_t kFileOpCount = 14;

// Built fluently: Fault(FileOp::Write).in("db").after(1).times(1).with_errno(ENOSPC).
struct Fault {
  explicit Fault(FileOp o) : op(o) {}
  // Strike only files whose name (last path component) contains `name_part`.
  Fault& in(std::string name_part) {
    name_contains = std::move(name_part);
    return *this;
  }
  // Strike only paths whose whole text contains `path_part` ("blobs/").
  Fault& under(std::string path_part) {
    path_contains = std::move(path_part);
    return *this;
  }
  Fault& after(std::uint64_t n) {
    after_calls = n;
    return *this;
  }
  Fault& times(std::uint64_t n) {
    strike_times = n;
    return *this;
  }
  Fault& with_errno(int e) {
    error = e;
    return *this;
  }
  Fault& short_write(std::size_t n) {
    short_write_len = n;
    return *this;
  }

  FileOp op;
  // Empty filters match any path; for Rename either path may match.
  std::string name_contains;
  std::string path_contains;
  std::uint64_t after_calls = 0;            // matching calls that pass before the first strike
  std::uint64_t strike_times = UINT64_MAX;  // calls that strike, then the fault is spent
  int error = EIO;                          // errno of a striking call
  // Write only: instead of failing, pass this many leading bytes to the base.
  std::optional<std::size_t> short_write_len;
};

class FaultEnv : public Env, public std::enable_shared_from_this<FaultEnv> {
 public:
  explicit FaultEnv(std::shared_ptr<Env> base = Env::posix()) : base_(std::move(base)) {}

  void inject(Fault fault);
  // Removes every fault that has not struck yet.
  void clear_faults();
  // How many calls of `op` reached this Env (striking or not).
  std::uint64_t calls(FileOp op) const;
  // How many calls struck.
  std::uint64_t strikes() const;

  IoResult<std::unique_ptr<File>> open(const std::filesystem::path& path,
                                       const OpenOptions& options) override;
  IoResult<void> create_dir_all(const std::filesystem::path& path) override;
  IoResult<void> rename(const std::filesystem::path& from,
                        const std::filesystem::path& to) override;
  IoResult<void> remove_file(const std::filesystem::path& path) override;
  IoResult<void> remove_dir_all(const std::filesystem::path& path) override;
  IoResult<std::vector<std::string>> list_dir(const std::filesystem::path& path) override;
  IoResult<void> sync_dir(const std::filesystem::path& path) override;
  bool path_exists(const std::filesystem::path& path) override;

  Env& base() { return *base_; }

  // What a call should do: pass, fail with an errno, or write only a prefix.
  struct Decision {
    std::optional<int> error;
    std::optional<std::size_t> short_write;
  };
  // Counts the call and consults the faults (used by the files it opens).
  Decision decide(FileOp op, const std::filesystem::path& path,
                  const std::filesystem::path* other = nullptr);

  // The names of the files it opened (used by those files): a number for each
  // open file, and the name it goes by now (none once removed or replaced).
  std::uint64_t add_open_file(const std::filesystem::path& path);
  void drop_open_file(std::uint64_t file);
  std::optional<std::filesystem::path> current_name(std::uint64_t file) const;

  // One operation as on_begin sees it.
  struct Operation {
    FileOp op;
    const std::filesystem::path& path;
    const std::filesystem::path* other = nullptr;  // Rename: the new name
    const OpenOptions* open = nullptr;             // Open: its options
  };
  // Before the base sees an operation: an errno fails it without touching the
  // base, and then on_end is not called.
  virtual std::optional<int> on_begin(const Operation&) { return std::nullopt; }
  // After the operation (and its hook, when it succeeded): an errno makes it
  // fail even though the base carried it out.
  virtual std::optional<int> on_end(FileOp) { return std::nullopt; }

  // Hooks, called after the base carried the operation out successfully.
  virtual void on_open(const std::filesystem::path&, const OpenOptions&, bool /*created*/) {}
  virtual void on_write(const std::filesystem::path&, std::uint64_t /*offset*/,
                        std::span<const std::uint8_t> /*written*/) {}
  virtual void on_sync(const std::filesystem::path&, bool /*data_only*/) {}
  virtual void on_set_len(const std::filesystem::path&, std::uint64_t) {}
  virtual void on_create_dir(const std::filesystem::path&) {}
  virtual void on_rename(const std::filesystem::path& /*from*/, const std::filesystem::path&) {}
  virtual void on_remove(const std::filesystem::path&) {}
  virtual void on_sync_dir(const std::filesystem::path&) {}

 private:
  struct Armed {
    Fault fault;
    std::uint64_t seen = 0;
    std::uint64_t struck = 0;
  };

  std::shared_ptr<Env> base_;
  mutable std::mutex mu_;
  std::vector<Armed> faults_;
  std::array<std::uint64_t, kFileOpCount> calls_{};
  std::uint64_t strikes_ = 0;

  void renamed(const std::filesystem::path& from, const std::filesystem::path& to);
  void removed(const std::filesystem::path& path);

  mutable std::mutex names_mu_;
  std::uint64_t next_file_ = 1;
  std::map<std::uint64_t, std::optional<std::filesystem::path>> names_;
};

}  // namespace kovra
