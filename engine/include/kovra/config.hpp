#pragma once
// Config: the settings of one store, and the way to open it.
//
//   kovra::Config cfg;            // the engine's defaults
//   cfg.path(dir);                // one chainable setter per field
//   kovra::Result<kovra::Db> db = cfg.open();
//
// A Config is a handle: copies share one record, and a setter changes it for
// every copy. Once a store has been opened with it the record is fixed; a
// setter called after that ends the process (the running store reads it from
// several threads). When the last copy goes and `temporary` was set, the
// temporary store folder that the engine created is removed.
//
// Thread safety: getters may be called from any thread; setters only before
// the open, from one thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <kovra/error.hpp>

namespace kovra {

class Db;
class Env;
struct ConfigInner;

// Kept in the record and shown in its debug form; no operation reads it.
enum class Mode { LowSpace = 0, HighThroughput = 1 };

class Config {
 public:
  // The defaults: 1 GiB cache, a flush every 500 ms, 512 KiB segments, the
  // folder "default.kovra", no compression, version 0.34.
  Config();

  // Byte budget of the page cache.
  Config& cache_capacity(std::uint64_t bytes);
  std::uint64_t cache_capacity() const;
  // Period of the flusher thread; none: no flusher.
  Config& flush_every_ms(std::optional<std::uint64_t> ms);
  std::optional<std::uint64_t> flush_every_ms() const;
  // Size of one log segment (a power of two, 256 … 16 MiB).
  Config& segment_size(std::size_t bytes);
  std::size_t segment_size() const;
  // The store folder.
  Config& path(std::filesystem::path folder);
  const std::filesystem::path& path() const;
  // Open the `db` file only when it does not exist yet.
  Config& create_new(bool on);
  bool create_new() const;
  Config& mode(Mode m);
  Mode mode() const;
  // A throw-away store: with the default path it lives under tmp_path(), the
  // log is not synced, and the folder goes with the last Config copy.
  Config& temporary(bool on);
  bool temporary() const;
  // Must stay false: the engine has no compression.
  Config& use_compression(bool on);
  bool use_compression() const;
  // Only checked against 1 … 22.
  Config& compression_factor(std::int32_t factor);
  std::int32_t compression_factor() const;
  // No visible effect.
  Config& print_profile_on_drop(bool on);
  bool print_profile_on_drop() const;
  // Step of the persisted id generator; above 0.
  Config& idgen_persist_interval(std::uint64_t interval);
  std::uint64_t idgen_persist_interval() const;
  // Storage format version (major, minor).
  Config& version(std::pair<std::size_t, std::size_t> major_minor);
  std::pair<std::size_t, std::size_t> version() const;
  // The folder of a temporary store: the system temporary folder joined with
  // "pagecache.tmp." and a number unique to this Config.
  const std::filesystem::path& tmp_path() const;

  // The engine's file layer (the operating system's by default); tests put a
  // fault-injecting one here.
  Config& env(std::shared_ptr<Env> env);
  const std::shared_ptr<Env>& env() const;

  // The folder in use: `path`, or tmp_path() for a temporary store that kept
  // the default path.
  std::filesystem::path get_path() const;
  std::filesystem::path conf_path() const;
  std::filesystem::path db_path() const;

  // Checks the record, prepares the folder, takes the lock and recovers the
  // store. Defined with the open sequence.
  [[nodiscard]] Result<Db> open() const;
  // Opens the store in the folder read-only, exactly as an open on a full
  // disk does (Db::read_only holds `why`), without trying any of the writes
  // an open makes: for a process whose store stopped writing (Db::write_error)
  // and that must show what the folder holds while the disk refuses writes.
  // Only a store that the folder holds opens so; an absent one fails.
  [[nodiscard]] Result<Db> open_read_only(IoError why) const;

  // Config { cache_capacity: 1073741824, flush_every_ms: Some(500), ... }
  std::string debug_string() const;

  // The engine's own view of the record.
  ConfigInner& inner() const { return *inner_; }

 private:
  ConfigInner& writable();

  std::shared_ptr<ConfigInner> inner_;
};

// True when the file system can report the path's metadata.
bool path_exists(const std::filesystem::path& path);

}  // namespace kovra
