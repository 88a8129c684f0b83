#pragma once
// Flusher: the "log flusher" thread of an open store. Every period it seals and
// writes the current IO buffer, spends up to half a period moving pages out of
// draining segments, and syncs the log file; this is what makes every write
// that no caller flushed durable within one period.
//
// Failures never end it silently: a failed sync becomes the store's global
// error (Linux reports a lost write-back only once, so a later flush must not
// report success), and a failed relocation only ends that round's clean-up.
//
// Sharing: owned by the database handle; stop() may be called from any one
// thread (the destructor stops too). The thread itself holds the shutdown mutex
// while it works and releases it only while it waits.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "kovra/error.hpp"
#include "pagecache/logger.hpp"

namespace kovra {

class Flusher {
 public:
  // Rewrites one page elsewhere so that the segment at `segment` can empty.
  using Relocate = std::function<Result<void>(PageId pid, LogOffset segment)>;

  // Starts the thread: a cycle at once, then one every `period`.
  Flusher(std::shared_ptr<Log> log, std::chrono::milliseconds period, Relocate relocate = {});
  ~Flusher();
  Flusher(const Flusher&) = delete;
  Flusher& operator=(const Flusher&) = delete;

  // Asks the thread to stop and joins it. It first seals whatever was reserved
  // until a cycle finds nothing to seal, so no reserved data stays unsealed.
  void stop();

  // How long the thread waits after a cycle that took `elapsed`: the rest of
  // the period, or 1 ms when the cycle used it all.
  static std::chrono::milliseconds wait_after(std::chrono::milliseconds period,
                                              std::chrono::steady_clock::duration elapsed);

 private:
  enum class State { Running, ShuttingDown, ShutDown };

  void run();
  void clean_up(std::chrono::steady_clock::time_point before);

  std::shared_ptr<Log> log_;
  std::chrono::milliseconds period_;
  Relocate relocate_;
  std::mutex mu_;
  std::condition_variable cv_;
  State state_ = State::Running;
  std::thread thread_;
};

}  // namespace kovra
