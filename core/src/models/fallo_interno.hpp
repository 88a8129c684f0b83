#pragma once
// The one way business code ends the process: for a condition that the code
// treats as impossible (a broken invariant of a value in memory), never for
// anything that stored data or a user can cause; those are error values.
//
// Thread safety: may be called from any thread.
#include <string_view>

namespace velmora {

// Writes `mensaje` and a line end to the error stream, then aborts.
[[noreturn]] void fallo_interno(std::string_view mensaje);

}  // namespace velmora
