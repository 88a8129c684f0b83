#pragma once
// A seeded workload over a few trees and the model that checks a store against
// it: after a crash the store must hold exactly the model's contents after some
// prefix of the workload at least as long as the last acknowledged one.
//
// Thread safety: plain single-thread values.
#include <kovra/kovra.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kovra {

struct CrashOp {
  int tree = 0;
  std::string key;
  std::optional<std::string> value;  // none: remove
};

struct CrashWorkloadShape {
  int trees = 3;
  int keys = 300;
  std::size_t big_value = 0;  // a few values of this size (0: none)
};

// Operation `index` of the workload of `seed`: inserts, overwrites and removes
// of values from 0 to 2 KiB, one in fifty of `big_value` bytes.
CrashOp crash_op(std::uint64_t seed, std::uint64_t index, const CrashWorkloadShape& shape);

std::string crash_tree_name(int tree);

// (tree, key) -> value.
using CrashState = std::map<std::pair<int, std::string>, std::string>;

// Everything in the store's trees, or the first error text.
std::optional<CrashState> read_store(const Db& db, int trees, std::string* error);

// The smallest k >= at_least such that `base` with the first k operations of
// the workload applied equals `store`, trying k up to `max_ops`; the state at
// that k is left in `base`.
std::optional<std::uint64_t> matching_prefix(CrashState& base, const CrashState& store,
                                             std::uint64_t seed, std::uint64_t at_least,
                                             std::uint64_t max_ops,
                                             const CrashWorkloadShape& shape);

}  // namespace kovra
