#include "db.hpp"

#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "concurrency_control.hpp"
#include "ebr.hpp"
#include "fatal.hpp"
#include "flusher.hpp"
#include "open_writes.hpp"
#include "pagecache/blob_io.hpp"
#include "pagecache/iobuf.hpp"
#include "pagecache/logger.hpp"
#include "pagecache/pagecache.hpp"
#include "pagecache/recovery.hpp"
#include "pagecache/segment.hpp"
#include "read_only_file.hpp"
#include "serialization.hpp"
#include "store_folder.hpp"
#include "tree.hpp"

namespace kovra {

namespace {

std::string name_key(std::span<const std::uint8_t> name) {
  return std::string(as_chars(name));
}

// Hands the recovered page states to the page cache: every present page is
// paged out, a free page's id becomes reusable.
void install_pages(PageCache& pc, std::vector<PageState> pages) {
  for (const PageState& state : pages) {
    // Recovery refuses gaps before it writes anything.
    if (std::holds_alternative<PageUninitialized>(state)) {
      fatal("tried to load a {}", page_state_debug(state));
    }
  }
  pc.set_max(pages.size());
  pc.adopt_recovered(std::move(pages));
}

// Page 0 or 1 when it is missing: created at that very id (in memory only for
// a read-only store).
Result<bool> ensure_reserved(PageCache& pc, PageId want, PageContent content, bool missing,
                             bool read_only, ebr::Guard& guard) {
  if (!missing) return false;
  PageId id;
  if (read_only) {
    id = pc.allocate_in_memory(std::move(content));
  } else {
    auto made = pc.allocate_page(std::move(content), guard);
    if (!made) return std::unexpected(made.error());
    id = made->first;
  }
  if (id != want) {
    if (want == kMetaPageId) {
      fatal("we expect the meta page to have pid {}, but it had pid {} instead", want, id);
    }
    fatal("we expect the counter to have pid {}, but it had pid {} instead", want, id);
  }
  return true;
}

bool is_absent(const Error& e) {
  return e.is<Error::ReportableBug>();
}

}  // namespace

DbInner::~DbInner() {
  // The flusher's cycles use the log and the page cache: it goes first, and its
  // stop seals whatever was still reserved.
  std::unique_ptr<Flusher> flusher;
  {
    std::lock_guard lock(flusher_mu);
    flusher = std::move(log_flusher);
  }
  if (flusher) flusher->stop();
}

std::shared_ptr<TreeRecord> tenants_insert(Tenants& tenants, std::span<const std::uint8_t> name,
                                           std::shared_ptr<TreeRecord> tree) {
  auto [it, inserted] = tenants.try_emplace(name_key(name), tree);
  if (inserted) return nullptr;
  std::shared_ptr<TreeRecord> previous = std::move(it->second);
  it->second = std::move(tree);
  return previous;
}

Result<std::shared_ptr<TreeRecord>> meta_open_tree(const std::shared_ptr<DbContext>& context,
                                                   std::span<const std::uint8_t> name,
                                                   ebr::Guard& guard) {
  PageCache& pc = *context->page_cache;
  while (true) {
    auto meta = pc.meta_page(guard);
    if (!meta) {
      if (meta.error().is<Error::CollectionNotFound>()) continue;
      return std::unexpected(meta.error());
    }
    if (auto root = (*meta)->content->as_meta().get_root(as_chars(name))) {
      return std::make_shared<TreeRecord>(IVec::from_slice(name), *root, context->page_cache,
                                          context);
    }
    if (context->read_only) {
      // Reads as empty, as a new tree does; every write to it is refused with
      // the store's error, and the name stays out of the META page.
      const PageId leaf = pc.allocate_in_memory(PageContent{Node{}});
      Node root_node;
      root_node.data = Index{{IVec()}, {leaf}};
      const PageId root = pc.allocate_in_memory(PageContent{std::move(root_node)});
      return std::make_shared<TreeRecord>(IVec::from_slice(name), root, context->page_cache,
                                          context);
    }

    // A new tree: an empty leaf under an index root whose one entry maps the
    // empty key to it.
    auto leaf = pc.allocate_page(PageContent{Node{}}, guard);
    if (!leaf) return std::unexpected(leaf.error());
    Node root_node;
    root_node.data = Index{{IVec()}, {leaf->first}};
    auto root = pc.allocate_page(PageContent{std::move(root_node)}, guard);
    if (!root) return std::unexpected(root.error());
    auto set = pc.set_tree_root(name, std::nullopt, root->first, guard);
    if (!set) return std::unexpected(set.error());
    if (set->installed) {
      return std::make_shared<TreeRecord>(IVec::from_slice(name), root->first, context->page_cache,
                                          context);
    }
    // Another opener recorded the name first: give both pages back and use its
    // tree.
    for (auto* page : {&*root, &*leaf}) {
      auto freed = pc.free_page(page->first, page->second, guard);
      if (!freed) return std::unexpected(freed.error());
      if (!freed->ok()) fatal("could not free allocated page");
    }
  }
}

Result<Db> open_db(RunningConfig running, OpenWrites* writes) {
  ConfigInner& config = running.config();
  Env& env = running.env();
  const std::uint64_t seg = running.segment_size();
  const std::filesystem::path folder = running.inner.get_path();

  // A global error left by an earlier open of this Config does not carry over.
  config.global_error.clear();

  // A local: it waits for its pool job before `running` closes the file the
  // job reads.
  UnusedSegmentCheck unused;
  LogSource log_source{&env, running.file.get(), seg, folder / "blobs"};
  RecoverySource source{&env, folder, log_source, config.temporary, &unused, writes};
  auto snapshot = recover_snapshot(source);
  if (!snapshot) return std::unexpected(snapshot.error());

  if (config.cache_capacity < 256) {
    fatal("Please configure the cache capacity to be at least 256 bytes");
  }

  LogOptions options;
  options.segment_size = seg;
  options.temporary = config.temporary;
  options.blobs = BlobStore{&env, folder / "blobs", !config.temporary};
  SegmentAccountant accountant(seg, std::make_shared<SegmentCleaner>(),
                               make_truncate(running.file, config.temporary),
                               [blobs = options.blobs](BlobPointer id) { remove_blob(blobs, id); });
  auto position = start_segments(source, *snapshot, accountant, /*checked=*/true);
  if (!position) return std::unexpected(position.error());
  const std::optional<Error> read_only =
      writes != nullptr ? writes->shortage() : std::optional<Error>();
  if (read_only) {
    // Every write meets the error in its reservation, before it changes a
    // page; the log file refuses whatever might still try.
    config.global_error.set(*read_only);
    running.file = std::make_shared<ReadOnlyFile>(std::move(running.file),
                                                  read_only->get_if<Error::Io>()->error);
  }
  auto accounting = std::make_shared<SegmentAccounting>(std::move(accountant));
  // The global error lives in the configuration record; the log shares it.
  auto holder = std::make_shared<Config>(running.inner);
  std::shared_ptr<GlobalError> global_error(holder, &holder->inner().global_error);
  auto iobufs = IoBufs::create(options, running.file, accounting, std::move(global_error),
                               position->lsn, position->offset);
  auto log = std::make_shared<Log>(options, std::move(iobufs));
  auto page_cache = std::make_shared<PageCache>(log, config.cache_capacity);

  auto inner = std::make_shared<DbInner>();
  inner->context = std::make_shared<DbContext>(DbContext{running, page_cache, read_only});
  PageCache& pc = *page_cache;
  {
    ebr::Guard guard;
    auto protector = concurrency_read();
    bool present[2] = {};
    for (PageId reserved : {kMetaPageId, kCounterPageId}) {
      present[reserved] = reserved < snapshot->pages.size() &&
                          std::holds_alternative<PagePresent>(snapshot->pages[reserved]);
    }
    install_pages(pc, std::move(snapshot->pages));
    for (PageId reserved : {kMetaPageId, kCounterPageId}) {
      if (present[reserved]) {
        if (auto r = pc.page_in_reserved(reserved, guard); !r) return std::unexpected(r.error());
      }
    }

    auto meta = pc.meta_page(guard);
    auto made_meta =
        ensure_reserved(pc, kMetaPageId, PageContent{Meta{}}, !meta && is_absent(meta.error()),
                        read_only.has_value(), guard);
    if (!made_meta) return std::unexpected(made_meta.error());
    auto counter = pc.counter_page(guard);
    auto made_counter =
        ensure_reserved(pc, kCounterPageId, PageContent{Counter{0}},
                        !counter && is_absent(counter.error()), read_only.has_value(), guard);
    if (!made_counter) return std::unexpected(made_counter.error());
    const bool recovered = !*made_meta && !*made_counter;
    counter = pc.counter_page(guard);
    if (!counter) return std::unexpected(counter.error());
    const std::uint64_t c = counter->second;
    const std::uint64_t interval = config.idgen_persist_interval;
    pc.idgen_persists = c / interval * interval;
    pc.idgen = recovered ? c + 2 * interval : 0;
  }

  // A read-only store has nothing to flush, and its flusher's syncs and
  // relocations would write.
  if (config.flush_every_ms && !read_only) {
    // The flusher relocates through the page cache it must not outlive: it is
    // stopped before the Db's page cache reference goes.
    PageCache* pcp = page_cache.get();
    auto relocate = [pcp](PageId pid, LogOffset segment) -> Result<void> {
      ebr::Guard guard;
      return pcp->relocate_page(pid, segment, guard);
    };
    std::lock_guard lock(inner->flusher_mu);
    inner->log_flusher = std::make_unique<Flusher>(
        log, std::chrono::milliseconds(*config.flush_every_ms), std::move(relocate));
  }

  {
    ebr::Guard guard;
    auto protector = concurrency_read();
    auto def = meta_open_tree(inner->context, as_bytes(kDefaultTreeName), guard);
    if (!def) return std::unexpected(def.error());
    inner->default_tree = *def;

    std::unique_lock lock(inner->tenants_mu);
    auto meta = pc.meta_page(guard);
    if (!meta) return std::unexpected(meta.error());
    for (const auto& [name, root] : (*meta)->content->as_meta().inner) {
      // The default tree's record serves its entry too, so both share one root.
      auto record = name == kDefaultTreeName
                        ? inner->default_tree
                        : std::make_shared<TreeRecord>(IVec::from_slice(name), root, page_cache,
                                                       inner->context);
      if (tenants_insert(inner->tenants, as_bytes(name), std::move(record)) != nullptr) {
        fatal("the META page names the tree {} twice", name);
      }
    }
    // A read-only store that had no default tree holds it in memory.
    if (!inner->tenants.contains(std::string(kDefaultTreeName))) {
      tenants_insert(inner->tenants, as_bytes(kDefaultTreeName), inner->default_tree);
    }
  }
  return Db(std::move(inner));
}

// ---- the public handles ----

Result<Db> Config::open() const {
  OpenWrites writes;
  auto running = open_store_folder(*this, &writes);
  if (!running) return std::unexpected(running.error());
  return open_db(std::move(*running), &writes);
}

Result<Db> Config::open_read_only(IoError why) const {
  OpenWrites writes;
  writes.refuse_all(std::move(why));
  if (!env()->path_exists(db_path())) {
    return std::unexpected(Error(IoError::from_os(ENOENT)));
  }
  auto running = open_store_folder(*this, &writes);
  if (!running) return std::unexpected(running.error());
  return open_db(std::move(*running), &writes);
}

Db::Db(std::shared_ptr<DbInner> inner) : inner_(std::move(inner)) {}

Result<Tree> Db::open_tree(std::string_view name) const {
  return open_tree(as_bytes(name));
}

Result<Tree> Db::open_tree(std::span<const std::uint8_t> name) const {
  const std::string key = name_key(name);
  {
    std::shared_lock lock(inner_->tenants_mu);
    if (auto it = inner_->tenants.find(key); it != inner_->tenants.end()) return Tree(it->second);
  }
  ebr::Guard guard;
  auto protector = concurrency_read();
  std::unique_lock lock(inner_->tenants_mu);
  if (auto it = inner_->tenants.find(key); it != inner_->tenants.end()) return Tree(it->second);
  auto tree = meta_open_tree(inner_->context, name, guard);
  if (!tree) return std::unexpected(tree.error());
  if (tenants_insert(inner_->tenants, name, *tree) != nullptr) {
    fatal("a tree appeared in tenants while its lock was held");
  }
  return Tree(*tree);
}

const std::optional<Error>& Db::read_only() const {
  return inner_->context->read_only;
}

std::optional<Error> Db::write_error() const {
  return inner_->context->config.global_error().get();
}

Result<std::size_t> Db::flush() const {
  auto protector = concurrency_read();
  auto flushed = inner_->context->page_cache->log().flush();
  if (!flushed) return std::unexpected(flushed.error());
  return static_cast<std::size_t>(*flushed);
}

}  // namespace kovra
