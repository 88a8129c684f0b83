#pragma once
// The store folder: checking a Config, making sure its folder and `blobs`
// exist, pinning the storage parameters in `conf`, and opening and locking the
// log file `db`. This is the first part of every open; the open sequence goes
// on from the RunningConfig it returns.
//
// `conf` holds, byte for byte:
//   "segment_size: <n>\n" "use_compression: <true|false>\n"
//   "version: <major>.<minor>\n" and the CRC-32 of those lines as a u32 LE.
// It is written once, through "conf.tmp" (synced, renamed over `conf`, folder
// synced), so that a crash never leaves a torn `conf`; later opens only read
// it and refuse other parameters. Format details in store_folder.md.
//
// Thread safety: free functions; a folder may be opened by one holder at a
// time (the lock on `db` refuses the others).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "env.hpp"
#include "kovra/config.hpp"
#include "kovra/error.hpp"
#include "running_config.hpp"

namespace kovra {

class OpenWrites;

struct StoredParams {
  std::size_t segment_size = 0;
  bool use_compression = false;
  std::pair<std::size_t, std::size_t> version;

  friend bool operator==(const StoredParams&, const StoredParams&) = default;
};

// The text lines of `conf` (without the checksum).
std::string conf_text(const StoredParams& params);

// The configuration checks, in order; each failure is Unsupported.
[[nodiscard]] Result<void> validate_config(const Config& config);

// The parameters stored in `conf`, or none when there is no `conf` or it is 8
// bytes or shorter. The checksum is not compared: a wrong one does not stop
// the open.
[[nodiscard]] Result<std::optional<StoredParams>> read_stored_params(
    Env& env, const std::filesystem::path& conf_path);

// Writes `conf` in `folder` through a synced temporary file and a rename.
[[nodiscard]] Result<void> write_stored_params(Env& env, const std::filesystem::path& folder,
                                               const StoredParams& params);

// Checks the Config, prepares the folder, writes or compares `conf`, opens
// `db` (created when absent; with create_new only when absent) and takes the
// exclusive lock on it. A lock held elsewhere fails with the Io error
// "could not acquire lock on <db path>: <system text>".
//
// With `writes`, a `db` that was there already makes a lack of space for
// `blobs` or `conf` no failure: the lack is kept in `writes` and the folder is
// left as it was for a read-only open (see open_writes.hpp). Without it, or
// with no `db` to read, such a failure fails the open.
[[nodiscard]] Result<RunningConfig> open_store_folder(const Config& config,
                                                      OpenWrites* writes = nullptr);

}  // namespace kovra
