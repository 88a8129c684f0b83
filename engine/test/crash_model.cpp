/*
 * Derives every operation of a workload from its seed and index alone, so that another process can
 * rebuild the sequence without a log. crash_op hashes the two numbers and cuts the tree, key and
 * value out of the result. read_store loads a store into a map of the same form as the model, and
 * matching_prefix replays crash_op on the model until the two are equal.
 */
#include "crash_model.hpp"

#include <fmt/format.h>

namespace kovra {

namespace {

// The splitmix64 step: neighbouring indexes give widely different numbers. Changing a constant
// changes the workload of every seed.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

}  // namespace

std::string crash_tree_name(int tree) {
  return fmt::format("tree{}", tree);
}

CrashOp crash_op(std::uint64_t seed, std::uint64_t index, const CrashWorkloadShape& shape) {
  const std::uint64_t r = mix(seed * 0x100000001B3ULL + index);
  CrashOp op;
  // The choices below start at different bits of one hash. `shape.trees` and `shape.keys` are
  // divisors, so both must be above zero.
  op.tree = static_cast<int>(r % static_cast<std::uint64_t>(shape.trees));
  op.key = fmt::format("k{:05}", (r >> 8) % static_cast<std::uint64_t>(shape.keys));
  if ((r >> 24) % 10 < 2) return op;  // one in five removes
  std::size_t size = (r >> 32) % 2049;
  if (shape.big_value > 0 && (r >> 44) % 50 == 0) size = shape.big_value;
  // The value names its seed and operation, so that no two writes look alike.
  std::string v = fmt::format("{}:{}:", seed, index);
  // The size is a lower aim, as the prefix is never cut. For seed 7 and index 30 the prefix is
  // "7:30:": a drawn size of 2 still gives 5 bytes, a size of 8 gives "7:30:eee", since 30 % 26 is
  // 4.
  v.resize(std::max(size, v.size()), static_cast<char>('a' + index % 26));
  op.value = std::move(v);
  return op;
}

std::optional<CrashState> read_store(const Db& db, int trees, std::string* error) {
  CrashState state;
  for (int t = 0; t < trees; ++t) {
    auto tree = db.open_tree(crash_tree_name(t));
    if (!tree) {
      *error = tree.error().to_string();
      return std::nullopt;
    }
    auto it = tree->iter();
    while (auto item = it.next()) {
      // The outer level ends the loop, the inner one carries an error. An error discards what was
      // read so far, so a caller never compares against half a store.
      if (!*item) {
        *error = (*item).error().to_string();
        return std::nullopt;
      }
      state.emplace(std::make_pair(t, (*item)->first.to_string()), (*item)->second.to_string());
    }
  }
  return state;
}

std::optional<std::uint64_t> matching_prefix(CrashState& base, const CrashState& store,
                                             std::uint64_t seed, std::uint64_t at_least,
                                             std::uint64_t max_ops,
                                             const CrashWorkloadShape& shape) {
  // Keys where the model and the store differ; applying one operation changes
  // the model at one key only.
  std::size_t diff = 0;
  auto same = [&](const std::pair<int, std::string>& k) {
    auto a = base.find(k);
    auto b = store.find(k);
    if (a == base.end() || b == store.end()) return a == base.end() && b == store.end();
    return a->second == b->second;
  };
  // The first pass counts keys of `base` that are missing or different in the store, the second
  // those only the store has. With base {a:1, b:2} and store {b:3, c:4} that is 2 + 1 = 3.
  for (const auto& [k, v] : base) diff += same(k) ? 0 : 1;
  for (const auto& [k, v] : store) diff += base.contains(k) ? 0 : 1;
  for (std::uint64_t k = 0;; ++k) {
    // Tested before operation k is applied, so k is the number of operations already in `base`,
    // and both 0 and `max_ops` can be answers. Keeping `diff` up to date saves a comparison of the
    // whole maps at each step.
    if (k >= at_least && diff == 0) return k;
    if (k == max_ops) return std::nullopt;
    CrashOp op = crash_op(seed, k, shape);
    auto key = std::make_pair(op.tree, op.key);
    const bool before = same(key);
    if (op.value) {
      base[key] = *op.value;
    } else {
      base.erase(key);
    }
    const bool after = same(key);
    if (before && !after) ++diff;
    if (!before && after) --diff;
  }
}

}  // namespace kovra
