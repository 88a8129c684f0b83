#pragma once
// Peak resident memory of a step measured inside the benchmark process:
// the allocator hands its free memory back to the system (so that a step does
// not look free by reusing what an earlier one left resident), Linux's peak
// counter (VmHWM) is set back to the present resident size, the step runs,
// and its peak is the new VmHWM less the resident size before it.
//
// Thread safety: for the benchmark's one running thread.
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace velmora::bench {

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when unreadable.
inline long estado_kib(const std::string& campo) {
  std::ifstream f("/proc/self/status");
  std::string linea;
  while (std::getline(f, linea)) {
    if (linea.rfind(campo + ":", 0) == 0) return std::atol(linea.c_str() + campo.size() + 1);
  }
  return -1;
}

// The process's own peak resident size (KiB) as it stood before the last
// reset of the counter (each reset folds the peak so far in here).
inline long& pico_antes_de_reiniciar() {
  static long pico = 0;
  return pico;
}

// The process's true peak resident size so far (KiB), through every reset.
inline long pico_del_proceso() {
  return std::max(pico_antes_de_reiniciar(), estado_kib("VmHWM"));
}

// Starts the peak-resident count again from the present resident size.
inline bool reiniciar_pico() {
  pico_antes_de_reiniciar() = pico_del_proceso();
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.flush();
  return static_cast<bool>(f);
}

// Runs `paso` and answers its peak above the resident size before it (KiB),
// or -1 when the counter could not be reset.
template <class F>
long pico_de(F&& paso) {
  ::malloc_trim(0);
  const bool reiniciado = reiniciar_pico();
  const long base = estado_kib("VmRSS");
  paso();
  return reiniciado ? estado_kib("VmHWM") - base : -1;
}

}  // namespace velmora::bench
