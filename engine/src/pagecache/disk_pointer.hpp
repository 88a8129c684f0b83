#pragma once
// DiskPointer (defined in the public header because Error carries one) and its
// text form for the engine's own messages.
#include <fmt/format.h>

#include "kovra/disk_pointer.hpp"

template <>
struct fmt::formatter<kovra::DiskPointer> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const kovra::DiskPointer& p, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(p.to_string(), ctx);
  }
};
