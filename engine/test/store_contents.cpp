/*
 * Opens each named tree in turn and copies its scan into a nested map, reporting failures as gtest
 * expectations while still returning whatever was read.
 */
#include "store_contents.hpp"

#include <gtest/gtest.h>

namespace kovra {

StoreContents store_contents(const Db& db, const std::vector<std::string>& trees) {
  StoreContents out;
  for (const std::string& name : trees) {
    auto tree = db.open_tree(name);
    EXPECT_TRUE(tree.has_value()) << name << ": " << tree.error().to_string();
    if (!tree) continue;
    // Made before the scan starts, so a tree without keys still gets an entry.
    auto& entries = out[name];
    auto it = tree->iter();
    while (auto item = it.next()) {
      EXPECT_TRUE(item->has_value()) << name << ": " << item->error().to_string();
      if (!*item) break;
      entries[(*item)->first.to_string()] = (*item)->second.to_string();
    }
  }
  return out;
}

}  // namespace kovra
