#pragma once
// The process environment as the program reads it: one variable at a time,
// behind a function type so that what reads it can be given another
// environment in tests.
//
// Thread safety: reads the environment, which the program never changes
// after it starts.
#include <optional>
#include <string>

namespace velmora {

// One variable of the process environment; none when it is not set.
[[nodiscard]] std::optional<std::string> variable_de_entorno(const char* nombre);

}  // namespace velmora
