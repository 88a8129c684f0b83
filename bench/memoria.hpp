#pragma once
// Peak resident memory of a step measured inside the benchmark process:
// the allocator hands its free memory back to the system (so that a step does
// not look free by reusing what an earlier one left resident), Linux's peak
// counter (VmHWM) is set back to the present resident size, the step runs,
// and its peak is the new VmHWM less the resident size before it.
//
// Thread safety: for the benchmark's one running thread.
#include <malloc.h>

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

// Starts the peak-resident count again from the present resident size.
inline bool reiniciar_pico() {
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
