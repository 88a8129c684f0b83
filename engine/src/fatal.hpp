#pragma once
// The one exit for conditions the engine treats as impossible: a broken
// internal invariant, never something that file contents or the operating
// system can cause (those are Error values).
//
// Thread safety: may be called from any thread; the message is written with a
// single write of the whole line.
#include <fmt/format.h>

#include <string_view>

namespace kovra {

// Writes `message` and a line end to the error stream, then aborts.
[[noreturn]] void fatal(std::string_view message);

template <class... Args>
[[noreturn]] void fatal(fmt::format_string<Args...> format, Args&&... args) {
  fatal(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

}  // namespace kovra

// Ends the process with the message when an invariant does not hold.
#define KOVRA_CHECK(cond, ...)     \
  do {                             \
    if (!(cond)) [[unlikely]] {    \
      ::kovra::fatal(__VA_ARGS__); \
    }                              \
  } while (0)
