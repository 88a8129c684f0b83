#pragma once
// What a store holds, as the tests that compare it see it: every key and value
// of the named trees, read through their scans.
//
// Thread safety: reads the store like any reader; the trees may change
// meanwhile (a scan is not a snapshot).
#include <kovra/kovra.hpp>

#include <map>
#include <string>
#include <vector>

namespace kovra {

// Tree name -> key -> value.
using StoreContents = std::map<std::string, std::map<std::string, std::string>>;

// Every named tree, empty ones too. A tree that does not open, or a scan that
// meets an error, fails the calling test; the tree is then left out or cut
// short.
StoreContents store_contents(const Db& db, const std::vector<std::string>& trees);

}  // namespace kovra
