/*
 * Runs launched tasks on threads that are added on demand and reused. One mutex guards the queue,
 * the thread list, the idle count and the stop flag; `lanzar` fills the queue, `trabajar` drains
 * it, and the destructor sets the flag that ends workers and sleeps.
 */
#include "shell/runtime_asincrono.hpp"

#include <utility>

namespace velmora {

RuntimeAsincrono::~RuntimeAsincrono() {
  std::vector<std::thread> hilos;
  {
    std::lock_guard<std::mutex> guardia(mutex_);
    parando_ = true;
    pendientes_.clear();
    // Taken out so that the joins run without the lock, which each worker needs in order to see
    // the flag and leave.
    hilos.swap(hilos_);
  }
  hay_tarea_.notify_all();
  despertar_.notify_all();
  for (auto& hilo : hilos) hilo.join();
}

void RuntimeAsincrono::lanzar(std::function<void()> tarea) {
  std::lock_guard<std::mutex> guardia(mutex_);
  if (parando_) return;
  pendientes_.push_back(std::move(tarea));
  // Every idle worker may already be promised to an earlier pending task.
  if (pendientes_.size() > libres_) {
    // With one idle worker, a first task only wakes it; a second launched before it wakes makes 2
    // pending against 1 idle, so a thread is added.
    hilos_.emplace_back([this] { trabajar(); });
  } else {
    hay_tarea_.notify_one();
  }
}

bool RuntimeAsincrono::dormir(std::chrono::steady_clock::duration duracion) {
  std::unique_lock<std::mutex> guardia(mutex_);
  // The predicate guards against spurious wake-ups, and the wait returns its value: false after
  // the full time, hence the negation.
  return !despertar_.wait_for(guardia, duracion, [this] { return parando_; });
}

std::size_t RuntimeAsincrono::trabajadores() const {
  std::lock_guard<std::mutex> guardia(mutex_);
  return hilos_.size();
}

std::size_t RuntimeAsincrono::libres() const {
  std::lock_guard<std::mutex> guardia(mutex_);
  return libres_;
}

void RuntimeAsincrono::trabajar() {
  std::unique_lock<std::mutex> guardia(mutex_);
  for (;;) {
    // Changed only under the lock, so `lanzar` compares a consistent count. A new worker passes
    // through here too, without blocking when its task is already queued.
    ++libres_;
    hay_tarea_.wait(guardia, [this] { return parando_ || !pendientes_.empty(); });
    --libres_;
    if (parando_) return;
    std::function<void()> tarea = std::move(pendientes_.front());
    pendientes_.pop_front();
    // The task runs unlocked, so it can itself launch tasks or sleep.
    guardia.unlock();
    tarea();
    tarea = nullptr;  // what the task holds goes before the lock is taken again
    guardia.lock();
  }
}

}  // namespace velmora
