#pragma once
// kovra: an embedded, crash-safe, ordered key-value store with named trees.
// This is the engine's whole public interface; nothing outside engine/ includes
// any other engine header.

#include <kovra/ivec.hpp>

namespace kovra {}  // namespace kovra
