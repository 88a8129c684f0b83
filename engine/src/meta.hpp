#pragma once
// Meta: the content of the META page, the map from tree name to the page id of
// the tree's root. A name is present exactly when its tree exists.
//
// Names compare by unsigned bytes, and lookups are exact on the name bytes. A
// Meta published in a page is never changed: a root change copies the map,
// changes the copy and swaps it in (PageCache::set_tree_root). Its payload
// codec is in pagecache/payload.hpp.
//
// Thread safety: a plain value; a published one is only read.
#include <optional>
#include <string>
#include <string_view>

#include "pagecache/constants.hpp"
#include "pagecache/payload.hpp"

namespace kovra {

struct Meta {
  MetaMap inner;

  // The root page of the tree named `name`, if the tree exists.
  std::optional<PageId> get_root(std::string_view name) const {
    auto it = inner.find(name);
    if (it == inner.end()) return std::nullopt;
    return it->second;
  }
  // Records `root` as the root of `name` (in this value only; see above).
  void set_root(std::string_view name, PageId root) {
    inner.insert_or_assign(std::string(name), root);
  }

  friend bool operator==(const Meta&, const Meta&) = default;
};

// "Meta { inner: {[97]: 3, [98]: 5} }": names as byte lists.
std::string debug_string(const Meta& meta);

}  // namespace kovra
