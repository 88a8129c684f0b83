/*
 * Keeps a shadow of the file system in which each tracked file has a durable image and a list of
 * pending changes, and each folder a list of unsynced entry changes. on_begin counts and admits
 * operations, the other hooks record their effects, and syncs move pending changes into the
 * durable state. A cut refuses new operations, waits for those under way, undoes folder changes in
 * the shadow, and then rewrites the real files from it. One mutex guards all of this, and the
 * private helpers expect it to be held.
 */
#include "power_loss_env.hpp"

#include <algorithm>
#include <fstream>

namespace kovra {

namespace fs = std::filesystem;

namespace {

// Decides before the operation runs, so an open that may create counts even when the file turns
// out to exist. Reads and plain opens do not move the counters that the cut points are compared
// with.
bool is_change(const FaultEnv::Operation& op) {
  switch (op.op) {
    case FileOp::Write:
    case FileOp::SyncData:
    case FileOp::SyncAll:
    case FileOp::SetLen:
    case FileOp::CreateDir:
    case FileOp::Rename:
    case FileOp::RemoveFile:
    case FileOp::RemoveDir:
    case FileOp::SyncDir:
      return true;
    case FileOp::Open:
      return op.open != nullptr && (op.open->create || op.open->create_new || op.open->truncate);
    default:
      return false;
  }
}

// A write past the end fills the gap with zeros: two bytes at offset 5 of an empty image give
// seven bytes, the first five zero.
void apply(std::vector<std::uint8_t>& image, std::uint64_t offset,
           std::span<const std::uint8_t> bytes) {
  if (image.size() < offset + bytes.size()) image.resize(offset + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

// Reads directly from the disk, not through this env, whose hooks would try to take mu_ while the
// caller already holds it.
std::vector<std::uint8_t> PowerLossEnv::read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Counts written bytes only; a length change adds nothing, and bytes written twice count twice.
std::uint64_t PowerLossEnv::unsynced_bytes(const FileState& f) {
  std::uint64_t n = 0;
  for (const Change& c : f.pending) n += c.bytes.size();
  return n;
}

PowerLossEnv::FileState& PowerLossEnv::track(const fs::path& path) {
  auto it = files_.find(path);
  if (it != files_.end()) return it->second;
  // A file that existed before this env saw it: what is there now is durable.
  FileState state;
  state.durable = read_file(path);
  return files_.emplace(path, std::move(state)).first->second;
}

void PowerLossEnv::track_if_present(const fs::path& path) {
  std::error_code ec;
  if (!files_.contains(path) && fs::is_regular_file(path, ec)) track(path);
}

// The count starts with the env's first change, not with this call, so a number already passed
// never triggers a cut.
void PowerLossEnv::cut_before_change(std::uint64_t n) {
  std::lock_guard lock(mu_);
  cut_at_change_ = n;
}

void PowerLossEnv::cut_before_sync(std::uint64_t n) {
  std::lock_guard lock(mu_);
  cut_at_sync_ = n;
}

bool PowerLossEnv::lost() const {
  std::lock_guard lock(mu_);
  return lost_;
}

std::uint64_t PowerLossEnv::changes() const {
  std::lock_guard lock(mu_);
  return changes_;
}

std::optional<int> PowerLossEnv::on_begin(const Operation& op) {
  std::unique_lock lock(mu_);
  if (lost_) return EIO;
  if (is_change(op)) {
    const bool file_sync = op.op == FileOp::SyncData || op.op == FileOp::SyncAll;
    const bool sync = file_sync || op.op == FileOp::SyncDir;
    // With n = 3 the cut comes when changes_ is 2: the third change fails and is not counted, so
    // the report says 2.
    if ((cut_at_change_ && changes_ + 1 == *cut_at_change_) ||
        (sync && cut_at_sync_ && syncs_ + 1 == *cut_at_sync_)) {
      report_.before = op.op;
      if (file_sync) {
        auto it = files_.find(op.path);
        report_.between_write_and_sync = it != files_.end() && unsynced_bytes(it->second) > 0;
      }
      // The cut comes before in_flight_ is raised for this operation; otherwise it would wait for
      // its own caller to end.
      cut(lock);
      return EIO;
    }
    ++changes_;
    syncs_ += sync ? 1 : 0;
  }
  // What a file held before this operation changes or removes it.
  switch (op.op) {
    case FileOp::Open:
    case FileOp::RemoveFile:
      track_if_present(op.path);
      break;
    case FileOp::Rename:
      track_if_present(op.path);
      // The target must be read now: after the rename its old content is gone from the disk, and
      // on_rename looks for it only in files_.
      if (op.other != nullptr) track_if_present(*op.other);
      break;
    default:
      break;
  }
  // Only admitted operations are counted, reads included, and on_end has to lower the count once
  // for each, or the wait in cut() would not end.
  ++in_flight_;
  return std::nullopt;
}

std::optional<int> PowerLossEnv::on_end(FileOp /*op*/) {
  std::lock_guard lock(mu_);
  if (--in_flight_ == 0) idle_.notify_all();
  // An operation that had not returned when the plug came out fails.
  if (lost_) return EIO;
  return std::nullopt;
}

void PowerLossEnv::on_open(const fs::path& path, const OpenOptions& options, bool created) {
  std::lock_guard lock(mu_);
  if (created) {
    files_[path] = FileState{};
    dirs_[path.parent_path()].push_back({DirChange::Kind::Create, path, {}, std::nullopt});
    return;
  }
  FileState& f = track(path);
  // The truncation is pending, not applied to the durable image, so a cut can still bring the old
  // content back.
  if (options.truncate) f.pending.push_back(Change{0, {}, 0});
}

void PowerLossEnv::on_write(const fs::path& path, std::uint64_t offset,
                            std::span<const std::uint8_t> written) {
  std::lock_guard lock(mu_);
  // There is no check of lost_ here: a write that was under way at the cut is still recorded, and
  // so counts as unsynced.
  track(path).pending.push_back(Change{offset, {written.begin(), written.end()}, std::nullopt});
}

void PowerLossEnv::on_set_len(const fs::path& path, std::uint64_t len) {
  std::lock_guard lock(mu_);
  track(path).pending.push_back(Change{0, {}, len});
}

void PowerLossEnv::on_sync(const fs::path& path, bool /*data_only*/) {
  std::lock_guard lock(mu_);
  // A sync still under way when the plug came out made nothing durable.
  if (lost_) return;
  FileState& f = track(path);
  // Order matters: after a write of 3 bytes at 0, a length change to 1 and a write of 2 bytes at
  // 2, the image is the first byte, a zero, and the two new bytes.
  for (const Change& c : f.pending) {
    if (c.new_len) {
      f.durable.resize(*c.new_len, 0);
    } else {
      apply(f.durable, c.offset, c.bytes);
    }
  }
  f.pending.clear();
}

void PowerLossEnv::on_rename(const fs::path& from, const fs::path& to) {
  std::lock_guard lock(mu_);
  // The pending changes travel with the file, so a sync under the new name still makes them
  // durable.
  FileState moved = track(from);
  std::optional<FileState> replaced;
  if (auto it = files_.find(to); it != files_.end()) replaced = std::move(it->second);
  files_.erase(from);
  files_[to] = std::move(moved);
  dirs_[to.parent_path()].push_back({DirChange::Kind::Rename, from, to, std::move(replaced)});
}

void PowerLossEnv::on_remove(const fs::path& path) {
  std::lock_guard lock(mu_);
  std::optional<FileState> saved;
  if (auto it = files_.find(path); it != files_.end()) {
    saved = std::move(it->second);
    files_.erase(it);
  }
  dirs_[path.parent_path()].push_back({DirChange::Kind::Remove, path, {}, std::move(saved)});
}

void PowerLossEnv::on_sync_dir(const fs::path& path) {
  std::lock_guard lock(mu_);
  if (lost_) return;
  // The key must be spelled as parent_path() gives it, since that is how the other hooks file
  // their changes.
  dirs_[path].clear();
}

PowerLossEnv::CutReport PowerLossEnv::power_loss() {
  std::unique_lock lock(mu_);
  if (lost_) {
    // cut() releases the mutex while it waits, so another thread can arrive here with lost_ set
    // but the files not yet rewritten.
    idle_.wait(lock, [&] { return rewritten_; });
  } else {
    cut(lock);
  }
  return report_;
}

void PowerLossEnv::cut(std::unique_lock<std::mutex>& lock) {
  // From now on nothing reaches the disk through this env; what is under way
  // ends first, so that no write lands after the rewrite.
  lost_ = true;
  report_.changes = changes_;
  report_.syncs = syncs_;
  // Taken before the wait, which brings the count down to zero.
  report_.in_flight = in_flight_;
  idle_.wait(lock, [&] { return in_flight_ == 0; });
  for (const auto& [path, f] : files_) report_.unsynced_bytes += unsynced_bytes(f);
  // Files replaced or removed have left files_, and their unsynced bytes live on only in the
  // folder changes.
  for (const auto& [dir, changes] : dirs_) {
    for (const DirChange& c : changes) {
      if (c.replaced) report_.unsynced_bytes += unsynced_bytes(*c.replaced);
    }
  }
  std::vector<fs::path> gone;
  undo_folder_changes(gone);
  rewrite_files();
  for (const fs::path& p : gone) {
    // A path may be back by now. If a file was removed and then created again, undoing the
    // creation lists it as gone and undoing the removal restores it, so it must stay.
    if (!files_.contains(p)) {
      std::error_code ec;
      fs::remove(p, ec);
    }
  }
  rewritten_ = true;
  idle_.notify_all();
}

void PowerLossEnv::undo_folder_changes(std::vector<fs::path>& gone) {
  // The oldest changes of a folder may have reached the disk on their own;
  // the others are undone, newest first.
  for (auto& [dir, changes] : dirs_) {
    // Any count from none to all may be kept. With 3 changes and keep = 1, the loop below undoes
    // index 2, then index 1.
    const std::size_t keep = rng_() % (changes.size() + 1);
    report_.folder_changes += changes.size();
    report_.undone += changes.size() - keep;
    for (std::size_t i = changes.size(); i-- > keep;) {
      DirChange& change = changes[i];
      switch (change.kind) {
        case DirChange::Kind::Create:
          files_.erase(change.a);
          gone.push_back(change.a);
          break;
        case DirChange::Kind::Rename: {
          auto moved = files_.find(change.b);
          if (moved != files_.end()) {
            files_[change.a] = std::move(moved->second);
            files_.erase(change.b);
          }
          if (change.replaced) {
            files_[change.b] = std::move(*change.replaced);
          } else {
            // Nothing stood at the target before the rename, so the name itself has to disappear.
            gone.push_back(change.b);
          }
          break;
        }
        case DirChange::Kind::Remove:
          if (change.replaced) files_[change.a] = std::move(*change.replaced);
          break;
      }
    }
  }
}

void PowerLossEnv::rewrite_files() {
  // Each file: its durable image, plus a random choice of the 4 KiB blocks of
  // every unsynced change.
  std::uint64_t kept = 0;
  for (auto& [path, f] : files_) {
    std::vector<std::uint8_t> image = f.durable;
    for (const Change& c : f.pending) {
      if (c.new_len) {
        if (rng_() % 2 == 0) image.resize(*c.new_len, 0);
        continue;
      }
      std::uint64_t at = c.offset;
      const std::uint64_t end = c.offset + c.bytes.size();
      while (at < end) {
        // Blocks are aligned to the file, not to the write: 200 bytes at offset 4000 split into
        // 4000 to 4096 and 4096 to 4200, each with its own coin.
        const std::uint64_t block_end = std::min(end, (at / kBlock + 1) * kBlock);
        if (rng_() % 2 == 0) {
          apply(image, at,
                std::span<const std::uint8_t>(c.bytes).subspan(at - c.offset, block_end - at));
          kept += block_end - at;
        }
        at = block_end;
      }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
  }
  // Bytes of files whose creation was undone were never kept, so they count as lost. The clamp
  // keeps the unsigned subtraction from wrapping.
  report_.lost_bytes = report_.unsynced_bytes - std::min(kept, report_.unsynced_bytes);
}

}  // namespace kovra
