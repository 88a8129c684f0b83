/*
 * Implements Config as a handle on one shared ConfigInner record. Setters reach the record through
 * writable(), which refuses once it is frozen, and return the Config so that calls chain; getters
 * read it directly at any time. get_path() chooses between the set path and the temporary one, and
 * conf_path() and db_path() build on its answer. The temporary path is made with the record, whose
 * destructor may remove that folder.
 */
#include "kovra/config.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <system_error>

#include "config_inner.hpp"
#include "debug_text.hpp"
#include "fatal.hpp"

namespace kovra {
namespace {

// Each new Config takes the next number, so that two Configs made in the same
// nanosecond still get different temporary folders.
std::atomic<std::uint64_t> g_config_counter{0};

__extension__ typedef unsigned __int128 u128;

// Takes digits from the low end and puts each in front, so 305 grows as "5", "05", "305". Zero
// needs its own case because the loop would leave the text empty.
std::string u128_decimal(u128 v) {
  if (v == 0) return "0";
  std::string digits;
  while (v != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return digits;
}

std::filesystem::path make_tmp_path() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch gives a negative count; clamping to 0 keeps the unsigned cast
  // from wrapping.
  const auto nanos = static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  const auto pid = static_cast<std::uint64_t>(::getpid());
  const std::uint64_t counter = g_config_counter.fetch_add(1, std::memory_order_relaxed);
  // Widening comes before the shift because present-day nanoseconds shifted by 48 bits overflow
  // 64. With nanos 1, pid 2 and counter 3 the number is 281474976710656 + 131072 + 3 =
  // 281474976841731.
  const u128 number = (static_cast<u128>(nanos) << 48) + (static_cast<u128>(pid) << 16) + counter;
  return base / ("pagecache.tmp." + u128_decimal(number));
}

// Compares like a list of path components: repeated and trailing separators
// and inner "." components do not count, a leading "." does.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto parts = [](const std::filesystem::path& p) {
    std::vector<std::string> out;
    for (const auto& part : p) {
      const std::string& s = part.native();
      // A trailing separator, as in "default.kovra/", makes the iteration end with an empty
      // component.
      if (s.empty()) continue;
      // A "." goes only when something stands before it: "a/./b" equals "a/b", while
      // "./default.kovra" keeps two components.
      if (s == "." && !out.empty()) continue;
      out.push_back(s);
    }
    return out;
  };
  return parts(a) == parts(b);
}

}  // namespace

ConfigInner::ConfigInner() : tmp_path(make_tmp_path()) {}

// Runs when the last Config sharing the record goes; env and tmp_path are still alive in the body.
// The removal's result is dropped, as a destructor cannot return it.
ConfigInner::~ConfigInner() {
  // Only a folder that this engine created under tmp_path goes; a folder the
  // caller named survives even with `temporary` set.
  if (temporary && created_folder.load()) (void)env->remove_dir_all(tmp_path);
}

Config::Config() : inner_(std::make_shared<ConfigInner>()) {}

// The frozen flag sits in the shared record, so opening a store with one copy stops changes
// through the others too. A failed check ends the process.
ConfigInner& Config::writable() {
  KOVRA_CHECK(!inner_->frozen.load(), "a Config was changed after a store was opened with it");
  return *inner_;
}

Config& Config::cache_capacity(std::uint64_t bytes) {
  writable().cache_capacity = bytes;
  return *this;
}
std::uint64_t Config::cache_capacity() const {
  return inner_->cache_capacity;
}

Config& Config::flush_every_ms(std::optional<std::uint64_t> ms) {
  writable().flush_every_ms = ms;
  return *this;
}
std::optional<std::uint64_t> Config::flush_every_ms() const {
  return inner_->flush_every_ms;
}

Config& Config::segment_size(std::size_t bytes) {
  writable().segment_size = bytes;
  return *this;
}
std::size_t Config::segment_size() const {
  return inner_->segment_size;
}

Config& Config::path(std::filesystem::path folder) {
  writable().path = std::move(folder);
  return *this;
}
const std::filesystem::path& Config::path() const {
  return inner_->path;
}

Config& Config::create_new(bool on) {
  writable().create_new = on;
  return *this;
}
bool Config::create_new() const {
  return inner_->create_new;
}

Config& Config::mode(Mode m) {
  writable().mode = m;
  return *this;
}
Mode Config::mode() const {
  return inner_->mode;
}

Config& Config::temporary(bool on) {
  writable().temporary = on;
  return *this;
}
bool Config::temporary() const {
  return inner_->temporary;
}

Config& Config::use_compression(bool on) {
  writable().use_compression = on;
  return *this;
}
bool Config::use_compression() const {
  return inner_->use_compression;
}

Config& Config::compression_factor(std::int32_t factor) {
  writable().compression_factor = factor;
  return *this;
}
std::int32_t Config::compression_factor() const {
  return inner_->compression_factor;
}

Config& Config::print_profile_on_drop(bool on) {
  writable().print_profile_on_drop = on;
  return *this;
}
bool Config::print_profile_on_drop() const {
  return inner_->print_profile_on_drop;
}

Config& Config::idgen_persist_interval(std::uint64_t interval) {
  writable().idgen_persist_interval = interval;
  return *this;
}
std::uint64_t Config::idgen_persist_interval() const {
  return inner_->idgen_persist_interval;
}

Config& Config::version(std::pair<std::size_t, std::size_t> major_minor) {
  writable().version = major_minor;
  return *this;
}
std::pair<std::size_t, std::size_t> Config::version() const {
  return inner_->version;
}

const std::filesystem::path& Config::tmp_path() const {
  return inner_->tmp_path;
}

Config& Config::env(std::shared_ptr<Env> env) {
  // Null is refused here because the record's destructor calls through env without testing it.
  KOVRA_CHECK(env != nullptr, "a Config was given no file layer");
  writable().env = std::move(env);
  return *this;
}
const std::shared_ptr<Env>& Config::env() const {
  return inner_->env;
}

// Worked out anew on each call, so path() and temporary() may be set in either order. With
// temporary set, "default.kovra/" gives tmp_path but "velmora_db" stays as it is; naming the
// default explicitly counts as leaving it unset.
std::filesystem::path Config::get_path() const {
  if (inner_->temporary && same_components(inner_->path, "default.kovra")) {
    return inner_->tmp_path;
  }
  return inner_->path;
}

std::filesystem::path Config::conf_path() const {
  return get_path() / "conf";
}

std::filesystem::path Config::db_path() const {
  return get_path() / "db";
}

std::string Config::debug_string() const {
  const ConfigInner& c = *inner_;
  // Fetched once, so that the check for an error and the text printed below use the same value
  // even if another thread sets one meanwhile.
  const auto error = c.global_error.get();
  return fmt::format(
      "Config {{ cache_capacity: {}, flush_every_ms: {}, segment_size: {}, path: {}, "
      "create_new: {}, mode: {}, temporary: {}, use_compression: {}, compression_factor: {}, "
      "print_profile_on_drop: {}, idgen_persist_interval: {}, version: ({}, {}), tmp_path: {}, "
      "global_error: {} }}",
      c.cache_capacity,
      c.flush_every_ms ? fmt::format("Some({})", *c.flush_every_ms) : std::string("None"),
      c.segment_size, quote_text(c.path.native()), c.create_new,
      c.mode == Mode::LowSpace ? "LowSpace" : "HighThroughput", c.temporary, c.use_compression,
      c.compression_factor, c.print_profile_on_drop, c.idgen_persist_interval, c.version.first,
      c.version.second, quote_text(c.tmp_path.native()),
      error ? fmt::format("Some({})", error->debug_string()) : std::string("None"));
}

// Asks the POSIX layer directly, whatever env a Config carries.
bool path_exists(const std::filesystem::path& path) {
  return Env::posix()->path_exists(path);
}

}  // namespace kovra
