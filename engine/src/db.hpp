#pragma once
// The open store behind the public Db handle, and the open sequence that builds
// it: store folder, recovery, page cache, reserved pages, flusher, default tree
// and the map of open trees (`tenants`).
//
// Invariants:
//   - the META page (page 0) and the counter page (page 1) exist once open_db
//     returns; a fresh folder gets them as its first two pages (a read-only
//     store with an empty log, in memory only);
//   - `tenants` holds one record per tree name that the META page names, and a
//     name is in the META page exactly when its tree exists on disk;
//   - the flusher stops before the page cache goes, so no background cycle
//     runs against a released store.
//
// Thread safety: DbInner is shared by every copy of the public Db. `tenants`
// is read under its shared lock and changed only under its exclusive lock,
// which is held while a new tree is created, so two openers of one new name
// create it once.
#include <kovra/config.hpp>
#include <kovra/kovra.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "running_config.hpp"

namespace kovra {

class Flusher;
class OpenWrites;
class PageCache;
namespace ebr {
class Guard;
}

// The name of the tree every store has.
inline constexpr std::string_view kDefaultTreeName = "__kovra__default";

// What every tree record keeps alive of its store.
struct DbContext {
  RunningConfig config;
  std::shared_ptr<PageCache> page_cache;
  // Why the store opened read-only (open_writes.hpp); none for a store that
  // writes. A read-only store gives a tree it does not hold empty, in memory
  // only, and records it nowhere.
  std::optional<Error> read_only;
};

using Tenants = std::unordered_map<std::string, std::shared_ptr<TreeRecord>>;

struct DbInner {
  ~DbInner();

  std::shared_ptr<DbContext> context;
  std::mutex flusher_mu;
  std::unique_ptr<Flusher> log_flusher;
  std::shared_ptr<TreeRecord> default_tree;
  mutable std::shared_mutex tenants_mu;
  Tenants tenants;
};

// Builds the open store on a folder whose lock is held. With `writes` (what
// the folder's part of the open left to write), a lack of space for a repair
// opens the store read-only (open_writes.hpp): recovery stops writing, the
// log file refuses changes, the store's global error holds the lack of space
// so that every write meets it before it changes anything, no flusher runs,
// and the pages the store must have but cannot log are held in memory.
[[nodiscard]] Result<Db> open_db(RunningConfig running, OpenWrites* writes = nullptr);

// The tree recorded under `name` in the META page, or a new empty one (an
// index root over one empty leaf) recorded there.
[[nodiscard]] Result<std::shared_ptr<TreeRecord>> meta_open_tree(
    const std::shared_ptr<DbContext>& context, std::span<const std::uint8_t> name,
    ebr::Guard& guard);

// Adds or replaces the tree of `name`; returns the one it replaced, if any.
std::shared_ptr<TreeRecord> tenants_insert(Tenants& tenants, std::span<const std::uint8_t> name,
                                           std::shared_ptr<TreeRecord> tree);

}  // namespace kovra
