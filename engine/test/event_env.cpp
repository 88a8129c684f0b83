/*
 * Turns the hooks that FaultEnv calls after successful operations into lines of text, appended in
 * call order. The hooks build their line first and add takes the mutex just for the append. events
 * copies the list under the same mutex, and clear lets a test start recording afresh before the
 * step it looks at.
 */
#include "event_env.hpp"

#include <algorithm>

namespace kovra {

std::vector<std::string> EventEnv::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<std::string> EventEnv::events_starting(const std::vector<std::string>& prefixes) const {
  std::vector<std::string> out;
  // events() returns a copy, so strings can be moved out of it without touching the record, and
  // the filtering runs without the lock.
  for (std::string& e : events()) {
    if (std::ranges::any_of(prefixes, [&](const std::string& p) { return e.starts_with(p); })) {
      out.push_back(std::move(e));
    }
  }
  return out;
}

void EventEnv::clear() {
  std::lock_guard lock(mu_);
  events_.clear();
}

void EventEnv::on_write(const std::filesystem::path& path, std::uint64_t,
                        std::span<const std::uint8_t>) {
  add("write " + path.filename().string());
}

void EventEnv::on_sync(const std::filesystem::path& path, bool) {
  // Data-only and full syncs give the same line, so a test cannot tell them apart here.
  add("sync " + path.filename().string());
}

void EventEnv::on_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  add("rename " + from.filename().string() + " " + to.filename().string());
}

void EventEnv::on_sync_dir(const std::filesystem::path& path) {
  add("syncdir " + path.filename().string());
}

void EventEnv::add(std::string line) {
  std::lock_guard lock(mu_);
  events_.push_back(std::move(line));
}

}  // namespace kovra
