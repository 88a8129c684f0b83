/*
 * Formats the tree map in iteration order, names as byte lists; an empty map gives "Meta { inner:
 * {} }".
 */
#include "meta.hpp"

#include <kovra/ivec.hpp>

#include <fmt/format.h>

#include "serialization.hpp"

namespace kovra {

std::string debug_string(const Meta& meta) {
  std::string out = "Meta { inner: {";
  bool first = true;
  for (const auto& [name, root] : meta.inner) {
    if (!first) out += ", ";
    first = false;
    out += fmt::format("{}: {}", debug_bytes(as_bytes(name)), root);
  }
  out += "} }";
  return out;
}

}  // namespace kovra
