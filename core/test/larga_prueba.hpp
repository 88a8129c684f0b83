#pragma once
// Test helper: whether this run is a long one (VELMORA_PRUEBA_LARGA set, and
// not to "0"), for the random tests that then take many more steps than the
// few a CI run can afford.
//
// Thread safety: reads the environment; call it before any thread changes it.
#include <cstdlib>

namespace velmora::prueba {

inline bool larga() {
  const char* v = std::getenv("VELMORA_PRUEBA_LARGA");
  return v != nullptr && *v != '\0' && *v != '0';
}

}  // namespace velmora::prueba
