/*
 * Prepares a store's folder and returns a RunningConfig holding the locked `db` file.
 * open_store_folder drives the rest in a fixed order: check the Config, make `blobs`, read `conf`
 * and compare or write it, open `db`, sync new entries, take the lock. The parameters travel as
 * StoredParams, which conf_text turns into text and parse_conf reads back. Steps that may be given
 * up for a read-only open run through one lambda tied to OpenWrites, whose allowed() later steps
 * consult.
 */
#include "store_folder.hpp"

#include <fmt/format.h>

#include <charconv>
#include <map>
#include <string_view>
#include <vector>

#include "config_inner.hpp"
#include "crc32.hpp"
#include "open_writes.hpp"
#include "serialization.hpp"

namespace kovra {
namespace {

// Inclusive: 16777216 passes validate_config, and the next power of two, 33554432, is refused.
constexpr std::size_t kMaxSegmentSize = 16 * 1024 * 1024;
constexpr const char* kConfTmp = "conf.tmp";

// This helper and the two below yield a std::unexpected, which converts to a Result of whatever
// type the calling function returns.
std::unexpected<Error> unsupported(std::string text) {
  return std::unexpected(Error::unsupported(std::move(text)));
}
std::unexpected<Error> io(IoError e) {
  return std::unexpected(Error(std::move(e)));
}
std::unexpected<Error> corruption() {
  return std::unexpected(Error::corruption());
}

// Strict check: besides malformed sequences it refuses overlong forms, surrogates and code points
// above 0x10FFFF. `n` is the number of continuation bytes the lead byte calls for, and `cp`
// gathers the code point from the payload bits.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // 0xC0 and 0xC1 could only begin overlong two-byte forms. Leaving them out here is why the
      // range check below has no case for n == 1.
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + n is the index of the sequence's last byte, so a sequence cut off by the end of the text
    // is refused before the loop reads past it.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest code point that needs the length used: 0xE0 0x80 0x80 decodes to 0 with n == 2,
    // below 0x800, and is refused.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

// Accepts a plain decimal number that fills the whole of `s`. from_chars skips no blanks and takes
// no minus for an unsigned type, so "-1", " 1" and "34x" give nullopt, as does a number too large
// for T.
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
  T v{};
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Lines end at "\n" (then one "\r" before it goes too); a last piece without
// "\n" is a line when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The pieces are views into `text`, which must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // An empty line in the middle is kept, and parse_conf then refuses the text because that line
    // has no ": ".
    lines.push_back(line);
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Unknown keys are ignored, while a missing or unreadable known key is Corruption. The map holds
// views into `text`, but the returned StoredParams holds plain numbers and a bool, so the text may
// go away afterwards.
Result<StoredParams> parse_conf(std::string_view text) {
  if (!valid_utf8(text)) {
    return unsupported(
        "failed to open database that may have been created using a kovra version earlier than "
        "0.29");
  }
  std::map<std::string_view, std::string_view> values;
  for (std::string_view line : split_lines(text)) {
    const std::size_t first = line.find(": ");
    if (first == std::string_view::npos) return corruption();
    std::string_view key = line.substr(0, first);
    std::string_view value = line.substr(first + 2);
    // A value ends at a second ": ", so "segment_size: 524288: x" reads as 524288.
    if (const std::size_t second = value.find(": "); second != std::string_view::npos) {
      value = value.substr(0, second);
    }
    // Assignment rather than insertion: when a key is repeated, the later line wins.
    values[key] = value;
  }

  StoredParams params;
  auto seg = values.find("segment_size");
  if (seg == values.end()) return corruption();
  auto seg_value = parse_unsigned<std::size_t>(seg->second);
  if (!seg_value) return corruption();
  params.segment_size = *seg_value;

  auto comp = values.find("use_compression");
  if (comp == values.end()) return corruption();
  if (comp->second == "true") {
    params.use_compression = true;
  } else if (comp->second == "false") {
    params.use_compression = false;
  } else {
    return corruption();
  }

  auto ver = values.find("version");
  if (ver == values.end()) return corruption();
  const std::string_view v = ver->second;
  const std::size_t dot = v.find('.');
  if (dot == std::string_view::npos) return corruption();
  std::string_view minor_text = v.substr(dot + 1);
  // Anything from a second dot on is dropped: "0.34.7" leaves "34.7", then "34". Without a second
  // dot find() gives npos and the whole piece stays.
  minor_text = minor_text.substr(0, minor_text.find('.'));
  auto major = parse_unsigned<std::size_t>(v.substr(0, dot));
  auto minor = parse_unsigned<std::size_t>(minor_text);
  if (!major || !minor) return corruption();
  params.version = {*major, *minor};
  return params;
}

// The order decides which message a user sees when several parameters differ: compression first,
// then segment size, then version.
Result<void> compare_params(const StoredParams& stored, const Config& config) {
  if (stored.use_compression != config.use_compression()) {
    return unsupported(fmt::format(
        "cannot change compression values across restarts. old value of use_compression loaded "
        "from disk: {}, currently set value: {}.",
        stored.use_compression, config.use_compression()));
  }
  if (stored.segment_size != config.segment_size()) {
    return unsupported(
        fmt::format("cannot change the io buffer size across restarts. please change it back to {}",
                    stored.segment_size));
  }
  if (stored.version != config.version()) {
    return unsupported(fmt::format(
        "This database was created using pagecache version {}.{}, but our pagecache version is "
        "{}.{}. Please perform an upgrade using the kovra::Db::export and kovra::Db::import "
        "methods.",
        stored.version.first, stored.version.second, config.version().first,
        config.version().second));
  }
  return {};
}

// A relative path of one part, such as "store", has an empty parent; its entry lives in the
// current directory, so that is the one to sync.
std::filesystem::path parent_folder(const std::filesystem::path& folder) {
  std::filesystem::path parent = folder.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

// Must stay readable by parse_conf: fmt prints the bool as "true" or "false", the two spellings
// accepted there.
std::string conf_text(const StoredParams& params) {
  return fmt::format("segment_size: {}\nuse_compression: {}\nversion: {}.{}\n", params.segment_size,
                     params.use_compression, params.version.first, params.version.second);
}

Result<void> validate_config(const Config& config) {
  const std::size_t seg = config.segment_size();
  // A power of two has one bit set, so clearing its lowest bit leaves 0; for 1000, 1000 & 999 is
  // 992. Zero would pass that test and is caught on its own.
  if (seg == 0 || (seg & (seg - 1)) != 0) return unsupported("segment_size should be a power of 2");
  if (seg < 256) {
    return unsupported(
        "segment_size should be hundreds of kb at minimum, and we won't start if below 256");
  }
  if (seg > kMaxSegmentSize) return unsupported("segment_size should be <= 16mb");
  if (config.use_compression()) return unsupported("the 'compression' feature must be enabled");
  if (config.compression_factor() < 1) return unsupported("compression_factor must be >= 1");
  if (config.compression_factor() > 22) return unsupported("compression_factor must be <= 22");
  if (config.idgen_persist_interval() == 0) {
    return unsupported("idgen_persist_interval must be above 0");
  }
  return {};
}

Result<std::optional<StoredParams>> read_stored_params(Env& env,
                                                       const std::filesystem::path& conf_path) {
  auto file = env.open(conf_path, OpenOptions::read_only());
  if (!file) {
    // Only a missing file counts as no `conf`. Other failures are returned, since none makes
    // open_store_folder write a new `conf` over the one it could not read.
    if (file.error().kind() == IoErrorKind::NotFound) return std::nullopt;
    return io(file.error());
  }
  auto len = (*file)->len();
  if (!len) return io(len.error());
  if (*len <= 8) return std::nullopt;
  auto bytes = read_all(**file);
  if (!bytes) return io(bytes.error());
  if (bytes->size() <= 4) return std::nullopt;  // shrank while being read
  // Drops the four checksum bytes; the size check above keeps the subtraction from wrapping. The
  // text is a view into `bytes`, so parsing must finish before that buffer goes.
  const std::string_view text = as_chars(std::span(*bytes).first(bytes->size() - 4));
  auto params = parse_conf(text);
  if (!params) return std::unexpected(params.error());
  return *params;
}

Result<void> write_stored_params(Env& env, const std::filesystem::path& folder,
                                 const StoredParams& params) {
  const std::string text = conf_text(params);
  // Exactly the text and a u32, which the two puts below fill: 58 bytes of text make a 62-byte
  // file.
  std::vector<std::uint8_t> bytes(text.size() + 4);
  SliceWriter w(bytes);
  w.put_raw(as_bytes(text));
  w.put_u32(crc32(text));

  const std::filesystem::path tmp = folder / kConfTmp;
  // Gathers the failures of open, write and sync in one result. The file handle ends with the
  // lambda, before the removal or the rename below.
  auto written = [&]() -> IoResult<void> {
    auto file = env.open(tmp, {.write = true, .create = true, .truncate = true});
    if (!file) return std::unexpected(file.error());
    if (auto r = write_all_at(**file, bytes, 0); !r) return r;
    return (*file)->sync_all();
  }();
  if (!written) {
    (void)env.remove_file(tmp);
    // Reports the first failure; what the removal of the temporary file returned is dropped.
    return io(written.error());
  }
  // The content was synced above, so the name `conf` can only come to stand for complete bytes.
  // The folder sync that follows makes the new name itself durable.
  if (auto r = env.rename(tmp, folder / "conf"); !r) return io(r.error());
  if (auto r = env.sync_dir(folder); !r) return io(r.error());
  return {};
}

Result<RunningConfig> open_store_folder(const Config& config, OpenWrites* writes) {
  // Comes before any access to the disk, so refused settings leave no folder behind.
  if (auto ok = validate_config(config); !ok) return std::unexpected(ok.error());
  Env& env = *config.env();
  ConfigInner& inner = config.inner();
  const std::filesystem::path folder = config.get_path();
  const std::filesystem::path db_path = config.db_path();
  // Taken now because the open of `db` further down may create it.
  const bool db_existed = env.path_exists(db_path);

  // With a log to read, a lack of space for what this part writes (a lost
  // `blobs` or `conf`) leaves the store to open read-only; without one, there
  // is nothing to read and the open fails.
  OpenWrites none;
  OpenWrites& w = writes != nullptr ? *writes : none;
  w.allow_read_only(writes != nullptr && db_existed && !config.create_new());
  // Once writing is no longer allowed, a step is skipped and still reported as success. Code that
  // needs to know whether the step took place must ask w.allowed() afterwards, as created_blobs
  // and conf_written do.
  auto write = [&](auto&& step) -> Result<void> {
    if (!w.allowed()) return {};
    return w.settle(step());
  };

  // The folder, its parents and `blobs`. A folder this open creates has its
  // entry made durable in its parent.
  const bool folder_existed = env.path_exists(folder);
  const std::filesystem::path blobs = folder / "blobs";
  bool created_blobs = false;
  if (!env.path_exists(blobs)) {
    auto made = write([&]() -> Result<void> {
      if (auto r = env.create_dir_all(blobs); !r) return io(r.error());
      return {};
    });
    if (!made) return std::unexpected(made.error());
    created_blobs = w.allowed();
  }
  if (!folder_existed) {
    // Marks the folder as the engine's own only if it is the generated temporary path and was
    // absent; a folder the caller named is not marked, even with temporary set.
    if (config.temporary() && folder == config.tmp_path()) inner.created_folder = true;
    if (auto r = env.sync_dir(parent_folder(folder)); !r) return io(r.error());
  }

  auto stored = read_stored_params(env, config.conf_path());
  if (!stored) return std::unexpected(stored.error());
  bool conf_written = false;
  if (*stored) {
    if (auto ok = compare_params(**stored, config); !ok) return std::unexpected(ok.error());
  } else {
    const StoredParams params{config.segment_size(), config.use_compression(), config.version()};
    if (auto ok = write([&] { return write_stored_params(env, folder, params); }); !ok) {
      return std::unexpected(ok.error());
    }
    conf_written = w.allowed();
  }

  OpenOptions options{.read = true, .write = true};
  if (config.create_new()) {
    options.create_new = true;
  } else if (w.allowed()) {
    // Without permission to write, `create` stays off, and the open succeeds only on a `db` that
    // is already there.
    options.create = true;
  }
  auto file = env.open(db_path, options);
  if (!file) return io(file.error());
  // Make new entries durable: a new `db`, or a recreated `blobs` that the
  // rename of a fresh `conf` did not already cover.
  if (!db_existed || (created_blobs && !conf_written)) {
    if (auto r = write([&]() -> Result<void> {
          if (auto s = env.sync_dir(folder); !s) return io(s.error());
          return {};
        });
        !r) {
      return std::unexpected(r.error());
    }
  }

  if (auto locked = (*file)->try_lock_exclusive(); !locked) {
    // Closes the file before returning. The new error keeps the kind of the old one, so a caller
    // can still tell a held lock (WouldBlock) from other failures.
    file->reset();
    return io(IoError::custom(locked.error().kind(),
                              fmt::format("could not acquire lock on {}: {}", db_path.native(),
                                          locked.error().to_string())));
  }

  // Set after the last step that can fail, so a refused open leaves it untouched.
  inner.frozen = true;
  return RunningConfig{config, std::shared_ptr<File>(std::move(*file))};
}

}  // namespace kovra
