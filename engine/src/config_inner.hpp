#pragma once
// ConfigInner: the record behind every copy of a Config.
//
// Invariants:
//  - after `frozen` is set (the store folder was opened with it) no field
//    other than global_error and created_folder changes;
//  - `created_folder` is true only when the open found no folder at get_path()
//    and that folder is tmp_path; only then may the last reference remove it.
//
// Thread safety: the plain fields are written before the open on one thread
// and only read afterwards; global_error, frozen and created_folder are safe
// from any thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "env.hpp"
#include "global_error.hpp"
#include "kovra/config.hpp"

namespace kovra {

struct ConfigInner {
  ConfigInner();
  ~ConfigInner();
  ConfigInner(const ConfigInner&) = delete;
  ConfigInner& operator=(const ConfigInner&) = delete;

  std::uint64_t cache_capacity = 1024ULL * 1024 * 1024;
  std::optional<std::uint64_t> flush_every_ms = 500;
  std::size_t segment_size = 512 * 1024;
  std::filesystem::path path = "default.kovra";
  bool create_new = false;
  Mode mode = Mode::LowSpace;
  bool temporary = false;
  bool use_compression = false;
  std::int32_t compression_factor = 5;
  bool print_profile_on_drop = false;
  std::uint64_t idgen_persist_interval = 1'000'000;
  std::pair<std::size_t, std::size_t> version = {0, 34};
  std::filesystem::path tmp_path;
  GlobalError global_error;

  std::shared_ptr<Env> env = Env::posix();
  std::atomic<bool> frozen{false};
  std::atomic<bool> created_folder{false};
};

}  // namespace kovra
