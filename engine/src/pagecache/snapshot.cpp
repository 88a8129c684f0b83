#include "pagecache/snapshot.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "crc32.hpp"
#include "env.hpp"
#include "fatal.hpp"
#include "serialization.hpp"

namespace kovra {

namespace {

constexpr std::string_view kPrefix = "snap.";
constexpr std::string_view kTempSuffix = ".generating";
constexpr std::size_t kHexDigits = 16;
// Data length (8) and check value (4) after the data.
constexpr std::size_t kTrailerLen = 12;

std::string location_debug(const Location& l) {
  return fmt::format("({}, {}, {})", l.lsn, l.ptr.to_string(), l.size);
}

std::size_t disk_pointer_size(const DiskPointer& p) {
  return 1 + varint_size(p.lid()) + (p.is_blob() ? 8 : 0);
}

std::size_t location_size(const Location& l) {
  return 8 + disk_pointer_size(l.ptr) + varint_size(l.size);
}

void write_disk_pointer(SliceWriter& w, const DiskPointer& p) {
  w.put_u8(p.is_blob() ? 1 : 0);
  w.put_varint(p.lid());
  if (p.is_blob()) w.put_u64(static_cast<std::uint64_t>(*p.blob()));
}

void write_location(SliceWriter& w, const Location& l) {
  w.put_u64(static_cast<std::uint64_t>(l.lsn));
  write_disk_pointer(w, l.ptr);
  w.put_varint(l.size);
}

// A cursor over the snapshot's data. Each read answers false when the data
// ends first or holds a tag no writer produces; the caller turns that into
// Corruption. The varint is the engine's own (serialization.hpp).
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> data)
      : p_(data.data()), end_(data.data() + data.size()) {}

  bool empty() const { return p_ == end_; }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

  bool u8(std::uint8_t& v) {
    if (p_ == end_) return false;
    v = *p_++;
    return true;
  }
  bool u64(std::uint64_t& v) {
    if (remaining() < 8) return false;
    v = load_u64_le(p_);
    p_ += 8;
    return true;
  }
  bool lsn(Lsn& v) {
    std::uint64_t u;
    if (!u64(u)) return false;
    v = static_cast<Lsn>(u);
    return true;
  }
  bool varint(std::uint64_t& v) { return take_varint(p_, end_, v); }
  // Tag byte 0 (Inline) or 1 (Blob, with its id); at least 2 bytes must be left.
  bool disk_pointer(DiskPointer& out) {
    if (remaining() < 2) return false;
    const std::uint8_t tag = *p_++;
    std::uint64_t lid;
    if (!varint(lid)) return false;
    if (tag == 0) {
      out = DiskPointer::new_inline(lid);
      return true;
    }
    if (tag != 1) return false;
    Lsn blob;
    if (!lsn(blob)) return false;
    out = DiskPointer::new_blob(lid, blob);
    return true;
  }
  bool location(Location& out) { return lsn(out.lsn) && disk_pointer(out.ptr) && varint(out.size); }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// One page state appended to `pages`: tag 0 is Free, any other n is Present
// with a base and n - 1 fragments.
bool read_page_state(Cursor& r, std::vector<PageState>& pages) {
  std::uint8_t tag;
  if (!r.u8(tag)) return false;
  if (tag == 0) {
    PageFree free;
    if (!r.lsn(free.lsn) || !r.disk_pointer(free.ptr)) return false;
    pages.emplace_back(std::in_place_type<PageFree>, free);
    return true;
  }
  // Decoded in place: a failure leaves a partial entry, and the whole list is
  // thrown away with the Corruption.
  auto& present = std::get<PagePresent>(pages.emplace_back(std::in_place_type<PagePresent>));
  if (!r.location(present.base)) return false;
  if (tag > 1) {
    present.frags.resize(tag - 1u);
    for (Location& frag : present.frags) {
      if (!r.location(frag)) return false;
    }
  }
  return true;
}

bool is_upper_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

}  // namespace

std::string page_state_debug(const PageState& state) {
  if (const auto* p = std::get_if<PagePresent>(&state)) {
    std::string frags;
    for (std::size_t i = 0; i < p->frags.size(); ++i) {
      if (i > 0) frags += ", ";
      frags += location_debug(p->frags[i]);
    }
    return fmt::format("Present {{ base: {}, frags: [{}] }}", location_debug(p->base), frags);
  }
  if (const auto* f = std::get_if<PageFree>(&state)) {
    return fmt::format("Free({}, {})", f->lsn, f->ptr.to_string());
  }
  return "Uninitialized";
}

std::string snapshot_file_name(Lsn stable_lsn) {
  return fmt::format("snap.{:016X}", static_cast<std::uint64_t>(stable_lsn));
}

std::string snapshot_temp_name(Lsn stable_lsn) {
  return snapshot_file_name(stable_lsn) + std::string(kTempSuffix);
}

bool is_snapshot_file_name(std::string_view name) {
  return name.size() == kPrefix.size() + kHexDigits && name.starts_with(kPrefix) &&
         is_upper_hex(name.substr(kPrefix.size()));
}

bool is_snapshot_temp_name(std::string_view name) {
  return name.ends_with(kTempSuffix) &&
         is_snapshot_file_name(name.substr(0, name.size() - kTempSuffix.size()));
}

Result<std::vector<std::uint8_t>> encode_snapshot(const Snapshot& snapshot) {
  const std::uint64_t active = snapshot.active_segment ? *snapshot.active_segment + 1 : 0;
  std::size_t data_len = 8 + varint_size(active);
  for (const PageState& state : snapshot.pages) {
    if (const auto* p = std::get_if<PagePresent>(&state)) {
      // The count byte holds 1 + the fragments; 255 fragments would wrap it to 0,
      // which reads back as a freed page.
      if (p->frags.size() > kMaxSnapshotFrags) return std::unexpected(Error::corruption());
      data_len += 1 + location_size(p->base);
      for (const Location& l : p->frags) data_len += location_size(l);
    } else if (const auto* f = std::get_if<PageFree>(&state)) {
      data_len += 1 + 8 + disk_pointer_size(f->ptr);
    } else {
      // A gap means the replayed log never described this page.
      return std::unexpected(Error::corruption());
    }
  }

  std::vector<std::uint8_t> file(data_len + kTrailerLen);
  SliceWriter w(std::span<std::uint8_t>(file).first(data_len));
  w.put_u64(snapshot.stable_lsn ? static_cast<std::uint64_t>(*snapshot.stable_lsn + 1) : 0);
  w.put_varint(active);
  for (const PageState& state : snapshot.pages) {
    if (const auto* p = std::get_if<PagePresent>(&state)) {
      w.put_u8(static_cast<std::uint8_t>(1 + p->frags.size()));
      write_location(w, p->base);
      for (const Location& l : p->frags) write_location(w, l);
    } else {
      const auto& f = std::get<PageFree>(state);
      w.put_u8(0);
      w.put_u64(static_cast<std::uint64_t>(f.lsn));
      write_disk_pointer(w, f.ptr);
    }
  }
  KOVRA_CHECK(w.remaining() == 0, "snapshot size computed as {} but {} bytes left", data_len,
              w.remaining());
  const std::uint32_t crc = crc32(std::span<const std::uint8_t>(file).first(data_len));
  SliceWriter tail(std::span<std::uint8_t>(file).subspan(data_len));
  tail.put_u64(data_len);
  tail.put_u32(crc);
  return file;
}

Result<Snapshot> decode_snapshot(std::span<const std::uint8_t> file) {
  if (file.size() < kTrailerLen + 1) return std::unexpected(Error::corruption());
  const auto data = file.first(file.size() - kTrailerLen);
  SliceReader crc_reader(file.last(4));
  auto stored = crc_reader.u32();
  if (!stored || *stored != crc32(data)) return std::unexpected(Error::corruption());

  Cursor r(data);
  Snapshot snapshot;
  std::uint64_t stable;
  if (!r.u64(stable)) return std::unexpected(Error::corruption());
  if (stable != 0) snapshot.stable_lsn = static_cast<Lsn>(stable - 1);
  std::uint64_t active;
  if (!r.varint(active)) return std::unexpected(Error::corruption());
  if (active != 0) snapshot.active_segment = active - 1;
  // No entry is shorter than 11 bytes (a Free page with a one-byte offset), so
  // this bounds the page count and the list is never moved while it grows.
  snapshot.pages.reserve(r.remaining() / 11);
  while (!r.empty()) {
    if (!read_page_state(r, snapshot.pages)) return std::unexpected(Error::corruption());
  }
  return snapshot;
}

Result<SnapshotFiles> snapshot_files(Env& env, const std::filesystem::path& folder) {
  if (!env.path_exists(folder)) {
    if (auto made = env.create_dir_all(folder); !made) return std::unexpected(made.error());
  }
  auto names = env.list_dir(folder);
  if (!names) return std::unexpected(names.error());
  SnapshotFiles files;
  for (const std::string& name : *names) {
    if (is_snapshot_file_name(name)) {
      files.finished.push_back(folder / name);
    } else if (is_snapshot_temp_name(name)) {
      files.unfinished.push_back(folder / name);
    }
  }
  // Fixed-width names: the greatest name is the highest stable position.
  std::sort(files.finished.begin(), files.finished.end());
  std::sort(files.unfinished.begin(), files.unfinished.end());
  return files;
}

Result<std::optional<Snapshot>> read_snapshot(Env& env, const std::filesystem::path& folder) {
  auto files = snapshot_files(env, folder);
  if (!files) return std::unexpected(files.error());
  if (files->finished.empty()) return std::optional<Snapshot>();
  // Only the newest is read: an unreadable newest snapshot fails the open rather
  // than silently going back to an older one, whose log may have been reused.
  auto file = env.open(files->finished.back(), OpenOptions::read_only());
  if (!file) return std::unexpected(file.error());
  auto bytes = read_all(**file);
  if (!bytes) return std::unexpected(bytes.error());
  auto snapshot = decode_snapshot(*bytes);
  if (!snapshot) return std::unexpected(snapshot.error());
  return std::optional<Snapshot>(std::move(*snapshot));
}

Result<void> write_snapshot(Env& env, const std::filesystem::path& folder,
                            const Snapshot& snapshot) {
  return write_snapshot(env, folder, snapshot, []() -> Result<void> { return {}; });
}

Result<void> write_snapshot(Env& env, const std::filesystem::path& folder, const Snapshot& snapshot,
                            FunctionRef<Result<void>()> before_rename) {
  KOVRA_CHECK(snapshot.stable_lsn.has_value(), "tried to write a snapshot without a stable lsn");
  auto bytes = encode_snapshot(snapshot);
  if (!bytes) return std::unexpected(bytes.error());
  const auto final_path = folder / snapshot_file_name(*snapshot.stable_lsn);
  const auto temp_path = folder / snapshot_temp_name(*snapshot.stable_lsn);
  if (auto made = env.create_dir_all(folder); !made) return std::unexpected(made.error());
  auto named = [&]() -> Result<void> {
    // Truncated: a longer leftover of the same name must not keep its tail.
    OpenOptions options{.write = true, .create = true, .truncate = true};
    auto file = env.open(temp_path, options);
    if (!file) return std::unexpected(file.error());
    if (auto w = write_all_at(**file, *bytes, 0); !w) return std::unexpected(w.error());
    if (auto s = (*file)->sync_all(); !s) return std::unexpected(s.error());
    if (auto r = before_rename(); !r) return r;
    if (auto r = env.rename(temp_path, final_path); !r) return std::unexpected(r.error());
    return {};
  }();
  if (!named) {
    // The unfinished file never takes its name: it goes at once, not at the
    // next open, so that a write that found the disk full gives back what
    // little it took.
    (void)env.remove_file(temp_path);
    return named;
  }
  // The new name must be durable before the older snapshots go: otherwise a
  // power loss could leave the folder with neither.
  if (auto s = env.sync_dir(folder); !s) return std::unexpected(s.error());

  auto files = snapshot_files(env, folder);
  if (!files) return std::unexpected(files.error());
  for (const auto& path : files->finished) {
    if (path != final_path) (void)env.remove_file(path);
  }
  for (const auto& path : files->unfinished) (void)env.remove_file(path);
  return {};
}

void remove_stale_snapshots(Env& env, const std::filesystem::path& folder) {
  auto files = snapshot_files(env, folder);
  if (!files) return;
  for (const auto& path : files->unfinished) (void)env.remove_file(path);
  if (files->finished.size() < 2) return;
  // The newest name may not be durable yet (its write stopped between the
  // rename and the folder's sync): it is made so before the older ones go.
  if (!env.sync_dir(folder)) return;
  files->finished.pop_back();
  for (const auto& path : files->finished) (void)env.remove_file(path);
}

}  // namespace kovra
