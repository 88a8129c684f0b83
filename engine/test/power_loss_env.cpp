#include "power_loss_env.hpp"

#include <algorithm>
#include <fstream>

namespace kovra {

namespace fs = std::filesystem;

std::vector<std::uint8_t> PowerLossEnv::read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

PowerLossEnv::FileState& PowerLossEnv::track(const fs::path& path) {
  auto it = files_.find(path);
  if (it != files_.end()) return it->second;
  // A file that existed before this env saw it: what is there now is durable.
  FileState state;
  state.durable = read_file(path);
  return files_.emplace(path, std::move(state)).first->second;
}

void PowerLossEnv::on_open(const fs::path& path, const OpenOptions& options, bool created) {
  std::lock_guard lock(mu_);
  if (lost_) return;
  if (created) {
    files_[path] = FileState{};
    dirs_[path.parent_path()].push_back({DirChange::Kind::Create, path, {}, std::nullopt});
    return;
  }
  FileState& f = track(path);
  if (options.truncate) f.pending.push_back(Change{0, {}, 0});
}

void PowerLossEnv::on_write(const fs::path& path, std::uint64_t offset,
                            std::span<const std::uint8_t> written) {
  std::lock_guard lock(mu_);
  if (lost_) return;
  track(path).pending.push_back(Change{offset, {written.begin(), written.end()}, std::nullopt});
}

void PowerLossEnv::on_set_len(const fs::path& path, std::uint64_t len) {
  std::lock_guard lock(mu_);
  if (lost_) return;
  track(path).pending.push_back(Change{0, {}, len});
}

namespace {

void apply(std::vector<std::uint8_t>& image, std::uint64_t offset,
           std::span<const std::uint8_t> bytes) {
  if (image.size() < offset + bytes.size()) image.resize(offset + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

void PowerLossEnv::on_sync(const fs::path& path, bool /*data_only*/) {
  std::lock_guard lock(mu_);
  if (lost_) return;
  FileState& f = track(path);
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
  if (lost_) return;
  FileState moved = track(from);
  std::optional<FileState> replaced;
  if (auto it = files_.find(to); it != files_.end()) replaced = std::move(it->second);
  files_.erase(from);
  files_[to] = std::move(moved);
  dirs_[to.parent_path()].push_back({DirChange::Kind::Rename, from, to, std::move(replaced)});
}

void PowerLossEnv::on_remove(const fs::path& path) {
  std::lock_guard lock(mu_);
  if (lost_) return;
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
  dirs_[path].clear();
}

void PowerLossEnv::power_loss() {
  // From now on nothing reaches the disk through this env.
  for (std::size_t op = 0; op < kFileOpCount; ++op) {
    inject(Fault(static_cast<FileOp>(op)).with_errno(EIO));
  }
  std::lock_guard lock(mu_);
  lost_ = true;
  std::vector<fs::path> gone;
  // Undo the unsynced folder changes, newest first.
  for (auto& [dir, changes] : dirs_) {
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
      switch (it->kind) {
        case DirChange::Kind::Create:
          files_.erase(it->a);
          gone.push_back(it->a);
          break;
        case DirChange::Kind::Rename: {
          auto moved = files_.find(it->b);
          if (moved != files_.end()) {
            files_[it->a] = std::move(moved->second);
            files_.erase(it->b);
          }
          if (it->replaced) {
            files_[it->b] = std::move(*it->replaced);
          } else {
            gone.push_back(it->b);
          }
          break;
        }
        case DirChange::Kind::Remove:
          if (it->replaced) files_[it->a] = std::move(*it->replaced);
          break;
      }
    }
  }
  // Each file: its durable image, plus a random choice of the 4 KiB blocks of
  // every unsynced change.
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
        const std::uint64_t block_end = std::min(end, (at / kBlock + 1) * kBlock);
        if (rng_() % 2 == 0) {
          apply(image, at,
                std::span<const std::uint8_t>(c.bytes).subspan(at - c.offset, block_end - at));
        }
        at = block_end;
      }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
  }
  for (const fs::path& p : gone) {
    if (!files_.contains(p)) {
      std::error_code ec;
      fs::remove(p, ec);
    }
  }
}

}  // namespace kovra
