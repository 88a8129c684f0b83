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

Result<Lsn> read_lsn(SliceReader& r) {
  auto v = r.u64();
  if (!v) return std::unexpected(v.error());
  return static_cast<Lsn>(*v);
}

Result<DiskPointer> read_disk_pointer(SliceReader& r) {
  if (r.remaining() < 2) return std::unexpected(Error::corruption());
  auto tag = r.u8();
  auto lid = r.varint();
  if (!tag || !lid) return std::unexpected(Error::corruption());
  if (*tag == 0) return DiskPointer::new_inline(*lid);
  if (*tag != 1) return std::unexpected(Error::corruption());
  auto blob = read_lsn(r);
  if (!blob) return std::unexpected(blob.error());
  return DiskPointer::new_blob(*lid, *blob);
}

Result<Location> read_location(SliceReader& r) {
  auto lsn = read_lsn(r);
  if (!lsn) return std::unexpected(lsn.error());
  auto ptr = read_disk_pointer(r);
  if (!ptr) return std::unexpected(ptr.error());
  auto size = r.varint();
  if (!size) return std::unexpected(size.error());
  return Location{*lsn, *ptr, *size};
}

Result<PageState> read_page_state(SliceReader& r) {
  auto tag = r.u8();
  if (!tag) return std::unexpected(tag.error());
  if (*tag == 0) {
    auto lsn = read_lsn(r);
    if (!lsn) return std::unexpected(lsn.error());
    auto ptr = read_disk_pointer(r);
    if (!ptr) return std::unexpected(ptr.error());
    return PageFree{*lsn, *ptr};
  }
  PagePresent present;
  auto base = read_location(r);
  if (!base) return std::unexpected(base.error());
  present.base = *base;
  present.frags.reserve(*tag - 1u);
  for (unsigned i = 1; i < *tag; ++i) {
    auto frag = read_location(r);
    if (!frag) return std::unexpected(frag.error());
    present.frags.push_back(*frag);
  }
  return present;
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

  SliceReader r(data);
  Snapshot snapshot;
  auto stable = r.u64();
  if (!stable) return std::unexpected(Error::corruption());
  if (*stable != 0) snapshot.stable_lsn = static_cast<Lsn>(*stable - 1);
  auto active = r.varint();
  if (!active) return std::unexpected(Error::corruption());
  if (*active != 0) snapshot.active_segment = *active - 1;
  while (!r.empty()) {
    auto state = read_page_state(r);
    if (!state) return std::unexpected(Error::corruption());
    snapshot.pages.push_back(std::move(*state));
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
  KOVRA_CHECK(snapshot.stable_lsn.has_value(), "tried to write a snapshot without a stable lsn");
  auto bytes = encode_snapshot(snapshot);
  if (!bytes) return std::unexpected(bytes.error());
  const auto final_path = folder / snapshot_file_name(*snapshot.stable_lsn);
  const auto temp_path = folder / snapshot_temp_name(*snapshot.stable_lsn);
  if (auto made = env.create_dir_all(folder); !made) return std::unexpected(made.error());
  {
    // Truncated: a longer leftover of the same name must not keep its tail.
    OpenOptions options{.write = true, .create = true, .truncate = true};
    auto file = env.open(temp_path, options);
    if (!file) return std::unexpected(file.error());
    if (auto w = write_all_at(**file, *bytes, 0); !w) return std::unexpected(w.error());
    if (auto s = (*file)->sync_all(); !s) return std::unexpected(s.error());
  }
  if (auto r = env.rename(temp_path, final_path); !r) return std::unexpected(r.error());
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

void remove_unfinished_snapshots(Env& env, const std::filesystem::path& folder) {
  auto files = snapshot_files(env, folder);
  if (!files) return;
  for (const auto& path : files->unfinished) (void)env.remove_file(path);
}

}  // namespace kovra
