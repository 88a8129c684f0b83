#pragma once
// kovra: an embedded, crash-safe, ordered key-value store with named trees.
// This is the engine's whole public interface; nothing outside engine/ includes
// any other engine header.

#include <kovra/disk_pointer.hpp>
#include <kovra/error.hpp>
#include <kovra/io_error.hpp>
#include <kovra/ivec.hpp>
