/*
 * Checks on real threads when the runtime adds a worker, when it reuses one, and how its
 * destruction ends a task that sleeps. Promises and latches order the steps, so the tests do not
 * depend on fixed delays.
 */
#include "shell/runtime_asincrono.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

TEST(RuntimeAsincronoConcurrent, UnaTareaCorreEnOtroHilo) {
  std::promise<std::thread::id> hilo;
  RuntimeAsincrono runtime;  // joined first: the task is done with `hilo`
  runtime.lanzar([&] { hilo.set_value(std::this_thread::get_id()); });
  EXPECT_NE(hilo.get_future().get(), std::this_thread::get_id());
}

TEST(RuntimeAsincronoConcurrent, UnaTareaBloqueadaNoDetieneLasDemas) {
  std::promise<void> soltar;
  std::shared_future<void> soltada = soltar.get_future().share();
  std::latch en_marcha(3);
  RuntimeAsincrono runtime;
  for (int i = 0; i < 3; ++i) {
    runtime.lanzar([&en_marcha, soltada] {
      en_marcha.count_down();
      soltada.wait();
    });
  }
  en_marcha.wait();  // three tasks blocked at once: three workers
  EXPECT_EQ(runtime.trabajadores(), 3u);
  // Must come before the end of the scope: destroying the runtime joins the tasks, which wait for
  // this signal.
  soltar.set_value();
}

TEST(RuntimeAsincronoConcurrent, UnTrabajadorLibreSeReutiliza) {
  RuntimeAsincrono runtime;
  for (int i = 0; i < 5; ++i) {
    std::promise<void> hecha;
    runtime.lanzar([&] { hecha.set_value(); });
    // The future alone is not enough: the worker may still be finishing the task, and the next
    // `lanzar` could then start a second one.
    hecha.get_future().wait();
    while (runtime.libres() == 0) std::this_thread::yield();  // back to waiting
  }
  EXPECT_EQ(runtime.trabajadores(), 1u);
}

TEST(RuntimeAsincronoConcurrent, DestruirDespiertaUnBucleQueDuerme) {
  std::atomic<int> vueltas{0};
  std::latch durmiendo(1);
  {
    auto runtime = std::make_unique<RuntimeAsincrono>();
    RuntimeAsincrono* r = runtime.get();
    // The raw pointer keeps the task from reading `runtime` itself while the `unique_ptr` is being
    // destroyed.
    runtime->lanzar([r, &vueltas, &durmiendo] {
      durmiendo.count_down();
      while (r->dormir(1h)) ++vueltas;
    });
    durmiendo.wait();
  }  // returns only once the task has left its loop
  // The latch opens just before `dormir`, so destruction may begin before or during the sleep; in
  // both cases the first call must return false.
  EXPECT_EQ(vueltas.load(), 0);
}

TEST(RuntimeAsincronoConcurrent, DormirCortoVuelveConVerdadero) {
  RuntimeAsincrono runtime;
  EXPECT_TRUE(runtime.dormir(1ms));
}

}  // namespace
}  // namespace velmora
