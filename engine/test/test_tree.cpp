/*
 * Creates a two-level tree directly through the page cache: the leaf first, then a root that
 * points at it, then the name bound to that root. The initializers depend on member order, as the
 * store must exist before the record is made.
 */
#include "test_tree.hpp"

#include "ebr.hpp"
#include "fatal.hpp"

namespace kovra {

namespace {

std::shared_ptr<TreeRecord> create_tree(PageCache& pc, std::string_view name, PageId& leaf_pid) {
  ebr::Guard guard;
  auto leaf = pc.allocate_page(PageContent{Node{}}, guard);
  if (!leaf) fatal("test tree: allocating the leaf failed: " + leaf.error().to_string());
  Node root;
  // One empty separator key paired with one child, the new leaf.
  root.data = Index{{IVec()}, {leaf->first}};
  auto root_page = pc.allocate_page(PageContent{std::move(root)}, guard);
  if (!root_page) fatal("test tree: allocating the root failed: " + root_page.error().to_string());
  IVec n = IVec::from_slice(name);
  auto set = pc.set_tree_root(n.as_bytes(), std::nullopt, root_page->first, guard);
  if (!set || !set->installed) fatal("test tree: recording the root failed");
  leaf_pid = leaf->first;
  // The deleter does nothing because the store owns the cache, so the record must not use it once
  // the store is gone.
  return std::make_shared<TreeRecord>(std::move(n), root_page->first,
                                      std::shared_ptr<PageCache>(&pc, [](PageCache*) {}));
}

}  // namespace

TestTree::TestTree(TestPageCacheOptions options, std::string_view name)
    : store_(std::move(options)),
      record_(create_tree(store_.pc(), name, first_leaf_)),
      tree_(record_) {}

}  // namespace kovra
