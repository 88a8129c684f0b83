#pragma once
// The one way the engine ends the process: a condition that the code treats as
// impossible (a broken invariant, never something file contents can cause) writes
// its message and a line end to the error stream, then aborts.

#include <string_view>

namespace kovra {

[[noreturn]] void fatal(std::string_view message);

}  // namespace kovra
