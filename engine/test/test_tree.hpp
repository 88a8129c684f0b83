#pragma once
// TestTree: one named tree created empty (an index root over one empty leaf, as
// a new tree is created in a store) on a TestPageCache, with its public handle.
//
// Thread safety: the tree may be used from any number of threads; the fixture
// is built and destroyed on one thread.
#include <kovra/kovra.hpp>

#include <memory>
#include <string_view>

#include "test_page_cache.hpp"
#include "tree.hpp"

namespace kovra {

class TestTree {
 public:
  explicit TestTree(TestPageCacheOptions options = {}, std::string_view name = "test");

  Tree& tree() { return tree_; }
  TreeRecord& record() { return *record_; }
  PageCache& pc() { return store_.pc(); }
  TestPageCache& store() { return store_; }
  PageId first_leaf() const { return first_leaf_; }

 private:
  TestPageCache store_;
  PageId first_leaf_ = 0;  // set while record_ is made, so declared before it
  std::shared_ptr<TreeRecord> record_;
  Tree tree_;
};

}  // namespace kovra
