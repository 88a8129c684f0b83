#pragma once
// Passing a failed `std::expected` on to the caller, the one way every layer
// writes it:
//
//   VELMORA_PROBAR(expr);       // on failure, return its error
//   VELMORA_LEER(var, expr);    // the same, else a new local `var` holds the value
//
// Both may stand wherever the enclosing function returns a `std::expected`
// whose error type can be built from the error of `expr`. The value of `expr`
// is moved, never copied; `VELMORA_LEER` also declares `var##_leido`, so two
// reads into the same name cannot share a scope.
#include <expected>
#include <utility>

#define VELMORA_PROBAR(expr)                                                \
  do {                                                                      \
    auto velmora_r_ = (expr);                                               \
    if (!velmora_r_) return std::unexpected(std::move(velmora_r_).error()); \
  } while (0)

#define VELMORA_LEER(var, expr)                                             \
  auto var##_leido = (expr);                                                \
  if (!var##_leido) return std::unexpected(std::move(var##_leido).error()); \
  auto var = std::move(*var##_leido)
