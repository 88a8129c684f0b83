/*
 * Stands between a caller and a base Env and can fail an operation before the base sees it, fail
 * it afterwards, or cut a write short. An operation first goes to decide, which counts it and
 * consults the faults, then through bracketed, which puts the base call and its hook between
 * on_begin and on_end. open wraps the base's file in a FaultFile, whose calls take the same path.
 * The files share the env's table of current names, which rename and remove_file update, so hooks
 * follow a file while faults go by its opening name.
 */
#include "fault_env.hpp"

namespace kovra {
namespace {

// A filter that is set must match, and if both are set both must. For "store/blobs/7.db" a name
// part "blobs" fails, since the last component is "7.db", while a path part "blobs/" matches.
bool path_matches(const Fault& f, const std::filesystem::path& path) {
  if (!f.name_contains.empty() &&
      path.filename().native().find(f.name_contains) == std::string::npos) {
    return false;
  }
  return f.path_contains.empty() || path.native().find(f.path_contains) != std::string::npos;
}

bool matches(const Fault& f, FileOp op, const std::filesystem::path& path,
             const std::filesystem::path* other) {
  if (f.op != op) return false;
  return path_matches(f, path) || (other != nullptr && path_matches(f, *other));
}

std::unexpected<IoError> fail(int code) {
  return std::unexpected(IoError::from_os(code));
}

// Runs one operation between the env's on_begin and on_end: `run` calls the
// base and the hook, and its result stands unless on_end fails it.
template <class Run>
auto bracketed(FaultEnv& env, const FaultEnv::Operation& op, Run run) -> decltype(run()) {
  if (auto e = env.on_begin(op)) return fail(*e);
  auto r = run();
  // Called even when `run` failed, and its error replaces that result. If it fails an open, `r` is
  // destroyed with the new FaultFile in it, which closes the file and drops its name.
  if (auto e = env.on_end(op.op)) return fail(*e);
  return r;
}

// A file of a FaultEnv: every call asks the env first; the hooks see the name
// the file goes by now.
class FaultFile final : public File {
 public:
  // Members are initialized in the order they are declared, so `base_` must stay declared before
  // `id_`, which asks it for the path; the parameter `base` has been moved from by then.
  FaultFile(FaultEnv& env, std::shared_ptr<FaultEnv> keep, std::unique_ptr<File> base)
      : env_(env),
        keep_(std::move(keep)),
        base_(std::move(base)),
        id_(env_.add_open_file(base_->path())) {}
  // Runs before the members are destroyed, so `keep_` still holds a shared env alive during this
  // call.
  ~FaultFile() override { env_.drop_open_file(id_); }

  IoResult<std::size_t> read_at(std::span<std::uint8_t> buf, std::uint64_t offset) override {
    if (auto d = env_.decide(FileOp::Read, path()); d.error) return fail(*d.error);
    const auto name = current();
    return bracketed(env_, {FileOp::Read, name}, [&] { return base_->read_at(buf, offset); });
  }

  IoResult<std::size_t> write_at(std::span<const std::uint8_t> buf, std::uint64_t offset) override {
    auto d = env_.decide(FileOp::Write, path());
    if (d.error) return fail(*d.error);
    if (d.short_write) {
      // Accepting nothing is a success with 0 bytes, and neither the base, on_begin nor on_end
      // hears of it.
      if (*d.short_write == 0) return std::size_t{0};
      // A limit above the buffer's size changes nothing: 100 for a 40-byte buffer passes all 40.
      buf = buf.first(std::min(buf.size(), *d.short_write));
    }
    // Kept as an optional, because a removed or replaced file has none: on_begin then gets the
    // opening path instead, but the hook below is skipped.
    const auto name = env_.current_name(id_);
    return bracketed(env_, {FileOp::Write, name.value_or(path())}, [&] {
      auto n = base_->write_at(buf, offset);
      // The hook gets just the bytes the base took, which may be fewer than it was offered.
      if (n && *n > 0 && name) env_.on_write(*name, offset, buf.first(*n));
      return n;
    });
  }

  IoResult<void> sync_data() override {
    if (auto d = env_.decide(FileOp::SyncData, path()); d.error) return fail(*d.error);
    const auto name = env_.current_name(id_);
    return bracketed(env_, {FileOp::SyncData, name.value_or(path())}, [&] {
      auto r = base_->sync_data();
      if (r && name) env_.on_sync(*name, true);
      return r;
    });
  }

  IoResult<void> sync_all() override {
    if (auto d = env_.decide(FileOp::SyncAll, path()); d.error) return fail(*d.error);
    const auto name = env_.current_name(id_);
    return bracketed(env_, {FileOp::SyncAll, name.value_or(path())}, [&] {
      auto r = base_->sync_all();
      if (r && name) env_.on_sync(*name, false);
      return r;
    });
  }

  IoResult<std::uint64_t> len() override {
    if (auto d = env_.decide(FileOp::Len, path()); d.error) return fail(*d.error);
    const auto name = current();
    return bracketed(env_, {FileOp::Len, name}, [&] { return base_->len(); });
  }

  IoResult<void> set_len(std::uint64_t len) override {
    if (auto d = env_.decide(FileOp::SetLen, path()); d.error) return fail(*d.error);
    const auto name = env_.current_name(id_);
    return bracketed(env_, {FileOp::SetLen, name.value_or(path())}, [&] {
      auto r = base_->set_len(len);
      if (r && name) env_.on_set_len(*name, len);
      return r;
    });
  }

  IoResult<void> try_lock_exclusive() override {
    if (auto d = env_.decide(FileOp::Lock, path()); d.error) return fail(*d.error);
    const auto name = current();
    return bracketed(env_, {FileOp::Lock, name}, [&] { return base_->try_lock_exclusive(); });
  }

  const std::filesystem::path& path() const override { return base_->path(); }

 private:
  // For operations without a hook, where the opening path will do once the file has lost its name.
  std::filesystem::path current() const { return env_.current_name(id_).value_or(path()); }

  FaultEnv& env_;
  std::shared_ptr<FaultEnv> keep_;  // keeps a shared env alive while the file is open
  std::unique_ptr<File> base_;
  std::uint64_t id_;
};

}  // namespace

void FaultEnv::inject(Fault fault) {
  std::lock_guard lock(mu_);
  // Counters start at zero for each injection, so the same fault injected twice is counted as two.
  faults_.push_back(Armed{std::move(fault)});
}

// Drops all faults, partly spent ones included, but leaves the totals behind calls() and strikes()
// as they are.
void FaultEnv::clear_faults() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

std::uint64_t FaultEnv::calls(FileOp op) const {
  std::lock_guard lock(mu_);
  return calls_[static_cast<std::size_t>(op)];
}

std::uint64_t FaultEnv::strikes() const {
  std::lock_guard lock(mu_);
  return strikes_;
}

std::uint64_t FaultEnv::add_open_file(const std::filesystem::path& path) {
  std::lock_guard lock(names_mu_);
  // Numbers are not reused, and two opens of one path get an entry each, so closing one leaves the
  // other's name alone.
  names_.emplace(next_file_, path);
  return next_file_++;
}

void FaultEnv::drop_open_file(std::uint64_t file) {
  std::lock_guard lock(names_mu_);
  names_.erase(file);
}

std::optional<std::filesystem::path> FaultEnv::current_name(std::uint64_t file) const {
  std::lock_guard lock(names_mu_);
  auto it = names_.find(file);
  // An unknown number and a file that lost its name both give nullopt.
  return it != names_.end() ? it->second : std::nullopt;
}

void FaultEnv::renamed(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::lock_guard lock(names_mu_);
  // Goes through all entries, since several open files may share a name. With "db" and "db.tmp"
  // open, renaming "db.tmp" to "db" takes the name from the first and gives it to the second.
  // Paths are compared as text, so one file must be spelled the same way throughout.
  for (auto& [file, name] : names_) {
    if (name == to) {
      name.reset();  // replaced: no longer in any folder
    } else if (name == from) {
      name = to;
    }
  }
}

void FaultEnv::removed(const std::filesystem::path& path) {
  std::lock_guard lock(names_mu_);
  for (auto& [file, name] : names_) {
    // The entry stays, without a name, until the file is closed: the open file itself goes on
    // working.
    if (name == path) name.reset();
  }
}

FaultEnv::Decision FaultEnv::decide(FileOp op, const std::filesystem::path& path,
                                    const std::filesystem::path* other) {
  std::lock_guard lock(mu_);
  ++calls_[static_cast<std::size_t>(op)];
  // Faults are tried in the order of injection and the first to strike decides; those after it do
  // not count this call. With after(1).times(1) the first matching call passes (seen 0), the
  // second strikes (seen 1) and the third passes, as `struck` has reached 1.
  for (auto& a : faults_) {
    if (!matches(a.fault, op, path, other)) continue;
    const std::uint64_t seen = a.seen++;
    if (seen < a.fault.after_calls || a.struck >= a.fault.strike_times) continue;
    ++a.struck;
    ++strikes_;
    // A short write length counts for writes only; on another operation the fault strikes with its
    // errno.
    if (op == FileOp::Write && a.fault.short_write_len)
      return {std::nullopt, a.fault.short_write_len};
    return {a.fault.error, std::nullopt};
  }
  return {};
}

IoResult<std::unique_ptr<File>> FaultEnv::open(const std::filesystem::path& path,
                                               const OpenOptions& options) {
  if (auto d = decide(FileOp::Open, path); d.error) return fail(*d.error);
  return bracketed(*this, {FileOp::Open, path, nullptr, &options},
                   [&]() -> IoResult<std::unique_ptr<File>> {
                     // Asked before the open, which may create the file and so hide that it was
                     // new. It goes straight to the base and is not counted.
                     const bool existed = base_->path_exists(path);
                     auto f = base_->open(path, options);
                     if (!f) return std::unexpected(f.error());
                     on_open(path, options, !existed);
                     // lock() gives null when no shared_ptr owns this env; the files then hold a
                     // plain reference, and the env must outlive them.
                     return std::unique_ptr<File>(std::make_unique<FaultFile>(
                         *this, weak_from_this().lock(), std::move(*f)));
                   });
}

IoResult<void> FaultEnv::create_dir_all(const std::filesystem::path& path) {
  if (auto d = decide(FileOp::CreateDir, path); d.error) return fail(*d.error);
  return bracketed(*this, {FileOp::CreateDir, path}, [&] {
    auto r = base_->create_dir_all(path);
    if (r) on_create_dir(path);
    return r;
  });
}

IoResult<void> FaultEnv::rename(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
  if (auto d = decide(FileOp::Rename, from, &to); d.error) return fail(*d.error);
  return bracketed(*this, {FileOp::Rename, from, &to}, [&] {
    auto r = base_->rename(from, to);
    // The names are updated before the hook runs, so a hook that calls current_name already sees
    // the new one; remove_file keeps the same order.
    if (r) renamed(from, to);
    if (r) on_rename(from, to);
    return r;
  });
}

IoResult<void> FaultEnv::remove_file(const std::filesystem::path& path) {
  if (auto d = decide(FileOp::RemoveFile, path); d.error) return fail(*d.error);
  return bracketed(*this, {FileOp::RemoveFile, path}, [&] {
    auto r = base_->remove_file(path);
    if (r) removed(path);
    if (r) on_remove(path);
    return r;
  });
}

IoResult<void> FaultEnv::remove_dir_all(const std::filesystem::path& path) {
  if (auto d = decide(FileOp::RemoveDir, path); d.error) return fail(*d.error);
  return bracketed(*this, {FileOp::RemoveDir, path}, [&] {
    auto r = base_->remove_dir_all(path);
    // One call with the directory's own path stands for the whole tree; the files inside are not
    // reported one by one.
    if (r) on_remove(path);
    return r;
  });
}

IoResult<std::vector<std::string>> FaultEnv::list_dir(const std::filesystem::path& path) {
  if (auto d = decide(FileOp::ListDir, path); d.error) return fail(*d.error);
  return bracketed(*this, {FileOp::ListDir, path}, [&] { return base_->list_dir(path); });
}

IoResult<void> FaultEnv::sync_dir(const std::filesystem::path& path) {
  if (auto d = decide(FileOp::SyncDir, path); d.error) return fail(*d.error);
  return bracketed(*this, {FileOp::SyncDir, path}, [&] {
    auto r = base_->sync_dir(path);
    if (r) on_sync_dir(path);
    return r;
  });
}

// A bool cannot carry an error, so no fault, count or hook applies here.
bool FaultEnv::path_exists(const std::filesystem::path& path) {
  return base_->path_exists(path);
}

}  // namespace kovra
