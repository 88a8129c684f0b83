#pragma once
// EventEnv: a FaultEnv that writes down, in the order they reached the file
// system, the writes, syncs, renames and folder syncs made through it, each as
// a line naming the files by their last path component: "write conf.tmp",
// "sync db", "rename conf.tmp conf", "syncdir store". Tests compare these
// lines to the order a step promises.
//
// Thread safety: every member may be called from any thread (one mutex); the
// engine's IO pool syncs through it too.
#include <mutex>
#include <string>
#include <vector>

#include "fault_env.hpp"

namespace kovra {

class EventEnv : public FaultEnv {
 public:
  std::vector<std::string> events() const;
  // Only the lines that start with one of `prefixes`, in order.
  std::vector<std::string> events_starting(const std::vector<std::string>& prefixes) const;
  void clear();

  void on_write(const std::filesystem::path& path, std::uint64_t offset,
                std::span<const std::uint8_t> written) override;
  void on_sync(const std::filesystem::path& path, bool data_only) override;
  void on_rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void on_sync_dir(const std::filesystem::path& path) override;

 private:
  void add(std::string line);

  mutable std::mutex mu_;
  std::vector<std::string> events_;
};

}  // namespace kovra
