#pragma once
// `RuntimeAsincrono`: the program's asynchronous runtime: tasks launched
// detached that run on worker threads, and a sleep for them. The hourly rate
// task and the asynchronous commands (the rate fetches, the PIN's hashing, the
// backups) run here, so that a network wait, a hashing or a backup's writing
// blocks neither the window nor the other commands.
//
// A task may block (a request of 30 s, a sleep of an hour): a task launched
// while every worker is busy gets a new worker, and a worker that finishes a
// task waits for the next one. The number of workers is thus the most tasks
// ever running at once, a handful in this program.
//
// The program's runtime lives until the process ends and is never destroyed.
// Destroying one (tests) ends it in order: tasks not yet started are dropped,
// every sleep returns false at once so that a task looping on it can return,
// and the destructor waits for the running tasks to end.
//
// Thread safety: every member may be called from any thread, `dormir` from
// inside the runtime's tasks.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora {

class RuntimeAsincrono {
 public:
  RuntimeAsincrono() = default;
  ~RuntimeAsincrono();
  RuntimeAsincrono(const RuntimeAsincrono&) = delete;
  RuntimeAsincrono& operator=(const RuntimeAsincrono&) = delete;

  // Runs `tarea` on a worker thread; nothing waits for it.
  void lanzar(std::function<void()> tarea);

  // Sleeps for `duracion`; false (at once or as soon as it happens) when the
  // runtime is being destroyed, true otherwise.
  [[nodiscard]] bool dormir(std::chrono::steady_clock::duration duracion);

  // Worker threads made so far, and those of them waiting for a task (tests).
  [[nodiscard]] std::size_t trabajadores() const;
  [[nodiscard]] std::size_t libres() const;

 private:
  void trabajar();

  mutable std::mutex mutex_;
  std::condition_variable hay_tarea_;
  std::condition_variable despertar_;
  std::deque<std::function<void()>> pendientes_;
  std::vector<std::thread> hilos_;
  std::size_t libres_ = 0;
  bool parando_ = false;
};

}  // namespace velmora
